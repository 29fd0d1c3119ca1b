// Drivers that call a format module the way the carving engine does, so a
// module's tests see what it will see in a scan:
// - header checks get buf_size = max(block size, 65536) readable bytes with
//   the previous block in front and an unreadable guard page right after;
// - block checks get the previous and the new block as one two-block window
//   (itself followed by a guard page), with `size` the new block's offset;
// - final-size checks and renamers run on a real temporary file holding the
//   carved blocks, with the stream open as the engine leaves it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"

// Memory whose bytes [-front, size) around the returned pointer are
// readable and writable, and whose next page is inaccessible: one byte read
// past the end faults. mprotect natively, VirtualProtect on Windows.
class GuardedBuffer {
 public:
  GuardedBuffer(size_t front, size_t size, size_t misalign = 0);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  unsigned char* base_ = nullptr;
  size_t mapped_ = 0;
  unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// Registered signatures of one descriptor, in registration order.
struct kit_signature_t {
  std::vector<unsigned char> magic;
  uint32_t offset;
  header_check_fn check;
};
std::vector<kit_signature_t> kit_signatures_of(const format_descriptor_t* d);
// The header check of the descriptor's i-th signature in registration
// order: how a test reaches the check of a catalogue row that has no module.
header_check_fn kit_check_of(const format_descriptor_t* d, size_t i = 0);

// The header buffer size the engine hands a header check for a block size.
inline uint32_t kit_header_buf_size(uint32_t blocksize) { return blocksize > 65536 ? blocksize : 65536; }

// Runs check on block (at most buf_size bytes of it, zero-filled after),
// with prev (the bytes in front, up to one block; 0xA5 filler when empty)
// before it. next arrives with a null tally and location.start = 0x100000;
// its blocksize is set. Returns the check's result.
int kit_header_check(header_check_fn check, const std::vector<uint8_t>& block, uint32_t blocksize, file_recovery* next,
                     const std::vector<uint8_t>& prev = std::vector<uint8_t>());

// Outcome of carving one file out of an image.
struct kit_carve_t {
  bool recognised = false;   // a header check of the format accepted the first block
  std::string ext;           // extension after the header check (and renamer)
  uint64_t carved = 0;       // bytes carved (whole blocks) before finishing
  uint64_t final_size = 0;   // size after the final-size check; 0 = rejected
  int last_block_result = 0; // result of the last block check call (0 = none)
  std::vector<uint8_t> bytes;  // the kept file: the first final_size carved bytes
  uint64_t file_time = 0;
  // Headers found inside the file that it held: offset in the file, and what
  // it said of each (a proof, or a claim: the engine carves those on their
  // own as well).
  std::vector<std::pair<uint64_t, hold_t>> held;
};

// Carves the file whose header is at byte start (a multiple of blocksize) of
// image, with the formats of list registered: the header lookup on the
// first block, then block by block: the lookup on each new block (a
// recognised header ends the file before it unless the file proves or
// claims it), the block check on the
// two-block window, the size limit, the end of the image; then the
// final-size check on a temporary file of the carved blocks, the size
// capped at the carved bytes, the minimum size and the renamer.
// misalign shifts the window buffers off their natural alignment.
kit_carve_t kit_carve(const format_enable_t* list, const std::vector<uint8_t>& image, uint64_t start,
                      uint32_t blocksize, uint32_t misalign = 0);

// The default formats of a run, without the user's own signatures (a
// signature file in the home folder of whoever runs the tests is no part
// of them); ended by a null row.
std::vector<format_enable_t> kit_default_formats();

// An enable list holding only the given descriptors (ended by a null row).
std::vector<format_enable_t> kit_enable_list(std::initializer_list<const format_descriptor_t*> formats);

// Runs file_check of fr on a temporary file holding bytes, with fr->size =
// bytes.size() and the stream open; returns the final size.
uint64_t kit_final_size(const file_recovery& fr, const std::vector<uint8_t>& bytes);

// Reads a fixture (TORVA_FIXTURE_DIR/relative); a name ending in ".gz" is
// decompressed. False when it cannot be read.
bool kit_read_fixture(const std::string& relative, std::vector<uint8_t>* out);

// A fixture's bytes, read as kit_read_fixture does; a test failure naming
// it, and no bytes, when it cannot be read.
std::vector<uint8_t> kit_fixture(const std::string& relative);

// A record as the engine hands it to a header check: zeroed, cleared, with
// the given block size.
file_recovery kit_blank_record(uint32_t blocksize = 0);

// A copy of a record: its fields, and a copy of its format's state where
// the state's type can be copied (file_state_slot::copy_to). Checks run on
// the copy leave the record as it was. (A record itself is moved, never
// copied.)
file_recovery kit_copy_record(const file_recovery& fr);

// The first bytes of a small TIFF and of a PNG, for a file to be followed by
// another format's header on the next block.
std::vector<uint8_t> kit_tiff_header();
std::vector<uint8_t> kit_png_header();

// Seeded pseudo-random bytes (xorshift), the same on every platform.
std::vector<uint8_t> kit_random_bytes(size_t n, uint32_t seed);

// text with every character but letters and digits made '_': a test name
// for a parameter named after a fixture file.
std::string kit_test_name(std::string text);

// Carves file out of images at block sizes 512, 4096 and 65536, starting at
// blocks 0, 1 and 3 (random bytes in front), followed by zeros, by random
// bytes, and by next_header at the next block boundary, with the window
// buffers aligned and misaligned. Returns one line per case whose result is
// not the original file with extension ext; empty when every case matched.
std::vector<std::string> kit_carve_everywhere(const format_enable_t* list, const std::vector<uint8_t>& file,
                                              const std::string& ext, const std::vector<uint8_t>& next_header);
