// MPEG transport streams: 188-byte packets (broadcast recordings, HDV
// camcorders) and 192-byte packets with a 4-byte time stamp in front of each
// (Blu-ray discs, AVCHD camcorders). A stream is a run of packets that each
// start with the sync byte 0x47; it ends at the first packet without it.
//
// Two descriptors share these checks: "m2ts", which nominates by the
// format identifier that Blu-ray and HDV recorders put in their program map
// table, and the video-group "ts", which nominates by the sync byte alone.
// A recorder repeats its tables all through a stream, so a header is met on
// many blocks of a stream in progress: it is the stream's where the packet
// walk expects the next packet.
#include "formats/file_m2ts.h"

#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

constexpr uint8_t kSync = 0x47;
constexpr uint32_t kPacket188 = 188;
constexpr uint32_t kPacket192 = 192;
// The 192-byte packet carries its sync byte after a 4-byte arrival time stamp.
constexpr uint32_t kStampBytes = 4;
// The program map table's format identifier lies at 215 in a Blu-ray
// stream (second packet), and the first elementary stream's at 232.
constexpr uint32_t kProgramIdent = 215;
constexpr uint32_t kStreamIdent = 232;
// An HDV stream's identifier lies in its third packet.
constexpr uint32_t kHdvIdent = 395;
// Format identifiers of the program map table: Blu-ray movies, Blu-ray
// and AVCHD recordings, SD recorders; HDV camcorders.
const char kHdmv[] = "HDMV";
const char kHdpr[] = "HDPR";
const char kSdvs[] = "SDVS";
const char kTshv[] = "TSHV";
// The "ts" descriptor nominates by the sync byte alone.
const unsigned char kSyncByte[1] = {kSync};

// Whether every packet that starts in the buffer has its sync byte at
// sync_at inside the packet.
bool every_packet_synced(byte_view v, uint32_t packet, uint32_t sync_at) {
  for (uint64_t off = sync_at; off < v.size; off += packet)
    if (v.u8(off) != kSync) return false;
  return true;
}

bool read_head_192(byte_view head, uint64_t* length) {
  *length = kPacket192;
  return head.u8(kStampBytes) == kSync;
}

bool read_head_188(byte_view head, uint64_t* length) {
  *length = kPacket188;
  return head.u8(0) == kSync;
}

const record_walk_t kWalk192 = {kStampBytes + 1, read_head_192};
const record_walk_t kWalk188 = {1, read_head_188};

// Names the kept file after the PID of its first packet ("pid_%u"); the
// PID's 13 bits follow the sync byte.
int rename_by_pid(file_recovery* fr, uint32_t packet, uint32_t sync_at) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kPacket192];
  const size_t got = fread(head, 1, packet, f);
  fclose(f);
  if (got != packet) return -1;
  const byte_view v(head, got);
  const uint32_t pid = ((v.u8(sync_at + 1) * 256u) & 0x1FFF) | v.u8(sync_at + 2);
  char title[32];
  snprintf(title, sizeof(title), "pid_%u", pid);
  return rename_with_text(fr->path, reinterpret_cast<const unsigned char*>(title), sizeof(title), 0, nullptr, 1);
}

}  // namespace

int header_check_m2ts(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!every_packet_synced(v, kPacket192, kStampBytes)) return 0;
  const char* ext = "ts";
  if (v.has(kStreamIdent, 4) && v.equals(kProgramIdent, v.ptr(kStreamIdent, 4), 4)) {
    if (v.equals_text(kProgramIdent, "HDPR") || v.equals_text(kProgramIdent, "HDMV")) ext = "m2ts";
    else if (v.equals_text(kProgramIdent, "SDVS")) ext = "tod";
  }
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = kPacket192;
  next->renamer = rename_m2ts;
  if (next->blocksize > kStampBytes) {
    next->expected_size = 0;
    next->block_check = block_check_m2ts;
    next->file_check = file_check_cap_expected;
    next->holds = holds_m2ts;
  }
  return 1;
}

int header_check_m2ts_188(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!every_packet_synced(v, kPacket188, 0)) return 0;
  file_recovery_clear(next);
  next->ext = v.equals_text(kHdvIdent, "TSHV") ? "m2t" : "ts";
  next->min_size = kPacket188;
  next->expected_size = 0;
  next->block_check = block_check_m2ts_188;
  next->file_check = file_check_cap_expected;
  next->renamer = rename_m2ts_188;
  next->holds = holds_m2ts;
  return 1;
}

int block_check_m2ts(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kWalk192);
}

int block_check_m2ts_188(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kWalk188);
}

hold_t holds_m2ts(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size) {
  if (buf == nullptr || off != fr->expected_size || (inner != &format_m2ts && inner != &format_ts)) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  if (fr->block_check == block_check_m2ts) return v.u8(kStampBytes) == kSync ? HOLD_PROOF : HOLD_NONE;
  if (fr->block_check == block_check_m2ts_188) return v.u8(0) == kSync ? HOLD_PROOF : HOLD_NONE;
  return HOLD_NONE;
}

int rename_m2ts(file_recovery* fr) { return rename_by_pid(fr, kPacket192, kStampBytes); }

int rename_m2ts_188(file_recovery* fr) { return rename_by_pid(fr, kPacket188, 0); }

void register_m2ts(format_tally_t* tally) {
  register_magic(kProgramIdent, kHdmv, header_check_m2ts, tally);
  register_magic(kProgramIdent, kHdpr, header_check_m2ts, tally);
  register_magic(kProgramIdent, kSdvs, header_check_m2ts, tally);
  register_magic(kHdvIdent, kTshv, header_check_m2ts_188, tally);
}

void register_ts(format_tally_t* tally) {
  register_magic(0, kSyncByte, header_check_m2ts_188, tally);
  register_magic(kStampBytes, kSyncByte, header_check_m2ts, tally);
}
