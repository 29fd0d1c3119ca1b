// Virtual disks, backup images and encrypted containers: images written by
// qemu-img, cryptsetup and xorriso, and EnCase segments built from their
// published layout, are recognised with their extensions; the formats that
// know their end (a fixed VirtualBox image, an ISO image, EnCase segments,
// ShadowProtect, migration files, vaults) carve to their exact size, the
// others run until the next recognised header. Crafted headers pin the
// refusals and the sizes computed from header fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kDir = "formats/diskimg/";

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture(kDir + name); }

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

uint64_t round_up(uint64_t n, uint32_t bs) { return (n + bs - 1) / bs * bs; }

// Carves a file that has no end of its own: it must run up to the next
// header of its format (placed on the next block boundary), so its carved
// and kept size is the file rounded up to whole blocks, starting with the
// file's bytes.
std::string carve_open_end(const format_descriptor_t* d, const std::vector<uint8_t>& file, const std::string& ext) {
  const std::vector<format_enable_t> list = kit_enable_list({d});
  std::string failures;
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    std::vector<uint8_t> image = kit_random_bytes(bs, 77);
    image.insert(image.end(), file.begin(), file.end());
    image.resize(round_up(image.size(), bs), 0);
    image.insert(image.end(), file.begin(), file.end());
    const kit_carve_t c = kit_carve(list.data(), image, bs, bs);
    const std::string where = "block size " + std::to_string(bs) + ": ";
    if (!c.recognised) {
      failures += where + "not recognised\n";
    } else if (c.ext != ext) {
      failures += where + "extension " + c.ext + "\n";
    } else if (c.final_size != round_up(file.size(), bs)) {
      failures += where + "size " + std::to_string(c.final_size) + "\n";
    } else if (!std::equal(file.begin(), file.end(), c.bytes.begin())) {
      failures += where + "bytes differ\n";
    }
  }
  return failures;
}

// The first accepting header check of d over block (as a scan's lookup
// would ask it), or 0 when none accepts.
int check_header(const format_descriptor_t* d, const std::vector<uint8_t>& block, file_recovery* next,
                 uint32_t blocksize = 512, uint32_t in_discovery = 0) {
  for (const kit_signature_t& sig : kit_signatures_of(d)) {
    if (sig.offset + sig.magic.size() > block.size()) continue;
    if (memcmp(block.data() + sig.offset, sig.magic.data(), sig.magic.size()) != 0) continue;
    if (in_discovery == 0) {
      if (kit_header_check(sig.check, block, blocksize, next) != 0) return 1;
    } else {
      // kit_header_check asks outside discovery; call the check the way the
      // discovery pass does.
      std::vector<uint8_t> buf(block);
      buf.resize(kit_header_buf_size(blocksize), 0);
      file_recovery_clear(next);
      next->blocksize = blocksize;
      if (sig.check(buf.data(), static_cast<uint32_t>(buf.size()), 1, next) != 0) return 1;
    }
  }
  return 0;
}

// ---- Files with an end of their own ------------------------------------------

struct ExactCase {
  const format_descriptor_t* d;
  const char* file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one for larger files
};

void carve_exact(const ExactCase* cases, size_t n) {
  ScopedLogMute mute;
  for (size_t i = 0; i < n; i++) {
    const ExactCase& c = cases[i];
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    const std::vector<format_enable_t> list = kit_enable_list({c.d});
    const std::vector<uint8_t> next(file.begin(), file.begin() + std::min<size_t>(file.size(), 65536));
    const std::vector<std::string> failures = c.everywhere ? kit_carve_everywhere(list.data(), file, c.ext, next)
                                                           : kit_carve_block_sizes(list.data(), file, c.ext, next);
    EXPECT_TRUE(failures.empty()) << join(failures);
  }
}

