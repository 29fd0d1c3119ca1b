#include "ui/thumbs/preview_types.h"

#include <cctype>
#include <cstring>

namespace {

// The viewable types, lower case. Anything else (exe, dll, com, scr, pif,
// bat, cmd, lnk, url, js, vbs, wsf, hta, msi, reg, ps1, cpl, jar, chm,
// PostScript (a program its viewer runs), Publisher,
// html, macro-enabled Office files, ...) is refused.
const char* const kViewable[] = {
    // Pictures, camera raw files included.
    "jpg", "jpeg", "jpe", "jfif", "png", "bmp", "dib", "gif", "tif", "tiff", "ico", "webp", "pcx", "psd", "heic",
    "heif", "jp2", "tga", "mpo", "crw", "cr2", "cr3", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2", "raf", "pef",
    "dng", "x3f", "kdc", "dcr", "mrw", "erf", "3fr", "mef", "mos", "srw", "rwl", "iiq",
    // Video.
    "mp4", "m4v", "mov", "qt", "avi", "mkv", "webm", "wmv", "asf", "wtv", "mpg", "mpeg", "m2v", "vob", "ts", "mts",
    "m2ts", "3gp", "3g2", "flv", "f4v", "rm", "rmvb", "dv", "mxf", "ogv",
    // Audio.
    "mp3", "mp2", "wav", "wma", "flac", "ogg", "oga", "opus", "m4a", "m4b", "aac", "ac3", "aif", "aiff", "aifc",
    "au", "snd", "mid", "midi", "ape", "shn", "caf", "ra", "amr", "wv", "mka",
    // Documents.
    "pdf", "txt", "rtf", "doc", "docx", "dot", "dotx", "xls", "xlsx", "xlt", "xltx", "ppt", "pptx",
    "pps", "ppsx", "pot", "potx", "odt", "ods", "odp", "odg", "ott", "ots", "otp", "vsd", "xps", "epub",
    "csv",
};

}  // namespace

bool IsPreviewableName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* v : kViewable)
    if (ext == v) return true;
  return false;
}
