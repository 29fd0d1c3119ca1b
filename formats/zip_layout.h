// Zip records as PKWARE's APPNOTE lays them out: signatures and the fixed
// parts that follow them, all little-endian. Shared by the zip module's
// record walk and its central directory check.
#pragma once

#include <cstdint>

// Record signatures after "PK".
constexpr uint32_t kSigLocal = 0x04034B50;
constexpr uint32_t kSigCentral = 0x02014B50;
constexpr uint32_t kSigDigital = 0x05054B50;
constexpr uint32_t kSigEnd = 0x06054B50;
constexpr uint32_t kSigEnd64 = 0x06064B50;
constexpr uint32_t kSigLocator64 = 0x07064B50;
constexpr uint32_t kSigDescriptor = 0x08074B50;

// Local file header after its signature.
constexpr uint32_t kLocalFixed = 26;
constexpr uint32_t kLocOffFlags = 2, kLocOffMethod = 4, kLocOffTime = 6, kLocOffDate = 8, kLocOffCompressed = 14,
                   kLocOffNameLen = 22, kLocOffExtraLen = 24;
// Central directory header after its signature: version made by, the
// local header's 26 bytes, then comment length, disk, attributes, offset.
constexpr uint32_t kCentralFixed = 42;
constexpr uint32_t kCenOffCompressed = 16, kCenOffUncompressed = 20, kCenOffNameLen = 24, kCenOffExtraLen = 26,
                   kCenOffCommentLen = 28, kCenOffLocal = 38;
// Compression methods.
constexpr uint16_t kMethodStored = 0;
constexpr uint32_t kEndFixed = 18;
constexpr uint32_t kEndOffDisk = 0, kEndOffDirDisk = 2, kEndOffDiskEntries = 4, kEndOffEntries = 6, kEndOffDirSize = 8,
                   kEndOffDirOffset = 12, kEndOffCommentLen = 16;
// Zip64 end record after its signature (56 bytes with it, when it carries
// no extensible data), and its locator, which ends 20 bytes before the end
// record.
constexpr uint64_t kEnd64Record = 56;
constexpr uint64_t kLocator64Record = 20;
constexpr uint32_t kEnd64OffSize = 0, kEnd64OffEntries = 28, kEnd64OffDirSize = 36, kEnd64OffDirOffset = 44;
constexpr uint32_t kEnd64Fixed = 52;
constexpr uint64_t kEnd64CountedFixed = 44;  // the fixed bytes that its record size counts
constexpr uint32_t kLocator64Size = 16;
constexpr uint32_t kDescriptorSize = 12;     // CRC, compressed and uncompressed sizes
constexpr uint32_t kDescriptor64Extra = 8;   // the two sizes are 8 bytes each for zip64 members