// Test that qemu-img's fixed VirtualBox image and xorriso's ISO image carve
// to their exact size at every block size.
TEST(DiskImageTest, FixedVdiAndIsoCarveExactly) {
  const ExactCase cases[] = {{&format_vdi, "qemu_fixed_1m.vdi.gz", "vdi", false},
                             {&format_iso, "xorriso_rr_joliet.iso.gz", "iso", false}};
  carve_exact(cases, sizeof cases / sizeof cases[0]);
}

struct OpenCase {
  const format_descriptor_t* d;
  const char* file;
  const char* ext;
};

// Test that qemu-img's dynamic VirtualBox images and sparse and
// stream-optimised VMware extents, empty and with data, end after the
// furthest block or grain their maps and tables place.
TEST(DiskImageTest, DynamicVdiAndSparseVmdkEndAtTheirLastBlock) {
  const ExactCase cases[] = {{&format_vdi, "qemu_dynamic_4m.vdi.gz", "vdi", true},
                             {&format_vdi, "qemu_dynamic_2of4.vdi.gz", "vdi", false},
                             {&format_vmdk, "qemu_sparse_1m.vmdk.gz", "vmdk", true},
                             {&format_vmdk, "qemu_sparse_compat6.vmdk.gz", "vmdk", false},
                             {&format_vmdk, "qemu_stream_4m.vmdk.gz", "vmdk", false},
                             {&format_vmdk, "qemu_stream_data.vmdk.gz", "vmdk", true}};
  carve_exact(cases, sizeof cases / sizeof cases[0]);
}

// Test that a dynamic VirtualBox image or a VMware extent cut before its
// last block keeps every carved byte, and that a stream-optimised extent
// ends at an end-of-stream marker that follows its last grain.
TEST(DiskImageTest, CutVdiAndVmdkKeepTheirCarvedBytes) {
  ScopedLogMute mute;
  const OpenCase cut_cases[] = {{&format_vdi, "qemu_dynamic_2of4.vdi.gz", "vdi"},
                                {&format_vmdk, "qemu_sparse_compat6.vmdk.gz", "vmdk"},
                                {&format_vmdk, "qemu_stream_data.vmdk.gz", "vmdk"}};
  for (const OpenCase& c : cut_cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    file_recovery next;
    ASSERT_EQ(check_header(c.d, file, &next), 1);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
    EXPECT_EQ(kit_final_size(next, cut), cut.size());
  }
  // A stream whose header places no directory (it is in the footer): the
  // marker walk alone ends it, at the end-of-stream marker after its
  // grains; zeros after the last grain read as that marker.
  std::vector<uint8_t> file = fixture("qemu_stream_data.vmdk.gz");
  for (int i = 56; i < 64; i++) file[i] = 0xFF;
  file_recovery next;
  ASSERT_EQ(check_header(&format_vmdk, file, &next), 1);
  EXPECT_EQ(kit_final_size(next, file), 140u * 512);
}

// Test that both EnCase segments carve to their exact size with their
// segment's extension, wherever they lie.
TEST(DiskImageTest, EncaseSegmentsCarveExactly) {
  const ExactCase cases[] = {{&format_e01, "layout_segment1.E01.gz", "E01", true},
                             {&format_e01, "layout_segment2.E02.gz", "E02", true}};
  carve_exact(cases, sizeof cases / sizeof cases[0]);
}

// Test that qemu-img's fixed image declares exactly its own length: one
// 1 MiB block after a 1 KiB header.
TEST(DiskImageTest, FixedVdiDeclaresItsLength) {
  const std::vector<uint8_t> file = fixture("qemu_fixed_1m.vdi.gz");
  ASSERT_EQ(file.size(), 1049600u);
  file_recovery next;
  ASSERT_EQ(check_header(&format_vdi, file, &next), 1);
  EXPECT_EQ(next.expected_size, 1049600u);
  EXPECT_EQ(next.block_check, &block_check_expected);
  EXPECT_EQ(next.file_check, &file_check_expected);
  // An image cut short keeps what was carved, never more.
  ScopedLogMute mute;
  const std::vector<uint8_t> cut(file.begin(), file.begin() + 500000);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
}

