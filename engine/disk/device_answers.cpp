#include "engine/disk/device_answers.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"

bool sector_size_plausible(uint32_t bytes_per_sector) {
  return bytes_per_sector >= 1 && bytes_per_sector <= kMaxDeviceSectorSize;
}

bool parse_disk_geometry(const void* answer, size_t length, device_geometry_answer_t* out) {
  if (answer == nullptr || length < kDiskGeometrySize) return false;
  device_geometry_answer_t g{};
  g.cylinders = read_le64(answer, length, 0);
  g.heads = read_le32(answer, length, 12);
  g.sectors = read_le32(answer, length, 16);
  g.bytes_per_sector = read_le32(answer, length, 20);
  *out = g;
  return true;
}

bool parse_disk_geometry_ex(const void* answer, size_t length, device_geometry_answer_t* out) {
  if (answer == nullptr || length < kDiskGeometryExMinSize) return false;
  device_geometry_answer_t g{};
  parse_disk_geometry(answer, length, &g);
  const int64_t size = static_cast<int64_t>(read_le64(answer, length, 24));
  g.disk_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  *out = g;
  return true;
}

bool parse_length_info(const void* answer, size_t length, uint64_t* out) {
  if (answer == nullptr || length < 8) return false;
  const int64_t v = static_cast<int64_t>(read_le64(answer, length, 0));
  if (v < 0) return false;
  *out = static_cast<uint64_t>(v);
  return true;
}

bool geometry_from_answer(const device_geometry_answer_t& answer, disk_geometry_t* out) {
  if (answer.sectors == 0) return false;
  out->cylinders = static_cast<uint32_t>(answer.cylinders);
  out->heads = answer.heads;
  out->sectors = answer.sectors;
  return true;
}

// Length of the zero-terminated text at off, or -1 when it does not end
// inside the answer (or off is 0 or outside it).
static long text_length_at(const uint8_t* a, size_t length, uint32_t off) {
  if (off == 0 || off >= length) return -1;
  const void* end = memchr(a + off, 0, length - off);
  if (end == nullptr) return -1;
  return static_cast<const uint8_t*>(end) - (a + off);
}

static size_t trimmed_length(const char* s, size_t n) {
  while (n > 0 && s[n - 1] == ' ') n--;
  return n;
}

void parse_storage_descriptor(const void* answer, size_t length, device_identity_t* out) {
  out->model = out->serial = out->firmware = nullptr;
  if (answer == nullptr || length < 28) return;
  const auto* a = static_cast<const uint8_t*>(answer);
  const uint32_t vendor_off = read_le32(a, length, 12);
  const uint32_t product_off = read_le32(a, length, 16);
  const uint32_t revision_off = read_le32(a, length, 20);
  const uint32_t serial_off = read_le32(a, length, 24);

  if (text_length_at(a, length, serial_off) >= 0) out->serial = strip_dup(reinterpret_cast<const char*>(a + serial_off));
  if (text_length_at(a, length, revision_off) >= 0)
    out->firmware = strip_dup(reinterpret_cast<const char*>(a + revision_off));

  const long vlen = text_length_at(a, length, vendor_off);
  const long plen = text_length_at(a, length, product_off);
  size_t vn = vlen >= 0 ? trimmed_length(reinterpret_cast<const char*>(a + vendor_off), static_cast<size_t>(vlen)) : 0;
  size_t pn = plen >= 0 ? trimmed_length(reinterpret_cast<const char*>(a + product_off), static_cast<size_t>(plen)) : 0;
  if (vlen < 0 && plen < 0) return;
  // Vendor, one blank, product: the blank follows the vendor whenever the
  // vendor text is present, even when it trimmed to nothing.
  const size_t total = (vlen >= 0 ? vn + 1 : 0) + pn;
  char* model = static_cast<char*>(alloc_or_exit(total + 1));
  size_t pos = 0;
  if (vlen >= 0) {
    memcpy(model, a + vendor_off, vn);
    pos = vn;
    model[pos++] = ' ';
  }
  memcpy(model + pos, a + product_off, pn);
  pos += pn;
  model[pos] = 0;
  // A model of blanks only says nothing.
  if (trimmed_length(model, pos) == 0) {
    free(model);
    return;
  }
  out->model = model;
}

void posix_sizes_from_answers(const posix_size_answers_t& answers, uint64_t* device_size, uint32_t* sector_size) {
  if (answers.is_block_device) {
    *device_size = answers.have_block_size ? answers.block_size : 0;
    const bool ok = answers.have_sector_size && answers.sector_size > 0 &&
                    sector_size_plausible(static_cast<uint32_t>(answers.sector_size));
    *sector_size = ok ? static_cast<uint32_t>(answers.sector_size) : 512;
  } else {
    *device_size = answers.file_size;
    *sector_size = 512;
  }
}
