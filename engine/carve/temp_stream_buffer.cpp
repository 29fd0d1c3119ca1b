// The write buffers of the streams temp_stream_create makes. The runtime's
// own buffer is too small for the purpose (glibc takes the file system's
// block size, 4 KiB, whatever size setvbuf asks for without a buffer), so
// each stream gets one of ours, given back when temp_stream_close closes it.
// A scan opens one stream per carved file, often for a block or two: the
// buffers go back to a small pool for the next stream instead of being
// allocated and freed (and, at this size, mapped and unmapped) every time.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "engine/carve/temp_stream.h"

namespace {

// Bytes a temporary file collects before they go to the system: one write
// call per many blocks instead of one per block.
constexpr size_t kTempStreamBuffer = 256 * 1024;

// Free buffers kept for the next streams. A scan has one carved file open
// at a time and a rebuild one output file per thread; more buffers than
// this are freed at close.
constexpr size_t kMaxPooledBuffers = 4;

std::mutex g_lock;
std::unordered_map<FILE*, char*>& buffers() {
  static std::unordered_map<FILE*, char*> map;
  return map;
}
char* g_pool[kMaxPooledBuffers];
size_t g_pooled = 0;

// A buffer from the pool or a new one; null when none can be had. The
// stream never shows bytes of its buffer that it did not read or write
// itself, so a buffer that held another file's bytes needs no clearing.
char* take_buffer() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_pooled > 0) return g_pool[--g_pooled];
  }
  return static_cast<char*>(malloc(kTempStreamBuffer));
}

void give_back_buffer(char* buffer) {
  if (buffer == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_pooled < kMaxPooledBuffers) {
      g_pool[g_pooled++] = buffer;
      return;
    }
  }
  free(buffer);
}

}  // namespace

void temp_stream_attach_buffer(FILE* stream) {
  char* buffer = take_buffer();
  if (buffer == nullptr) return;  // the runtime's own buffer serves
  if (setvbuf(stream, buffer, _IOFBF, kTempStreamBuffer) != 0) {
    give_back_buffer(buffer);
    return;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  buffers()[stream] = buffer;
}

int temp_stream_close(FILE* stream) {
  if (stream == nullptr) return 0;
  // Taken out first: once closed, the same FILE address may belong to a new
  // stream of another thread.
  char* buffer = nullptr;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = buffers().find(stream);
    if (it != buffers().end()) {
      buffer = it->second;
      buffers().erase(it);
    }
  }
  const int result = fclose(stream);  // writes out what the buffer holds
  give_back_buffer(buffer);           // only now: fclose still used it
  return result;
}