// ---- Files that run until the next header ------------------------------------

const OpenCase kOpen[] = {
    {&format_luks, "cryptsetup_luks1_head.luks.gz", "luks"},
    {&format_luks, "cryptsetup_luks2_head.luks.gz", "luks"},
};

// Test that cryptsetup's LUKS1 and LUKS2 headers are recognised and run
// to the next header.
TEST(DiskImageTest, ImagesWithoutAnEndRunToTheNextHeader) {
  ScopedLogMute mute;
  for (const OpenCase& c : kOpen) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(carve_open_end(c.d, file, c.ext), "");
  }
}

// Crafted headers of the formats that no packaged tool writes.
std::vector<uint8_t> v2i_header() {
  std::vector<uint8_t> b = kit_random_bytes(1024, 5);
  memcpy(b.data(), "$CAN", 4);
  put_le32(b, 20, 0x00080413);
  return b;
}
std::vector<uint8_t> vib_header() {
  std::vector<uint8_t> b = kit_random_bytes(1024, 6);
  const uint8_t magic[12] = {1, 0, 0, 0, 3, 0, 0, 0, 'm', 'd', '5', 0};
  memcpy(b.data() + 4, magic, sizeof magic);
  return b;
}
std::vector<uint8_t> gho_header() {
  std::vector<uint8_t> b = kit_random_bytes(1024, 7);
  const uint8_t magic[16] = {0xFE, 0xEF, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 1, 1, 0, 0, 0, 0, 0, 0};
  memcpy(b.data(), magic, sizeof magic);
  return b;
}
std::vector<uint8_t> encrcdsa_header() {
  std::vector<uint8_t> b = kit_random_bytes(1536, 8);
  memcpy(b.data(), "encrcdsa", 8);
  return b;
}
std::vector<uint8_t> cowd_header() {
  std::vector<uint8_t> b(1024, 0);
  memcpy(b.data(), "COWD\x01\x00\x00\x00", 8);
  put_le32(b, 16, 8192);
  return b;
}

