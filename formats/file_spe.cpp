// WinSpec (Princeton Instruments) spectra and pictures. The 4100-byte
// header carries a fixed check value at 2996 and its closing marker at
// 4098; the file's size follows from the frame count, the frame's
// dimensions and the pixel type. A header without frames describes no
// data and is refused.
#include "formats/file_spe.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kSpeSignature[4] = {0x67, 0x45, 0x23, 0x01};  // 0x01234567
constexpr uint32_t kOffSignature = 2996;
constexpr uint32_t kOffLastValue = 4098;  // u16 0x5555 closes the header
constexpr uint16_t kLastValue = 0x5555;
constexpr uint32_t kOffXdim = 42;
constexpr uint32_t kOffDatatype = 108;
constexpr uint32_t kOffYdim = 656;
constexpr uint32_t kOffFrames = 1446;
constexpr uint64_t kHeaderSize = 4100;
// Data types 0 (float) and 1 (long) are 4 bytes a pixel; the others 2.
constexpr int16_t kLastWideType = 1;

}  // namespace

int header_check_spe(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kHeaderSize)) return 0;
  if (!v.equals(kOffSignature, kSpeSignature, sizeof(kSpeSignature)) || v.le16(kOffLastValue) != kLastValue)
    return 0;
  const uint32_t xdim = v.le16(kOffXdim);
  const uint32_t ydim = v.le16(kOffYdim);
  const int32_t frames = static_cast<int32_t>(v.le32(kOffFrames));
  const int16_t datatype = static_cast<int16_t>(v.le16(kOffDatatype));
  // A negative count read as unsigned would declare an absurd size, and no
  // frames means no data: neither is a picture.
  if (frames <= 0) return 0;
  const uint64_t pixel = datatype <= kLastWideType ? 4 : 2;
  // At most 2^31 * 2^16 * 2^16 * 4: may exceed 64 bits, so saturate (a
  // saturated size is past any size limit and leaves the file open-ended).
  const uint64_t data = sat_mul64(sat_mul64(static_cast<uint64_t>(frames), static_cast<uint64_t>(ydim) * xdim), pixel);
  const uint64_t size = sat_add64(kHeaderSize, data);
  log_write(ENGINE_LOG_DEBUG, "spe xdim=%u ydim=%u NumFrames=%u datatype=%u size=%llu\n", xdim, ydim,
            static_cast<unsigned>(frames), static_cast<unsigned>(static_cast<uint16_t>(datatype)),
            static_cast<unsigned long long>(size));
  return accept_declared_size(next, "spe", size, kHeaderSize);
}

void register_spe(format_tally_t* tally) {
  register_magic(kOffSignature, kSpeSignature, header_check_spe, tally);
}
