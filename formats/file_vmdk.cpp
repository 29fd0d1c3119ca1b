// VMware virtual disks: the hosted sparse extent ("KDMV", versions 1 to 3,
// also the stream-optimised kind) and the older ESX copy-on-write disk
// ("COWD"). Only the header is read; a virtual disk runs until the next
// recognised header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kCowdMagic[8] = {'C', 'O', 'W', 'D', 0x01, 0x00, 0x00, 0x00};
// One row per accepted version of the sparse extent header.
const unsigned char kKdmvMagics[3][8] = {
    {'K', 'D', 'M', 'V', 0x01, 0x00, 0x00, 0x00},
    {'K', 'D', 'M', 'V', 0x02, 0x00, 0x00, 0x00},
    {'K', 'D', 'M', 'V', 0x03, 0x00, 0x00, 0x00},
};

// COWD header: u32 LE at 16 is the number of sectors of the disk.
constexpr uint64_t kCowdOffSectors = 16;
// Sparse extent header: grain size in sectors (low half of a u64 at 20) and
// the number of entries of a grain table (u32 at 44).
constexpr uint64_t kKdmvOffGrainSize = 20;
constexpr uint64_t kKdmvOffGtEntries = 44;
// Both headers fill the first sector.
constexpr uint64_t kVmdkMinSize = 512;

}  // namespace

int header_check_vmdk_cowd(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                           file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kCowdOffSectors) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "vmdk";
  next->min_size = kVmdkMinSize;
  return 1;
}

int header_check_vmdk(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                      file_recovery* next) {
  const byte_view v(buf, buf_size);
  // A disk without grains or without grain-table entries addresses nothing.
  // Both are tested on their own: their 32-bit product wraps to 0 for
  // sound values such as 65536 x 65536.
  if (v.le32(kKdmvOffGrainSize) == 0 || v.le32(kKdmvOffGtEntries) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "vmdk";
  next->min_size = kVmdkMinSize;
  return 1;
}

void register_vmdk(format_tally_t* tally) {
  register_magic(0, kCowdMagic, header_check_vmdk_cowd, tally);
  for (const auto& magic : kKdmvMagics) register_magic(0, magic, header_check_vmdk, tally);
}
