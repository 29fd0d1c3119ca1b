/*
 * Builds compound files in memory for tests, along with a summary-information property set and
 * filler bytes to put in their streams. cfb_build first packs every non-empty stream smaller than
 * 4096 bytes into a mini stream of 64-byte units, which has its own mini FAT. It then grows the
 * FAT and DIFAT sector counts until they cover every sector, themselves included. Sectors are
 * handed out in order as runs of consecutive sectors: FAT, DIFAT, directory, mini FAT, mini
 * stream, then large streams, with the directory moved to the end when asked. Finally the header,
 * tables, data and directory are written into one buffer.
 */
#include "tests/support/cfb_writer.h"

#include <cstring>

#include "tests/support/byte_writer.h"

namespace {

// Special sector numbers for FAT chains and header fields: end of chain, free sector, a FAT sector
// and a DIFAT sector; kNoStream marks an absent directory link.
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// Streams at or above this size get whole sectors of the file; smaller ones go to the mini stream
// in kMiniUnit pieces.
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMiniUnit = 64;

// Rounds up: units(100, 64) is 2 and units(0, 64) is 0.
uint32_t units(uint64_t bytes, uint32_t unit) { return static_cast<uint32_t>((bytes + unit - 1) / unit); }

// A run of consecutive sectors or mini units; start stays kEnd when nothing was placed.
struct placed_t {
  uint32_t start = kEnd;
  uint32_t count = 0;
};

}  // namespace

// The same n and seed always give the same bytes; each byte is bits 16 to 23 of a linear
// congruential state.
std::vector<uint8_t> cfb_filler(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2246822519u + 7;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

std::vector<uint8_t> cfb_summary_info(const std::string& app_name, bool wide, const std::string& title) {
  std::vector<uint8_t> s;
  put_le16(s, 0, 0xFFFE);  // byte order: FE FF
  put_le16(s, 2, 0);       // format version
  put_le32(s, 4, 0x00020006);
  s.resize(0x18, 0);    // CLSID zero
  put_le32(s, 0x18, 1);    // one section
  // FMTID of the summary information.
  const uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                             0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
  s.insert(s.end(), fmtid, fmtid + 16);
  // After the 16-byte identifier the buffer is 0x2C bytes long, so this writes the section offset
  // 0x30 at 0x2C and the header ends exactly where the section starts.
  put_le32(s, 0x2C, 0x30);
  // Section: size, count, (id, offset) rows, then the values.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> props;
  // Each value is a type word, a character count that includes the terminator, then the text; type
  // 30 carries 8-bit text here and 31 the two-byte form. Property id 2 holds the title, so "Ab"
  // gives 4 + 4 + 3 = 11 bytes.
  if (!title.empty()) {
    std::vector<uint8_t> v;
    put_le32(v, 0, 30);
    put_le32(v, 4, static_cast<uint32_t>(title.size() + 1));
    v.insert(v.end(), title.begin(), title.end());
    v.push_back(0);
    props.push_back({2, v});
  }
  if (!app_name.empty()) {
    std::vector<uint8_t> v;
    if (wide) {
      put_le32(v, 0, 31);
      put_le32(v, 4, static_cast<uint32_t>(app_name.size() + 1));
      for (char c : app_name) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(0);
      }
      v.push_back(0);
      v.push_back(0);
    } else {
      put_le32(v, 0, 30);
      put_le32(v, 4, static_cast<uint32_t>(app_name.size() + 1));
      v.insert(v.end(), app_name.begin(), app_name.end());
      v.push_back(0);
    }
    // Property id 18 holds the application name; in the wide form each character becomes its byte
    // followed by zero, ending with a two-byte terminator.
    props.push_back({18, v});
  }
  std::vector<uint8_t> sec;
  put_le32(sec, 4, static_cast<uint32_t>(props.size()));
  // Values start after the 8-byte size and count words and one 8-byte row per property, so with
  // two properties the first value sits at 24.
  size_t at = 8 + 8 * props.size();
  for (size_t i = 0; i < props.size(); i++) {
    put_le32(sec, 8 + 8 * i, props[i].first);
    put_le32(sec, 12 + 8 * i, static_cast<uint32_t>(at));
    // Each value is padded to a multiple of 4, so after an 11-byte title at 24 the next value
    // starts at 36.
    sec.resize(at);
    sec.insert(sec.end(), props[i].second.begin(), props[i].second.end());
    while (sec.size() % 4 != 0) sec.push_back(0);
    at = sec.size();
  }
  put_le32(sec, 0, static_cast<uint32_t>(sec.size()));
  s.resize(0x30);
  s.insert(s.end(), sec.begin(), sec.end());
  return s;
}

