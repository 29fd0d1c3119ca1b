// A small reader and writer of profile (INI) files, used natively and by
// tests; the Windows build uses the system's profile calls instead.
#include "platform/os/profile.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/common/common.h"

static std::string trim(const std::string& s) {
  // Spaces, tabs, CR and LF are trimmed, and a line of blanks only becomes "".
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

static bool same_name(const std::string& a, const char* b) {
  // The lengths are compared first, so "Key" does not match "Keys" merely by prefix.
  return a.size() == strlen(b) && engine_strncasecmp(a.c_str(), b, a.size()) == 0;
}

bool profile_text_read(const std::string& text, const char* section, const char* key, std::string* value) {
  std::istringstream in(text);
  std::string line;
  bool in_section = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t.front() == '[' && t.back() == ']') {
      // A later header with the same name starts matching again, so a section split in two is
      // searched in both parts.
      in_section = same_name(trim(t.substr(1, t.size() - 2)), section);
      continue;
    }
    size_t eq = t.find('=');
    // The first matching key wins, and lines without '=' are ignored.
    if (in_section && eq != std::string::npos && same_name(trim(t.substr(0, eq)), key)) {
      *value = trim(t.substr(eq + 1));
      return true;
    }
  }
  return false;
}

std::string profile_text_write(const std::string& text, const char* section, const char* key, const std::string& value) {
  std::istringstream in(text);
  std::string line, out;
  bool in_section = false, section_seen = false, written = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      // A key that is missing from its section is added just before the next header, after the
      // section's last line.
      if (in_section && !written) {
        out += std::string(key) + "=" + value + "\n";
        written = true;
      }
      in_section = same_name(trim(t.substr(1, t.size() - 2)), section);
      section_seen = section_seen || in_section;
    } else if (in_section && !written) {
      size_t eq = t.find('=');
      if (eq != std::string::npos && same_name(trim(t.substr(0, eq)), key)) {
        // Only the first match is replaced; the line is written as key=value in the caller's
        // spelling, dropping its old spacing.
        out += std::string(key) + "=" + value + "\n";
        written = true;
        continue;
      }
    }
    // Each kept line is written with "\n" appended, so the output always ends with a newline.
    out += line + "\n";
  }
  if (!written) {
    // A section that was never seen is appended at the end, together with the key.
    if (!section_seen) out += std::string("[") + section + "]\n";
    out += std::string(key) + "=" + value + "\n";
  }
  return out;
}
