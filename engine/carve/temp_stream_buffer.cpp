// The write buffers of the streams temp_stream_create makes. The runtime's
// own buffer is too small for the purpose (glibc takes the file system's
// block size, 4 KiB, whatever size setvbuf asks for without a buffer), so
// each stream gets one of ours, freed when temp_stream_close closes it.
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "engine/carve/temp_stream.h"

namespace {

// Bytes a temporary file collects before they go to the system: one write
// call per many blocks instead of one per block.
constexpr size_t kTempStreamBuffer = 256 * 1024;

std::mutex g_lock;
std::unordered_map<FILE*, char*>& buffers() {
  static std::unordered_map<FILE*, char*> map;
  return map;
}

}  // namespace

void temp_stream_attach_buffer(FILE* stream) {
  char* buffer = static_cast<char*>(malloc(kTempStreamBuffer));
  if (buffer == nullptr) return;  // the runtime's own buffer serves
  if (setvbuf(stream, buffer, _IOFBF, kTempStreamBuffer) != 0) {
    free(buffer);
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
  free(buffer);
  return result;
}