// Test the crafted open-ended kinds: v2i, Veeam, Ghost, encrypted sparse
// image and the copy-on-write VMDK.
TEST(DiskImageTest, CraftedOpenEndedKinds) {
  ScopedLogMute mute;
  const struct {
    const format_descriptor_t* d;
    std::vector<uint8_t> file;
    const char* ext;
  } cases[] = {
      {&format_v2i, v2i_header(), "v2i"},
      {&format_vib, vib_header(), "vib"},
      {&format_gho, gho_header(), "gho"},
      {&format_filevault, encrcdsa_header(), "sparseimage"},
      {&format_vmdk, cowd_header(), "vmdk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(carve_open_end(c.d, c.file, c.ext), "");
  }
}

// ---- Header tests --------------------------------------------------------------

struct HeaderCase {
  const char* name;
  const format_descriptor_t* d;
  std::vector<uint8_t> block;
  int accepted;
};

std::vector<uint8_t> with_le32(std::vector<uint8_t> b, size_t off, uint32_t v) {
  put_le32(b, off, v);
  return b;
}
std::vector<uint8_t> with_byte(std::vector<uint8_t> b, size_t off, uint8_t v) {
  b.resize(std::max(b.size(), off + 1));
  b[off] = v;
  return b;
}
std::vector<uint8_t> with_be16(std::vector<uint8_t> b, size_t off, uint16_t v) {
  put_be16(b, off, v);
  return b;
}
std::vector<uint8_t> with_be64(std::vector<uint8_t> b, size_t off, uint64_t v) {
  put_be64(b, off, v);
  return b;
}

std::vector<uint8_t> kdmv_header(uint32_t grain, uint32_t gtes) {
  std::vector<uint8_t> b(512, 0);
  memcpy(b.data(), "KDMV\x01\x00\x00\x00", 8);
  put_le32(b, 20, grain);
  put_le32(b, 44, gtes);
  return b;
}

std::vector<uint8_t> luks1() { return fixture("cryptsetup_luks1_head.luks.gz"); }
std::vector<uint8_t> luks2() { return fixture("cryptsetup_luks2_head.luks.gz"); }
std::vector<uint8_t> vdi_fixed() { return fixture("qemu_fixed_1m.vdi.gz"); }

std::vector<HeaderCase> header_cases() {
  return {
      {"vmdk sparse header", &format_vmdk, kdmv_header(128, 512), 1},
      {"vmdk without grains", &format_vmdk, kdmv_header(0, 512), 0},
      {"vmdk without grain-table entries", &format_vmdk, kdmv_header(128, 0), 0},
      // Their 32-bit product is 0; both are sound on their own.
      {"vmdk 65536 x 65536", &format_vmdk, kdmv_header(65536, 65536), 1},
      {"vmdk cowd without sectors", &format_vmdk, with_le32(cowd_header(), 16, 0), 0},
      {"vdi of version 1.1", &format_vdi, vdi_fixed(), 1},
      {"vdi of another version", &format_vdi, with_le32(vdi_fixed(), 68, 0x00010000), 0},
      {"vdi with its data inside the header", &format_vdi, with_le32(vdi_fixed(), 344, 511), 0},
      {"v2i", &format_v2i, v2i_header(), 1},
      {"v2i without its tag", &format_v2i, with_le32(v2i_header(), 20, 0x00080414), 0},
      {"ghost", &format_gho, gho_header(), 1},
      {"ghost with another byte 9", &format_gho, with_byte(gho_header(), 9, 2), 0},
      {"luks1 from cryptsetup", &format_luks, luks1(), 1},
      {"luks2 from cryptsetup", &format_luks, luks2(), 1},
      {"luks version 3", &format_luks, with_be16(luks1(), 6, 3), 0},
      {"luks1 cipher starting with a digit", &format_luks, with_byte(luks1(), 8, '3'), 0},
      {"luks2 header of 12 KiB", &format_luks, with_be64(luks2(), 8, 12288), 0},
      {"luks2 header of 8 MiB", &format_luks, with_be64(luks2(), 8, 8388608), 0},
  };
}

// Test each crafted or real header against its format's header check.
TEST(DiskImageTest, HeaderTests) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(check_header(c.d, c.block, &next), c.accepted);
    if (c.accepted) {
      EXPECT_STREQ(next.ext, c.d->ext);
    }
  }
}

// Test that a fixed VirtualBox image of 1024 blocks of 1 MiB with its data
// at 2048 ends 2048 bytes after its first GiB, and that a dynamic image
// declares none (its block map sizes it, and claims nothing before
// the map was read).
TEST(DiskImageTest, VdiSizeFromTheHeader) {
  std::vector<uint8_t> b = vdi_fixed();
  put_le32(b, 344, 2048);
  put_le32(b, 376, 1048576);
  put_le32(b, 384, 1024);
  file_recovery next;
  ASSERT_EQ(check_header(&format_vdi, b, &next), 1);
  EXPECT_EQ(next.expected_size, (1ull << 30) + 2048);
  // 8192 blocks of 1 MiB: beyond 32 bits, still exact.
  put_le32(b, 384, 8192);
  ASSERT_EQ(check_header(&format_vdi, b, &next), 1);
  EXPECT_EQ(next.expected_size, (8ull << 30) + 2048);
  const std::vector<uint8_t> dynamic = fixture("qemu_dynamic_4m.vdi.gz");
  ASSERT_EQ(check_header(&format_vdi, dynamic, &next), 1);
  EXPECT_EQ(next.expected_size, 0u);
  EXPECT_NE(next.block_check, block_check_expected);
  ASSERT_NE(next.holds, nullptr);
  EXPECT_EQ(next.holds(&next, 512, nullptr, dynamic.data(), 512), HOLD_NONE);
}

