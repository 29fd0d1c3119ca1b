/*
 * Carves one file in twelve placements (block sizes 512, 4096 and 65536, start blocks 0 and 1,
 * then random bytes or zero padding plus next_header) and returns a readable line for each
 * placement whose carve is not the file itself. Each image is built fresh: start bytes of random
 * lead, the file, then the chosen trailer. kit_carve is given the start offset and block size, so
 * the file must be found exactly where it was placed.
 */
#include "tests/support/carve_block_sizes.h"

#include <cstdio>

#include "tests/support/format_kit.h"

std::vector<std::string> kit_carve_block_sizes(const format_enable_t* list, const std::vector<uint8_t>& file,
                                               const std::string& ext, const std::vector<uint8_t>& next_header) {
  std::vector<std::string> failures;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u}) {
      for (bool random_after : {true, false}) {
        const uint64_t start = static_cast<uint64_t>(start_block) * bs;
        std::vector<uint8_t> image = kit_random_bytes(start, 17 + start_block);
        image.insert(image.end(), file.begin(), file.end());
        // This is the gap to the next block boundary, and the outer modulo makes it zero when the
        // image is already aligned: with block size 512, start 512 and a 1000-byte file, the image
        // is 1512 bytes, 1512 % 512 = 488, so the pad is 24.
        const size_t pad = (bs - image.size() % bs) % bs;
        if (random_after) {
          // Past the file, the carver meets the pad plus two whole blocks of noise before the
          // image ends.
          const std::vector<uint8_t> r = kit_random_bytes(pad + 2 * static_cast<size_t>(bs), 4243);
          image.insert(image.end(), r.begin(), r.end());
        } else {
          image.insert(image.end(), pad, 0);
          image.insert(image.end(), next_header.begin(), next_header.end());
        }
        const kit_carve_t c = kit_carve(list, image, start, bs);
        char where[128];
        snprintf(where, sizeof(where), "block size %u, start block %u, followed by %s: ", bs, start_block,
                 random_after ? "random bytes" : "a header");
        // The checks run in order, so each placement reports only its first mismatch.
        if (!c.recognised) {
          failures.push_back(std::string(where) + "not recognised");
        } else if (c.ext != ext) {
          failures.push_back(std::string(where) + "extension " + c.ext + ", expected " + ext);
        } else if (c.final_size != file.size()) {
          failures.push_back(std::string(where) + "size " + std::to_string(c.final_size) + ", expected " +
                             std::to_string(file.size()) + " (carved " + std::to_string(c.carved) + ")");
        } else if (c.bytes != file) {
          failures.push_back(std::string(where) + "bytes differ");
        }
      }
    }
  }
  return failures;
}
