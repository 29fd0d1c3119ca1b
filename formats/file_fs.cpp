// Zope object databases (FileStorage, Data.fs): "FS21", then transaction
// records, each an 8-byte id, a big-endian 64-bit length (which the record
// repeats after itself, hence length + 8) and a status byte. The block
// check follows the transactions; the file ends at the first that is not
// one.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'F', 'S', '2', '1'};
constexpr uint64_t kFirstTransaction = 4;
constexpr uint64_t kOffLength = 8;  // u64 BE, from the transaction's start
constexpr uint64_t kOffStatus = 16;
constexpr uint64_t kMinTransaction = 15;
constexpr uint64_t kTrailingLength = 8;  // the copy of the length after the record
constexpr uint32_t kHeadSize = 17;
constexpr uint32_t kMinWalkBlockSize = 17;

bool fs_status(uint8_t s) { return s == ' ' || s == 'p' || s == 'c' || s == 'u'; }

bool fs_transaction(byte_view head, uint64_t* length) {
  const uint64_t len = head.be64(kOffLength);
  if (len < kMinTransaction || !fs_status(head.u8(kOffStatus))) return false;
  // A damaged length near 2^64 would wrap the step to the next record.
  if (len > UINT64_MAX - kTrailingLength) return false;
  *length = len + kTrailingLength;
  return true;
}

const record_walk_t kTransactions = {kHeadSize, fs_transaction};

}  // namespace

int block_check_fs(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kTransactions);
}

int header_check_fs(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.be64(kFirstTransaction + kOffLength) < kMinTransaction) return 0;
  if (!v.has(kFirstTransaction + kOffStatus, 1) || !fs_status(v.u8(kFirstTransaction + kOffStatus))) return 0;
  const uint32_t blocksize = next->blocksize;
  file_recovery_clear(next);
  next->ext = "fs";
  if (blocksize >= kMinWalkBlockSize) {
    next->expected_size = kFirstTransaction;
    next->block_check = block_check_fs;
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_fs(format_tally_t* tally) { register_magic(0, kMagic, header_check_fs, tally); }
