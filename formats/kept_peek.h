// Looking back into the kept copy of a file in progress, from its holds
// function: the carving writes each new block at the copy's position, so a
// look back must leave that position where it found it. Scan thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/format_kit.h"

// Runs look() (which may seek and read stream freely) and puts the stream
// back at its position. Returns look()'s answer, or false when the position
// cannot be taken or put back: a copy that could no longer grow at its end
// must not be told it holds more.
template <typename Look>
bool kept_peek(FILE* stream, Look look) {
  if (stream == nullptr) return false;
  const int64_t position = kept_tell(stream);
  if (position < 0) return false;
  const bool answer = look();
  if (kept_seek(stream, static_cast<uint64_t>(position)) != 0) return false;
  return answer;
}
