// The PC boot-sector signature: the bytes 55 AA at 0x1FE that end the boot
// sectors of FAT, exFAT, NTFS, HPFS and the OS/2 Boot Manager, and tables
// in the form of an MBR. The boot-sector recognisers test it, and their
// search rows nominate by it.
//
// Constants only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kBootSignatureOff = 0x1FE;
constexpr uint16_t kBootSignature = 0xAA55;  // u16 LE: 55 AA
