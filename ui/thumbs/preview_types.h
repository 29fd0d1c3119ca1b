// Which found files a double click may hand to the shell. The shell opens a
// file with its type's default action, which for programs, scripts, links
// and installers runs code: a carved file with such a name could be
// anything, so only types whose default action shows the file (pictures,
// video, audio and documents) are previewed.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <string>

// Files of this size or more are not previewed (100 MiB).
constexpr uint64_t kMaxPreviewBytes = 0x6400000;

// True when the extension after the last "." of name (any case) is a
// picture, video, audio or document type that may be opened to be viewed.
bool IsPreviewableName(const std::string& name);
