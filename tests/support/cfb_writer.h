// A small compound-file (OLE2 structured storage) writer for the tests of
// the compound-document module: it lays out streams the way office writers
// do (header, FAT, optional DIFAT, mini FAT, mini stream, streams,
// directory), so a test can make the kinds that no tool on this machine
// writes (thumbnail caches, mail messages, Visio, Publisher, CAD files) and
// bend the parts a check reads (directory place, DIFAT, version 4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct cfb_entry_t {
  std::string name;  // 8-bit name, written as UTF-16LE (at most 31 characters)
  uint8_t type = 2;  // 1 storage, 2 stream
  std::vector<uint8_t> data;
};

struct cfb_layout_t {
  int version = 3;  // 3: 512-byte sectors; 4: 4096-byte sectors
  // Directory entries after the root entry, in directory order; all are
  // children of the root.
  std::vector<cfb_entry_t> entries;
  bool directory_last = false;  // the directory after every stream (else first)
  uint32_t min_fat_sectors = 0; // at least this many FAT sectors (DIFAT past 109)
};

// The compound file's bytes.
std::vector<uint8_t> cfb_build(const cfb_layout_t& layout);

// A summary-information property set holding an application name (8-bit,
// or UTF-16 when wide) and an 8-bit title; an empty text leaves it out.
std::vector<uint8_t> cfb_summary_info(const std::string& app_name, bool wide, const std::string& title);

// Bytes that fill a stream, seeded so files differ.
std::vector<uint8_t> cfb_filler(size_t n, uint32_t seed);
