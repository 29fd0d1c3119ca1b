/*
 * Renames a carved file's temporary copy, putting a title taken from the file's content into its
 * name and changing or keeping the extension. Each entry point first checks that the path is
 * terminated within kRenamePathSize bytes. The new name is the old one cut at the first dot of its
 * last component, then the title, then an extension. The rename goes through temp_stream_rename,
 * and the new name is copied back into the caller's buffer.
 */
#include "engine/carve/renamers.h"

#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool is_ascii_alnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Index just past the last folder separator ('/' or, on Windows paths, '\').
size_t name_start(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

// The title of a UTF-16LE buffer, with its leading '_', or "" when it would
// be dropped.
std::string utf16_title(const unsigned char* buffer, uint32_t buffer_size, uint32_t title_offset) {
  const byte_view text(buffer, buffer_size);
  if (buffer == nullptr || title_offset >= buffer_size) return "";
  std::string title = "_";
  uint32_t kept = 0;
  uint32_t replaced = 0;
  // Takes the low byte of each UTF-16LE unit. For example, "Ab c" gives "_Ab_c": three characters
  // kept, one replaced. Runs of replaced characters collapse into one '_'.
  for (uint64_t i = title_offset; text.has(i, 1); i += 2) {
    const unsigned char c = text.u8(i);
    if (c == 0) break;
    if (is_ascii_alnum(c)) {
      title.push_back(static_cast<char>(c));
      kept++;
    } else {
      replaced++;
      if (title.back() != '_') title.push_back('_');
    }
    // A name longer than the path buffer fails anyway; stop growing early.
    if (title.size() >= kRenamePathSize) break;
  }
  // A title made of more separators than letters and digits is dropped.
  if (kept <= replaced) return "";
  while (!title.empty() && title.back() == '_') title.pop_back();
  return title;
}

// Builds the new name; false when an extension is unsafe or the name would
// not fit the path buffer.
bool build_name(const char* path, const std::string& title, const char* new_ext, int keep_ext, std::string* out) {
  const std::string old_path(path);
  const size_t name_at = name_start(old_path);
  // With no dot, npos keeps the whole path. "/out/f1.tar.gz" with title "_X" and keep_ext set
  // becomes "/out/f1_X.gz".
  const size_t dot = old_path.find('.', name_at);
  std::string name = old_path.substr(0, dot);
  name += title;
  if (new_ext != nullptr && new_ext[0] != 0) {
    if (!is_safe_extension(new_ext)) return false;
    name += '.';
    name += new_ext;
  } else if (keep_ext > 0) {
    const size_t last_dot = old_path.rfind('.');
    if (last_dot != std::string::npos && last_dot >= name_at) name += old_path.substr(last_dot);
  }
  // The limit includes the terminator, which rename_to copies back into path.
  if (name.size() >= kRenamePathSize) return false;
  *out = name;
  return true;
}

int rename_to(char* path, const std::string& title, const char* new_ext, int keep_ext) {
  std::string name;
  if (!build_name(path, title, new_ext, keep_ext, &name)) return -1;
  // An unchanged name counts as success without touching the file.
  if (name == path) return 0;
  if (temp_stream_rename(path, name.c_str()) != 0) return -1;
  memcpy(path, name.c_str(), name.size() + 1);
  return 0;
}

}  // namespace

bool is_safe_extension(const char* ext) {
  if (ext == nullptr) return false;
  size_t n = 0;
  for (; ext[n] != 0; n++) {
    const unsigned char c = static_cast<unsigned char>(ext[n]);
    if (!is_ascii_alnum(c) && c != '_' && c != '-') return false;
    // Rejects a character at index kMaxRenameExtLen, so at most kMaxRenameExtLen characters pass.
    if (n >= kMaxRenameExtLen) return false;
  }
  return n > 0;
}

int rename_with_text(char* path, const unsigned char* buffer, uint32_t buffer_size, uint32_t title_offset,
                     const char* new_ext, int keep_ext) {
  if (path == nullptr || memchr(path, 0, kRenamePathSize) == nullptr) return -1;
  return rename_to(path, "", new_ext, keep_ext);
}

int rename_with_utf16_text(char* path, const unsigned char* buffer, uint32_t buffer_size, uint32_t title_offset,
                           const char* new_ext, int keep_ext) {
  if (path == nullptr || memchr(path, 0, kRenamePathSize) == nullptr) return -1;
  if (rename_to(path, utf16_title(buffer, buffer_size, title_offset), new_ext, keep_ext) == 0) return 0;
  // With a null buffer the first attempt already had no title, so retrying would change nothing.
  if (buffer == nullptr) return -1;
  return rename_to(path, "", new_ext, keep_ext);
}
