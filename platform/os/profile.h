// Profile (INI) text handling: sections in brackets, key=value lines, names
// compared without regard to ASCII case.
#pragma once

#include <string>

// Finds key in section; true with its trimmed value.
bool profile_text_read(const std::string& text, const char* section, const char* key, std::string* value);

// Returns text with key set to value in section, replacing the first such
// key or adding it (and the section) when missing.
std::string profile_text_write(const std::string& text, const char* section, const char* key, const std::string& value);