// Test the ISO size rules: pairs that agree give the size, pairs that
// differ an open end with at least 33280 bytes, a size of 32768 a refusal.
TEST(DiskImageTest, IsoVolumeSize) {
  std::vector<uint8_t> iso = fixture("xorriso_rr_joliet.iso.gz");
  ASSERT_GT(iso.size(), 0x8090u);
  iso.resize(65536);
  file_recovery next;
  ASSERT_EQ(check_header(&format_iso, iso, &next), 1);
  EXPECT_EQ(next.expected_size, 218u * 2048);
  EXPECT_EQ(next.min_size, 33280u);
  std::vector<uint8_t> differ = iso;
  put_le32(differ, 0x8050, 219);
  ASSERT_EQ(check_header(&format_iso, differ, &next), 1);
  EXPECT_EQ(next.expected_size, 0u);
  EXPECT_EQ(next.block_check, nullptr);
  EXPECT_EQ(next.min_size, 33280u);
  std::vector<uint8_t> small = iso;
  put_le32(small, 0x8050, 16);
  put_be32(small, 0x8054, 16);
  EXPECT_EQ(check_header(&format_iso, small, &next), 0);
}

// ---- EnCase segments ---------------------------------------------------------

std::vector<uint8_t> evf_with_segment(uint16_t n) {
  std::vector<uint8_t> b = fixture("layout_segment1.E01.gz");
  put_le16(b, 9, n);
  return b;
}

