/*
 * Decodes raw answers from device queries into plain records. Each parser reads fields through
 * byte_view at fixed little-endian offsets after checking the answer length. The EX geometry
 * parser reuses the plain one. The storage descriptor parser returns malloc'd texts, building the
 * model from the vendor and product texts. posix_sizes_from_answers picks a device size and sector
 * size from ioctl or stat results, falling back to 512-byte sectors.
 */
#include "engine/disk/device_answers.h"

#include <cstdlib>
#include <cstring>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"

bool sector_size_plausible(uint32_t bytes_per_sector) {
  // Only the range is checked; a size such as 520 that is not a power of two passes.
  return bytes_per_sector >= 1 && bytes_per_sector <= kMaxDeviceSectorSize;
}

bool parse_disk_geometry(const void* answer, size_t length, device_geometry_answer_t* out) {
  // Refusal happens before any read, so *out is unchanged.
  if (answer == nullptr || length < kDiskGeometrySize) return false;
  const byte_view a(answer, length);
  device_geometry_answer_t g{};
  // The media type at @8 is not read.
  g.cylinders = a.le64(0);
  g.heads = a.le32(12);
  g.sectors = a.le32(16);
  g.bytes_per_sector = a.le32(20);
  *out = g;
  return true;
}

bool parse_disk_geometry_ex(const void* answer, size_t length, device_geometry_answer_t* out) {
  if (answer == nullptr || length < kDiskGeometryExMinSize) return false;
  device_geometry_answer_t g{};
  // It cannot fail here, since 32 bytes already cover the 24 it needs.
  parse_disk_geometry(answer, length, &g);
  const int64_t size = static_cast<int64_t>(byte_view(answer, length).le64(24));
  // A negative disk size becomes 0 instead of refusing the answer; the result is still true.
  g.disk_size = size > 0 ? static_cast<uint64_t>(size) : 0;
  *out = g;
  return true;
}

bool parse_length_info(const void* answer, size_t length, uint64_t* out) {
  if (answer == nullptr || length < 8) return false;
  const int64_t v = static_cast<int64_t>(byte_view(answer, length).le64(0));
  if (v < 0) return false;
  *out = static_cast<uint64_t>(v);
  return true;
}

bool geometry_from_answer(const device_geometry_answer_t& answer, disk_geometry_t* out) {
  // Heads of 0 are accepted here; disk_fix_size later raises them to 1.
  if (answer.sectors == 0) return false;
  out->cylinders = static_cast<uint32_t>(answer.cylinders);
  out->heads = answer.heads;
  out->sectors = answer.sectors;
  return true;
}

// Length of the zero-terminated text at off, or -1 when it does not end
// inside the answer (or off is 0 or outside it).
static long text_length_at(byte_view a, uint32_t off) {
  // Offset 0 means the text is absent.
  if (off == 0 || off >= a.size) return -1;
  const uint64_t end = a.find(off, "", 1);
  // With no end found inside the answer, the text is ignored instead of being read past its end.
  if (end == byte_view::npos) return -1;
  return static_cast<long>(end - off);
}

// The text at off; only called once text_length_at has found its end.
static const char* text_at(byte_view a, uint32_t off) { return reinterpret_cast<const char*>(a.ptr(off, 1)); }

static size_t trimmed_length(const char* s, size_t n) {
  while (n > 0 && s[n - 1] == ' ') n--;
  return n;
}

void parse_storage_descriptor(const void* answer, size_t length, device_identity_t* out) {
  out->model = out->serial = out->firmware = nullptr;
  // 28 bytes are needed to read the serial offset at @24. Shorter answers leave all three texts
  // null.
  if (answer == nullptr || length < 28) return;
  const byte_view a(answer, length);
  const uint32_t vendor_off = a.le32(12);
  const uint32_t product_off = a.le32(16);
  const uint32_t revision_off = a.le32(20);
  const uint32_t serial_off = a.le32(24);

  // strip_dup may itself give null for a blank or one-character text.
  if (text_length_at(a, serial_off) >= 0) out->serial = strip_dup(text_at(a, serial_off));
  if (text_length_at(a, revision_off) >= 0) out->firmware = strip_dup(text_at(a, revision_off));

  const long vlen = text_length_at(a, vendor_off);
  const long plen = text_length_at(a, product_off);
  size_t vn = vlen >= 0 ? trimmed_length(text_at(a, vendor_off), static_cast<size_t>(vlen)) : 0;
  size_t pn = plen >= 0 ? trimmed_length(text_at(a, product_off), static_cast<size_t>(plen)) : 0;
  // With neither vendor nor product present, the model stays null.
  if (vlen < 0 && plen < 0) return;
  // Vendor, one blank, product: the blank follows the vendor whenever the
  // vendor text is present, even when it trimmed to nothing.
  const size_t total = (vlen >= 0 ? vn + 1 : 0) + pn;
  // Example: vendor "ATA     " (vn 3) and product "Disk  " (pn 4) give total 8 and "ATA Disk". The
  // extra byte is for the terminator.
  char* model = static_cast<char*>(alloc_or_exit(total + 1));
  size_t pos = 0;
  if (vlen >= 0) {
    memcpy(model, text_at(a, vendor_off), vn);
    pos = vn;
    model[pos++] = ' ';
  }
  if (pn > 0) memcpy(model + pos, text_at(a, product_off), pn);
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
