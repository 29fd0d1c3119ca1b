// A small JSON reader for the tests' expected answers (sfdisk --json and
// the like): objects, arrays, strings with escapes (\uXXXX and surrogate
// pairs turned into UTF-8), integers, true, false and null.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct json_value_t {
  enum kind_t { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
  bool boolean = false;
  int64_t number = 0;
  std::string text;
  std::vector<json_value_t> items;
  std::map<std::string, json_value_t> fields;

  // The named field, or a shared null value when there is none.
  const json_value_t& operator[](const std::string& key) const;
  bool has(const std::string& key) const { return fields.count(key) != 0; }
};

// Parses text; false (with *error set) on malformed input.
bool json_parse(const std::string& text, json_value_t* out, std::string* error);

// Reads and parses a file; false with *error on failure.
bool json_parse_file(const std::string& path, json_value_t* out, std::string* error);