// Test the extensions taken from the segment number, and that numbers past
// Z99 keep "e01" instead of a character outside the letters.
TEST(DiskImageTest, EncaseSegmentExtensions) {
  const struct {
    uint16_t n;
    const char* ext;
  } cases[] = {{1, "E01"}, {2, "E02"}, {99, "E99"}, {100, "F00"}, {123, "F23"}, {2199, "Z99"}, {2200, "e01"},
               {0xFFFF, "e01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    file_recovery next;
    ASSERT_EQ(check_header(&format_e01, evf_with_segment(c.n), &next), 1);
    EXPECT_STREQ(next.ext, c.ext);
  }
  // The text outlives the next check: a file keeps its own extension.
  file_recovery a, b;
  ASSERT_EQ(check_header(&format_e01, evf_with_segment(5), &a), 1);
  ASSERT_EQ(check_header(&format_e01, evf_with_segment(300), &b), 1);
  EXPECT_STREQ(a.ext, "E05");
  EXPECT_STREQ(b.ext, "H00");
}

// Test that a segment cut before its "next" and "done" sections is rejected,
// and that the size ends 76 bytes after the last "next" section header.
TEST(DiskImageTest, EncaseDamagedSegments) {
  ScopedLogMute mute;
  const std::vector<uint8_t> seg1 = fixture("layout_segment1.E01.gz");
  const std::vector<uint8_t> seg2 = fixture("layout_segment2.E02.gz");
  file_recovery next;
  ASSERT_EQ(check_header(&format_e01, seg1, &next), 1);
  EXPECT_EQ(kit_final_size(next, seg1), seg1.size());
  std::vector<uint8_t> padded = seg1;
  padded.resize(seg1.size() + 3000, 0x11);
  EXPECT_EQ(kit_final_size(next, padded), seg1.size());
  const std::vector<uint8_t> cut(seg1.begin(), seg1.end() - 80);
  EXPECT_EQ(kit_final_size(next, cut), 0u);
  ASSERT_EQ(check_header(&format_e01, seg2, &next), 1);
  EXPECT_EQ(kit_final_size(next, seg2), seg2.size());
  const std::vector<uint8_t> cut2(seg2.begin(), seg2.end() - 1);
  EXPECT_EQ(kit_final_size(next, cut2), 0u);
}

// Test that a segment whose last "next" section lies beyond 2 GiB (and
// 4 GiB) ends 76 bytes after it: the footer search seeks in 64 bits. The
// kept file is sparse, so only the section header's bytes are written.
TEST(DiskImageTest, EncaseSegmentEndBeyond2GiB) {
  ScopedLogMute mute;
  const std::vector<uint8_t> seg1 = fixture("layout_segment1.E01.gz");
  file_recovery next;
  ASSERT_EQ(check_header(&format_e01, seg1, &next), 1);
  ASSERT_NE(next.file_check, nullptr);
  for (uint64_t at : {(5ull << 29) + 4000, (9ull << 29) + 12345}) {
    SCOPED_TRACE(at);
    TempDir dir;
    const std::string path = dir.path() + "/f0000000.E01";
    FILE* f = temp_stream_open(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> section(76 + 700, 0x33);
    memset(section.data(), 0, 16);
    memcpy(section.data(), "next", 4);
    ASSERT_EQ(temp_stream_write(f, seg1.data(), seg1.size()), 0);
    ASSERT_EQ(temp_stream_seek(f, static_cast<int64_t>(at), SEEK_SET), 0);
    ASSERT_EQ(temp_stream_write(f, section.data(), section.size()), 0);
    fflush(f);
    file_recovery fr = kit_copy_record(next);
    fr.stream = f;
    fr.size = at + section.size();
    fr.file_check(&fr);
    EXPECT_EQ(fr.size, at + 76);
    fclose(f);
    temp_stream_remove(path.c_str());
  }
}

// ---- ShadowProtect, migration files and vaults ----------------------------------

std::vector<uint8_t> spf_image(size_t sectors) {
  std::vector<uint8_t> b = kit_random_bytes(sectors * 512, 21);
  const uint8_t magic[12] = {'S', 'P', 'F', 'I', 0, 2, 0, 0, 0x41, 0, 0, 0};
  memcpy(b.data(), magic, sizeof magic);
  // The end sector: 8 bytes set, 504 zeros.
  std::vector<uint8_t> end(512, 0);
  for (int i = 0; i < 8; i++) end[i] = static_cast<uint8_t>(0x10 + i);
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

std::vector<uint8_t> mig_file(int records) {
  std::vector<uint8_t> b = kit_random_bytes(52, 31);
  memcpy(b.data(), "1giM\x02\x00\x00\x00", 8);
  for (int r = 0; r < records; r++) {
    const std::vector<uint8_t> data = kit_random_bytes(100 + 700 * r, 40 + r);
    std::vector<uint8_t> head(24, 0);
    memcpy(head.data(), "MRTS", 4);
    put_le32(head, 8, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  const uint8_t end[8] = {'E', 'N', 'D', 'R', 0, 0, 0, 0};
  b.insert(b.end(), end, end + 8);
  return b;
}

std::vector<uint8_t> vault_file(size_t body) {
  const uint8_t magic[18] = {'S', 'a', 'f', 'e', 'B', 'o', 'o', 't', 'E', 'n', 'c', 'V', 'o', 'l', '1', 0, 1, 1};
  std::vector<uint8_t> b(magic, magic + sizeof magic);
  // A body without dashes, so only the footer can match.
  for (size_t i = 0; i < body; i++) b.push_back(static_cast<uint8_t>('a' + i % 26));
  const char footer[] = "-ABCD-EFGH-IJKL-MNOPQRSTUVWX";
  b.insert(b.end(), footer, footer + 28);
  b.push_back(0);
  return b;
}

struct CraftedCase {
  const char* name;
  const format_descriptor_t* d;
  std::vector<uint8_t> file;
  const char* ext;
  bool everywhere;  // the full driver; the lighter one for larger files
};

void carve_crafted(const std::vector<CraftedCase>& cases) {
  ScopedLogMute mute;
  for (const CraftedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<format_enable_t> list = kit_enable_list({c.d});
    const std::vector<std::string> failures = c.everywhere ? kit_carve_everywhere(list.data(), c.file, c.ext, c.file)
                                                           : kit_carve_block_sizes(list.data(), c.file, c.ext, c.file);
    EXPECT_TRUE(failures.empty()) << join(failures);
  }
}

// Test that a ShadowProtect image and a migration file carve to their exact
// size, whatever the block size and the alignment of their end.
TEST(DiskImageTest, SpfAndMigCarveExactly) {
  carve_crafted({{"spf of 40 sectors", &format_spf, spf_image(40), "spf", true},
                 {"mig of 3 records", &format_mig, mig_file(3), "mig", true}});
}

// Test that vaults end right after their footer, also when the footer
// straddles two blocks.
TEST(DiskImageTest, VaultsCarveExactly) {
  carve_crafted({{"vault, footer in the first block", &format_vault, vault_file(100), "vault", false},
                 // Its footer straddles the boundary of 512-byte blocks.
                 {"vault, footer across blocks", &format_vault, vault_file(1024 - 18 - 10), "vault", true},
                 {"vault, long", &format_vault, vault_file(70000), "vault", false}});
}

// Test that images cut before their end record are rejected.
TEST(DiskImageTest, CraftedFilesWithoutTheirEndAreRejected) {
  ScopedLogMute mute;
  const std::vector<uint8_t> spf = spf_image(40);
  const std::vector<uint8_t> mig = mig_file(3);
  file_recovery next;
  ASSERT_EQ(check_header(&format_spf, spf, &next), 1);
  EXPECT_EQ(kit_final_size(next, spf), spf.size());
  EXPECT_EQ(kit_final_size(next, std::vector<uint8_t>(spf.begin(), spf.end() - 512)), 0u);
  // A sector of zeros is not the end sector either.
  std::vector<uint8_t> zero_end = spf;
  memset(zero_end.data() + zero_end.size() - 512, 0, 512);
  EXPECT_EQ(kit_final_size(next, zero_end), 0u);
  ASSERT_EQ(check_header(&format_mig, mig, &next), 1);
  EXPECT_EQ(kit_final_size(next, mig), mig.size());
  // Cut inside the last record's data: the walk jumps past the kept bytes.
  EXPECT_EQ(kit_final_size(next, std::vector<uint8_t>(mig.begin(), mig.end() - 100)), 0u);
  // A record length that runs far beyond the file.
  std::vector<uint8_t> huge = mig;
  put_le32(huge, 52 + 8, 0xFFFFFFF0u);
  EXPECT_EQ(kit_final_size(next, huge), 0u);
  // A migration file whose first record is not a stream record is refused.
  std::vector<uint8_t> bad = mig;
  bad[52] = 'X';
  EXPECT_EQ(check_header(&format_mig, bad, &next), 0);
}

// ---- XFS -------------------------------------------------------------------------

// Test that mkfs.xfs's superblocks (version 4 and 5) carve as exactly one
// 4 KiB file-system block, and that the AG headers, B-tree blocks and
// version-2 inodes are each one block, but never in the discovery pass.
TEST(DiskImageTest, XfsStructures) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = kit_enable_list({&format_xfs});
  for (const char* name : {"mkfs_xfs_v4_head.xfs.gz", "mkfs_xfs_v5_head.xfs.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> fs = fixture(name);
    ASSERT_EQ(fs.size(), 65536u);
    for (uint32_t bs : {4096u, 65536u}) {
      const kit_carve_t c = kit_carve(list.data(), fs, 0, bs);
      EXPECT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, "xfs");
      EXPECT_EQ(c.final_size, 4096u) << bs;
    }
  }
  const std::vector<uint8_t> fs = fixture("mkfs_xfs_v4_head.xfs.gz");
  // AGF, AGI (sectors 1 and 2), the two free-space B-trees and the inode
  // B-tree (blocks 1 to 3), and the root inode chunk at 32 KiB.
  for (uint64_t off : {512u, 1024u, 4096u, 8192u, 12288u, 32768u}) {
    SCOPED_TRACE(off);
    std::vector<uint8_t> image(fs.begin() + off, fs.end());
    const kit_carve_t c = kit_carve(list.data(), image, 0, 512);
    EXPECT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, 512u);
    file_recovery next;
    EXPECT_EQ(check_header(&format_xfs, image, &next, 512, 1), 0) << "recognised in the discovery pass";
  }
}

// Test the superblock's consistency checks: sizes that disagree with their
// logarithms, and logarithms too large to shift, are refused.
TEST(DiskImageTest, XfsSuperblockRefusals) {
  std::vector<uint8_t> sb = fixture("mkfs_xfs_v4_head.xfs.gz");
  sb.resize(4096);
  file_recovery next;
  ASSERT_EQ(check_header(&format_xfs, sb, &next), 1);
  EXPECT_EQ(next.expected_size, 4096u);
  const struct {
    const char* name;
    size_t off;
    uint8_t value;
  } bad[] = {{"block log 13", 120, 13}, {"block log 44", 120, 44}, {"block log 255", 120, 255},
             {"sector log 10", 121, 10}, {"sector log 16", 121, 16}, {"inode log 200", 122, 200}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(check_header(&format_xfs, with_byte(sb, b.off, b.value), &next), 0);
  }
  // A version-2 inode whose pad is not zero is refused.
  const std::vector<uint8_t> whole = fixture("mkfs_xfs_v4_head.xfs.gz");
  const std::vector<uint8_t> inode(whole.begin() + 32768, whole.begin() + 33280);
  EXPECT_EQ(check_header(&format_xfs, inode, &next), 1);
  EXPECT_EQ(check_header(&format_xfs, with_byte(inode, 25, 1), &next), 0);
  EXPECT_EQ(check_header(&format_xfs, with_byte(inode, 4, 3), &next), 0);
}

// ---- The MFT descriptor ---------------------------------------------------------

// Test that NTFS MFT records are never carved: the descriptor is in no row
// of the enable list, so a run never registers it.
TEST(DiskImageTest, MftIsNeverRegistered) {
  for (size_t i = 0; i < format_enable_count; i++) EXPECT_NE(format_enable_list[i].descriptor, &format_mft);
  EXPECT_EQ(format_mft.produces_file, 0u);
}

// Test the record recogniser on mkntfs's master file table (1 KiB records)
// and its refusals of records whose header does not add up.
TEST(DiskImageTest, MftRecordsOfMkntfs) {
  const std::vector<uint8_t> ntfs = fixture("mkntfs_head.img.gz");
  ASSERT_EQ(ntfs.size(), 65536u);
  int records = 0;
  for (size_t off = 0; off + 1024 <= ntfs.size(); off += 1024) {
    if (memcmp(ntfs.data() + off, "FILE", 4) != 0) continue;
    SCOPED_TRACE(off);
    const std::vector<uint8_t> rec(ntfs.begin() + off, ntfs.begin() + off + 1024);
    file_recovery next;
    ASSERT_EQ(check_header(&format_mft, rec, &next), 1);
    EXPECT_STREQ(next.ext, "mft");
    EXPECT_EQ(next.expected_size, 1024u);
    records++;
  }
  EXPECT_GE(records, 16);
  const size_t first = 0x4000;
  ASSERT_EQ(memcmp(ntfs.data() + first, "FILE", 4), 0);
  const std::vector<uint8_t> rec(ntfs.begin() + first, ntfs.begin() + first + 1024);
  const struct {
    const char* name;
    size_t off;
    uint32_t value;
  } bad[] = {{"3 KiB allocated", 28, 3072}, {"in use beyond allocated", 24, 2048}, {"4 fix-ups for 2 sectors", 6, 4},
             {"first attribute inside the fix-ups", 20, 0x30}, {"unknown flags", 22, 0x0100}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> r = rec;
    if (b.off == 24 || b.off == 28) {
      put_le32(r, b.off, b.value);
    } else {
      put_le16(r, b.off, static_cast<uint16_t>(b.value));
    }
    file_recovery next;
    EXPECT_EQ(check_header(&format_mft, r, &next), 0);
  }
}

}  // namespace