std::vector<uint8_t> cfb_build(const cfb_layout_t& layout) {
  // Version 4 uses 4096-byte sectors and any other version 512; per_fat is how many 32-bit sector
  // numbers fit in one sector (1024 or 128).
  const uint32_t ss = layout.version == 4 ? 4096 : 512;
  const uint32_t per_fat = ss / 4;
  const size_t n = layout.entries.size();

  // Streams below the cutoff go to the mini stream, in 64-byte units.
  std::vector<uint8_t> mini;
  std::vector<uint32_t> minifat;
  std::vector<placed_t> mini_place(n), big_place(n);
  for (size_t i = 0; i < n; i++) {
    const cfb_entry_t& e = layout.entries[i];
    // Only non-empty streams under the cutoff go here; empty streams are placed nowhere and later
    // get start kEnd and size 0.
    if (e.type != 2 || e.data.empty() || e.data.size() >= kMiniCutoff) continue;
    const uint32_t first = static_cast<uint32_t>(minifat.size());
    const uint32_t count = units(e.data.size(), kMiniUnit);
    // Links the stream's mini units into a chain: a 100-byte stream placed at unit 3 takes units 3
    // and 4, with minifat[3] = 4 and minifat[4] = kEnd.
    for (uint32_t k = 0; k < count; k++) minifat.push_back(k + 1 < count ? first + k + 1 : kEnd);
    mini.insert(mini.end(), e.data.begin(), e.data.end());
    // Pads the mini stream to a whole unit so the next stream starts on a 64-byte boundary.
    mini.resize(static_cast<size_t>(first + count) * kMiniUnit, 0);
    mini_place[i] = {first, count};
  }
  const uint32_t minifat_sectors = units(minifat.size() * 4, ss);
  const uint32_t mini_sectors = units(mini.size(), ss);
  // One 128-byte entry for the root plus one per layout entry; version 3 with five entries needs
  // 768 bytes, so two sectors.
  const uint32_t dir_sectors = units((n + 1) * 128, ss);
  uint32_t big_sectors = 0;
  for (size_t i = 0; i < n; i++) {
    const cfb_entry_t& e = layout.entries[i];
    if (e.type == 2 && e.data.size() >= kMiniCutoff) big_sectors += units(e.data.size(), ss);
  }
  // FAT and DIFAT sectors cover every sector, themselves included.
  uint32_t fat_sectors = 1, difat_sectors = 0;
  // Repeats until the counts stop changing, since added FAT or DIFAT sectors must themselves be
  // covered. The header lists 109 FAT sectors; each DIFAT sector lists per_fat - 1 more plus a
  // link. With version 3 and min_fat_sectors 200, need is 200 and need_difat is units(91, 127) =
  // 1.
  for (;;) {
    const uint64_t total = static_cast<uint64_t>(fat_sectors) + difat_sectors + minifat_sectors + mini_sectors +
                           dir_sectors + big_sectors;
    uint32_t need = units(total * 4, ss);
    if (need < layout.min_fat_sectors) need = layout.min_fat_sectors;
    const uint32_t need_difat = need > 109 ? units(need - 109, per_fat - 1) : 0;
    if (need == fat_sectors && need_difat == difat_sectors) break;
    fat_sectors = need;
    difat_sectors = need_difat;
  }

  std::vector<uint32_t> fat(static_cast<size_t>(fat_sectors) * per_fat, kFree);
  uint32_t next = 0;
  // Takes count sectors from the next unused one, links each to the following sector and ends the
  // chain with kEnd; a count of 0 returns an empty placement with start kEnd.
  const auto chain = [&](uint32_t count) {
    placed_t p;
    if (count == 0) return p;
    p.start = next;
    p.count = count;
    for (uint32_t k = 0; k < count; k++) fat[next + k] = k + 1 < count ? next + k + 1 : kEnd;
    next += count;
    return p;
  };
  // FAT sectors start at sector 0 and are followed by DIFAT sectors; both are marked by kind in
  // the FAT rather than chained.
  const uint32_t fat_first = next;
  for (uint32_t k = 0; k < fat_sectors; k++) fat[next++] = kFatSect;
  const uint32_t difat_first = next;
  for (uint32_t k = 0; k < difat_sectors; k++) fat[next++] = kDifSect;
  placed_t dir;
  if (!layout.directory_last) dir = chain(dir_sectors);
  const placed_t minifat_place = chain(minifat_sectors);
  const placed_t mini_place_all = chain(mini_sectors);
  for (size_t i = 0; i < n; i++) {
    const cfb_entry_t& e = layout.entries[i];
    if (e.type == 2 && e.data.size() >= kMiniCutoff) big_place[i] = chain(units(e.data.size(), ss));
  }
  if (layout.directory_last) dir = chain(dir_sectors);

  // One extra sector-sized slot in front holds the header, so sector s starts at (s + 1) * ss; for
  // version 4 the header slot is 4096 bytes with only its start written.
  std::vector<uint8_t> out(static_cast<size_t>(next + 1) * ss, 0);
  const auto sector_at = [&](uint32_t s) { return static_cast<size_t>(s + 1) * ss; };

  // Header.
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(out.data(), magic, 8);
  // Minor version, major version, byte-order mark, sector shift (9 or 12, the power of two of ss)
  // and mini sector shift 6 for 64-byte units.
  put_le16(out, 0x18, 0x003E);
  put_le16(out, 0x1A, static_cast<uint16_t>(layout.version));
  put_le16(out, 0x1C, 0xFFFE);
  put_le16(out, 0x1E, layout.version == 4 ? 12 : 9);
  put_le16(out, 0x20, 6);
  put_le32(out, 0x28, layout.version == 4 ? dir_sectors : 0);
  put_le32(out, 0x2C, fat_sectors);
  put_le32(out, 0x30, dir.start);
  put_le32(out, 0x38, kMiniCutoff);
  put_le32(out, 0x3C, minifat_sectors ? minifat_place.start : kEnd);
  put_le32(out, 0x40, minifat_sectors);
  put_le32(out, 0x44, difat_sectors ? difat_first : kEnd);
  put_le32(out, 0x48, difat_sectors);
  for (uint32_t k = 0; k < 109; k++) put_le32(out, 0x4C + 4 * k, k < fat_sectors ? fat_first + k : kFree);
  // DIFAT sectors: the FAT sector numbers past the first 109, then a link.
  for (uint32_t d = 0; d < difat_sectors; d++) {
    const size_t at = sector_at(difat_first + d);
    for (uint32_t k = 0; k < per_fat - 1; k++) {
      // DIFAT sector d lists FAT sector indices from 109 + d * (per_fat - 1), so with version 3
      // sector 0 covers 109 to 235; its last word links to the next DIFAT sector or ends the
      // chain.
      const uint32_t idx = 109 + d * (per_fat - 1) + k;
      put_le32(out, at + 4 * k, idx < fat_sectors ? fat_first + idx : kFree);
    }
    put_le32(out, at + ss - 4, d + 1 < difat_sectors ? difat_first + d + 1 : kEnd);
  }
  // The FAT sectors are consecutive from fat_first, so the whole table is written as one run.
  for (size_t k = 0; k < fat.size(); k++) put_le32(out, sector_at(fat_first) + 4 * k, fat[k]);
  for (size_t k = 0; k < minifat.size(); k++) put_le32(out, sector_at(minifat_place.start) + 4 * k, minifat[k]);
  for (uint32_t k = minifat.size(); k < minifat_sectors * per_fat; k++) put_le32(out, sector_at(minifat_place.start) + 4 * k, kFree);
  // The mini stream's sectors are consecutive, so its bytes go in as one block; large streams are
  // copied the same way, with the tail of their last sector left zero.
  if (!mini.empty()) memcpy(out.data() + sector_at(mini_place_all.start), mini.data(), mini.size());
  for (size_t i = 0; i < n; i++) {
    if (big_place[i].count == 0) continue;
    const std::vector<uint8_t>& d = layout.entries[i].data;
    memcpy(out.data() + sector_at(big_place[i].start), d.data(), d.size());
  }

  // Directory: the root, then the entries, each the right sibling of the
  // one before it; the rest of the last sector holds unused entries.
  const auto write_entry = [&](size_t index, const std::string& name, uint8_t type, uint32_t start, uint64_t size,
                               uint32_t right, uint32_t child) {
    const size_t at = sector_at(dir.start) + index * 128;
    // Each 8-bit character becomes a UTF-16 code unit with a zero high byte, at most 31 of them;
    // the length at 0x40 counts bytes including the terminator, so "Root Entry" gives 22.
    for (size_t k = 0; k < name.size() && k < 31; k++) put_le16(out, at + 2 * k, static_cast<uint8_t>(name[k]));
    put_le16(out, at + 0x40, static_cast<uint16_t>(2 * (name.size() + 1)));
    out[at + 0x42] = type;
    out[at + 0x43] = 1;  // black
    put_le32(out, at + 0x44, kNoStream);
    put_le32(out, at + 0x48, right);
    put_le32(out, at + 0x4C, child);
    put_le32(out, at + 0x74, start);
    put_le32(out, at + 0x78, static_cast<uint32_t>(size));
    put_le32(out, at + 0x7C, static_cast<uint32_t>(size >> 32));
  };
  // The root's start and size describe the whole mini stream, padded to 64-byte units; its child
  // is entry 1, or none when the layout is empty.
  write_entry(0, "Root Entry", 5, mini.empty() ? kEnd : mini_place_all.start, mini.size(), kNoStream,
              n > 0 ? 1 : kNoStream);
  for (size_t i = 0; i < n; i++) {
    const cfb_entry_t& e = layout.entries[i];
    uint32_t start = 0;
    // Storages keep start 0 and size 0; a stream points at its large chain, its mini chain, or
    // kEnd when empty.
    if (e.type == 2) start = big_place[i].count ? big_place[i].start : (mini_place[i].count ? mini_place[i].start : kEnd);
    // Entry i + 1 names i + 2 as its right sibling, so the layout entries form one chain under the
    // root and the last has none.
    write_entry(i + 1, e.name, e.type, start, e.type == 2 ? e.data.size() : 0,
                i + 1 < n ? static_cast<uint32_t>(i + 2) : kNoStream, kNoStream);
  }
  // The rest of the directory's last sector holds unused entries whose names and types stay zero
  // and whose three links say none.
  for (size_t k = n + 1; k < static_cast<size_t>(dir_sectors) * (ss / 128); k++) {
    const size_t at = sector_at(dir.start) + k * 128;
    put_le32(out, at + 0x44, kNoStream);
    put_le32(out, at + 0x48, kNoStream);
    put_le32(out, at + 0x4C, kNoStream);
  }
  return out;
}
