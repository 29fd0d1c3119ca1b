// Headers found inside a file whose own structure covers them: a wave
// file's samples that read as an icon directory, JPEGs stored in a tar
// archive and in a zip archive on member boundaries, an xz stream in a
// program's read-only data and a BMP picture among an installer's streams,
// and a JPEG picture in an ISO image and on the disk of QEMU, VirtualBox
// and VMware images. Each file was written by its real tool (sox, GNU tar,
// Info-ZIP, gcc and objcopy, wixl, xorriso, genisoimage, qemu-img); each
// comes back whole
// while the inner header, carved on its own, is a file of its kind. The
// controls put the same kind of file right after the container instead:
// there it starts a file of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_riff.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"

namespace {

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/held/" + name + ".gz"); }

struct HeldCase {
  const char* name;
  const char* container;  // fixture
  const char* ext;
  const char* inner;      // fixture of the file whose header lies inside (and follows in the control)
  const char* inner_ext;
  std::vector<const format_descriptor_t*> formats;
};

std::vector<HeldCase> held_cases() {
  return {
      {"wave file, icon-looking samples", "sox_icon_samples.wav", "wav", "im_16.ico", "ico",
       {&format_tif, &format_riff, &format_ico}},
      {"tar archive, JPEG member", "gnutar_jpeg_member.tar", "tar", "im_photo.jpg", "jpg",
       {&format_tif, &format_tar, &format_jpg}},
      {"tar archive of JPEGs", "gnutar_jpegs.tar", "tar", "im_photo.jpg", "jpg", {&format_tif, &format_tar, &format_jpg}},
      {"zip -0 archive of JPEGs", "info_zip_jpegs.zip", "zip", "im_photo.jpg", "jpg",
       {&format_tif, &format_zip, &format_jpg}},
      {"program, xz in read-only data", "gcc_xz_rodata.elf", "elf", "xz_resource.xz", "xz",
       {&format_tif, &format_elf, &format_xz}},
      {"installer, BMP stream", "wixl_binary_bmp.msi", "doc", "im_banner.bmp", "bmp",
       {&format_tif, &format_doc, &format_bmp, &format_cab}},
      {"ISO image, JPEG file", "xorriso_jpeg.iso", "iso", "im_photo.jpg", "jpg",
       {&format_tif, &format_iso, &format_jpg}},
      {"ISO and UDF bridge image, JPEG file", "genisoimage_udf_jpeg.iso", "iso", "im_photo.jpg", "jpg",
       {&format_tif, &format_iso, &format_jpg}},
      {"QCOW2 image, JPEG on the guest's disk", "qemu_jpeg.cow", "cow", "im_photo.jpg", "jpg",
       {&format_tif, &format_cow, &format_jpg}},
      {"dynamic VirtualBox image, JPEG on the guest's disk", "qemu_jpeg.vdi", "vdi", "im_photo.jpg", "jpg",
       {&format_tif, &format_vdi, &format_jpg}},
      {"fixed VirtualBox image, JPEG on the guest's disk", "qemu_fixed_jpeg.vdi", "vdi", "im_photo.jpg", "jpg",
       {&format_tif, &format_vdi, &format_jpg}},
      {"sparse VMware extent, JPEG on the guest's disk", "qemu_jpeg.vmdk", "vmdk", "im_photo.jpg", "jpg",
       {&format_tif, &format_vmdk, &format_jpg}},
  };
}

// The offsets in file where a block of bs bytes starts with the inner
// file's first bytes (its header).
std::vector<uint64_t> inner_headers(const std::vector<uint8_t>& file, const std::vector<uint8_t>& inner, uint32_t bs) {
  std::vector<uint64_t> at;
  const byte_view v(file.data(), file.size());
  for (uint64_t off = bs; off < file.size(); off += bs)
    if (v.equals(off, inner.data(), 16)) at.push_back(off);
  return at;
}

// file at block start_block of an image of bs-byte blocks (random bytes in
// front), followed by zeros or by another file's header on the next block.
std::vector<uint8_t> image_of(const std::vector<uint8_t>& file, uint32_t bs, uint32_t start_block, bool next_header,
                              const std::vector<uint8_t>& after = {}) {
  std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start_block) * bs, 77 + start_block);
  image.insert(image.end(), file.begin(), file.end());
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  const std::vector<uint8_t> next = !after.empty() ? after : (next_header ? kit_tiff_header() : std::vector<uint8_t>());
  image.insert(image.end(), next.begin(), next.end());
  image.resize((image.size() + bs - 1) / bs * bs + 3 * static_cast<size_t>(bs), 0);
  return image;
}

// Test that each container comes back whole and byte-exact, at block sizes
// 512 and 4096, from blocks 0 and 1, followed by zeros or by another file,
// although a header of another format starts on one of its blocks; and
// that this header, carved with no file in progress, is a file of its kind
// (so the test is not passing for want of a header).
TEST(HeldHeaderTest, ContainersKeepTheHeadersTheyCover) {
  ScopedLogMute mute;
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = fixture(c.container);
    const std::vector<uint8_t> inner = fixture(c.inner);
    ASSERT_FALSE(file.empty());
    ASSERT_GE(inner.size(), 16u);
    std::vector<format_enable_t> enabled;
    for (const format_descriptor_t* d : c.formats) enabled.push_back({d, 1});
    enabled.push_back({nullptr, 0});
    for (uint32_t bs : {512u, 4096u}) {
      // Every case has one on a 512-byte block; the installer's streams lie
      // in 512-byte sectors, so not on a 4096-byte block.
      const std::vector<uint64_t> heads = inner_headers(file, inner, bs);
      if (bs == 512) {
        ASSERT_FALSE(heads.empty()) << "no inner header on a block of " << bs;
      }
      for (uint32_t start_block : {0u, 1u}) {
        for (bool next_header : {false, true}) {
          SCOPED_TRACE("block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) +
                       (next_header ? ", next header" : ", zeros"));
          const std::vector<uint8_t> image = image_of(file, bs, start_block, next_header);
          const uint64_t start = static_cast<uint64_t>(start_block) * bs;
          const kit_carve_t r = kit_carve(enabled.data(), image, start, bs);
          ASSERT_TRUE(r.recognised);
          EXPECT_EQ(r.ext, c.ext);
          EXPECT_EQ(r.final_size, file.size()) << "carved " << r.carved;
          EXPECT_TRUE(r.bytes == file);
          if (heads.empty()) continue;
          const kit_carve_t alone = kit_carve(enabled.data(), image, start + heads.front(), bs);
          EXPECT_TRUE(alone.recognised);
          EXPECT_EQ(alone.ext, c.inner_ext);
        }
      }
    }
  }
}

// Test the controls: the container's kind of file ends where it ends and
// the inner kind of file, written on the next block, starts a file of its
// own, byte-exact. (A short sound is the wave file's container here: the
// sound with the icon-looking samples holds them to its end.)
TEST(HeldHeaderTest, ControlsAFileAfterTheContainerIsItsOwn) {
  ScopedLogMute mute;
  for (const HeldCase& c : held_cases()) {
    SCOPED_TRACE(c.name);
    const std::string container = std::string(c.ext) == "wav" ? "sox_short.wav" : c.container;
    const std::vector<uint8_t> file = fixture(container);
    const std::vector<uint8_t> inner = fixture(c.inner);
    std::vector<format_enable_t> enabled;
    for (const format_descriptor_t* d : c.formats) enabled.push_back({d, 1});
    enabled.push_back({nullptr, 0});
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      const std::vector<uint8_t> image = image_of(file, bs, 1, false, inner);
      const uint64_t next_at = (bs + file.size() + bs - 1) / bs * bs;
      const kit_carve_t r = kit_carve(enabled.data(), image, bs, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, c.ext);
      EXPECT_EQ(r.final_size, file.size());
      EXPECT_TRUE(r.bytes == file);
      EXPECT_LE(bs + r.carved, next_at) << "the container took the next file's blocks";
      const kit_carve_t n = kit_carve(enabled.data(), image, next_at, bs);
      ASSERT_TRUE(n.recognised);
      EXPECT_EQ(n.ext, c.inner_ext);
      EXPECT_TRUE(n.bytes == inner) << "next file of " << n.final_size << " bytes";
    }
  }
}

// Images whose tables do not add up: each claims nothing, so the
// picture inside starts a file of its own, as before the images claimed.
std::vector<uint8_t> iso_sizes_disagree(std::vector<uint8_t> b) {
  put_be32(b, 0x8054, byte_view(b.data(), b.size()).le32(0x8050) + 1);
  return b;
}
std::vector<uint8_t> vdi_disk_size_other(std::vector<uint8_t> b) {
  put_le64(b, 368, byte_view(b.data(), b.size()).le64(368) + 3 * 1048576);
  return b;
}
// The first map entry names a block past the blocks written.
std::vector<uint8_t> vdi_entry_past_written(std::vector<uint8_t> b) {
  const byte_view v(b.data(), b.size());
  put_le32(b, v.le32(340), v.le32(388));
  return b;
}
// The first refcount block does not count the header's cluster.
std::vector<uint8_t> cow_header_uncounted(std::vector<uint8_t> b) {
  const byte_view v(b.data(), b.size());
  const uint64_t block = v.be64(v.be64(48)) & 0x00FFFFFFFFFFFE00ULL;
  put_be16(b, block, 0);
  return b;
}
// The first grain table places a grain inside the metadata.
std::vector<uint8_t> vmdk_grain_in_metadata(std::vector<uint8_t> b) {
  const byte_view v(b.data(), b.size());
  const uint64_t table = v.le32(v.le64(56) * 512);
  put_le32(b, table * 512 + 4, 2);
  return b;
}

// Test that an image whose tables do not add up (an ISO's two volume
// sizes differ, a fixed VirtualBox image's disk size is not its blocks', a
// dynamic one's map names a block it did not write, a QCOW2 image's
// refcounts leave its header out, a VMware grain table places a grain in
// the metadata) claims nothing: the picture inside ends it.
TEST(HeldHeaderTest, ImagesWhoseTablesDoNotAddUpClaimNothing) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    const char* container;
    const format_descriptor_t* format;
    std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
  } rows[] = {
      {"ISO volume sizes differ", "xorriso_jpeg.iso", &format_iso, iso_sizes_disagree},
      {"fixed VirtualBox disk size", "qemu_fixed_jpeg.vdi", &format_vdi, vdi_disk_size_other},
      {"VirtualBox map entry past the blocks written", "qemu_jpeg.vdi", &format_vdi, vdi_entry_past_written},
      {"QCOW2 header cluster not counted", "qemu_jpeg.cow", &format_cow, cow_header_uncounted},
      {"VMware grain inside the metadata", "qemu_jpeg.vmdk", &format_vmdk, vmdk_grain_in_metadata},
  };
  const std::vector<uint8_t> inner = fixture("im_photo.jpg");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> file = r.damage(fixture(r.container));
    const std::vector<uint64_t> heads = inner_headers(file, inner, 512);
    ASSERT_FALSE(heads.empty());
    const std::vector<format_enable_t> enabled = {{&format_tif, 1}, {r.format, 1}, {&format_jpg, 1}, {nullptr, 0}};
    const std::vector<uint8_t> image = image_of(file, 512, 1, false);
    const kit_carve_t c = kit_carve(enabled.data(), image, 512, 512);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.carved, heads.front()) << "the picture did not end the image";
  }
}

std::vector<uint8_t> patched(std::vector<uint8_t> b, size_t at, uint32_t value, int width) {
  if (width == 2) {
    put_le16(b, at, static_cast<uint16_t>(value));
  } else {
    put_le32(b, at, value);
  }
  return b;
}

// Test which headers claim the extent they declare: a wave file whose
// chunks agree with its RIFF size and a program whose header sizes are its
// class's do; the same headers with sizes that are not known yet (written
// to a pipe), that disagree, or that reach past the format's size limit
// claim nothing, so a header after them starts a file of its own.
TEST(HeldHeaderTest, OnlyHeadersThatAgreeClaim) {
  const std::vector<uint8_t> wav = fixture("sox_icon_samples.wav");
  const std::vector<uint8_t> elf = fixture("gcc_xz_rodata.elf");
  ASSERT_GT(wav.size(), 44u);
  ASSERT_GT(elf.size(), 64u);
  const header_check_fn elf_check = kit_signatures_of(&format_elf).at(0).check;
  const struct {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> head;
    bool claims;
  } rows[] = {
      {"sox wave file", header_check_riff, wav, true},
      {"wave written to a pipe by ffmpeg (sizes 0xFFFFFFFF)", header_check_riff,
       patched(patched(wav, 4, 0xFFFFFFFF, 4), 40, 0xFFFFFFFF, 4), false},
      {"wave written to a pipe by sox (sizes near 2 GiB)", header_check_riff,
       patched(patched(wav, 4, 0x7FFFF024, 4), 40, 0x7FFFF000, 4), false},
      {"byte rate other than rate times block size", header_check_riff, patched(wav, 28, 12345, 4), false},
      {"data chunk past the RIFF size", header_check_riff, patched(wav, 4, 1000, 4), false},
      {"compressed wave format (MPEG layer III)", header_check_riff, patched(wav, 20, 0x55, 2), false},
      {"gcc program", elf_check, elf, true},
      {"program header size not its class's", elf_check, patched(elf, 0x34, 60, 2), false},
      {"section table past the size limit", elf_check, patched(elf, 0x28, 0x1000000, 4), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(r.check, r.head, 512, &next), 1) << "the header is accepted either way";
    // A wave file is asked in any case (its chunk walk proves the chunks it
    // reaches); its declared size claims only where it agrees.
    const hold_t inside =
        next.holds != nullptr ? next.holds(&next, r.head.size() - 1, nullptr, r.head.data(), 512) : HOLD_NONE;
    EXPECT_EQ(inside == HOLD_CLAIM, r.claims);
    if (next.holds != nullptr) {
      EXPECT_EQ(next.holds(&next, r.head.size(), nullptr, r.head.data(), 512), HOLD_NONE)
          << "past the end it claims nothing";
    }
  }
}

// A scan of one container laid at block 1 (random bytes in front, zeros
// after): its entry, and whether an entry starts at each of the offsets in
// the container where the inner file's header lies on a block.
struct ContainerScan {
  const found_record_t* container = nullptr;
  std::vector<const found_record_t*> inner;  // per offset; null: nothing listed there
};

ContainerScan scan_container(ScanHarness* h, disk_dev_t* disk, uint64_t at, const std::vector<uint64_t>& heads) {
  h->scan(disk);
  ContainerScan out;
  out.inner.assign(heads.size(), nullptr);
  for (const auto& entry : h->sink.files) {
    const found_record_t& f = entry.second;
    if (f.blocks.empty() || f.dropped) continue;
    if (f.blocks[0].first == at) out.container = &f;
    for (size_t i = 0; i < heads.size(); i++)
      if (f.blocks[0].first == at + heads[i]) out.inner[i] = &f;
  }
  return out;
}

// Test that a program cut short (its first 60%, as when its last blocks
// were overwritten) and followed by two newer files on the next 4 KiB
// clusters (a photo, then a PNG) ends where the first of them starts: its
// header declares an end past both, but its tables, where its headers put
// them, read as zeros or as the newer files' bytes. The program keeps
// every byte that was laid; the photo and the PNG come back on their own,
// byte-exact. Programs of gcc and of mingw-w64: stripped and not, signed,
// a library with symbols, sections on 4 KiB, an installer with resources.
TEST(HeldHeaderTest, ACutProgramEndsAtTheFirstFileAfterIt) {
  ScopedLogMute mute;
  const char* const programs[] = {
      "formats/held/gcc_xz_rodata.elf.gz",           "formats/programs/mingw64_plain.exe.gz",
      "formats/programs/mingw32_unstripped.exe.gz",  "formats/programs/mingw32_signed.exe.gz",
      "formats/programs/mingw64_symbols.dll.gz",     "formats/programs/mingw64_align4096.exe.gz",
      "formats/programs/nsis_installer.exe.gz",
  };
  const std::vector<uint8_t> photo = fixture("im_photo.jpg");
  const std::vector<uint8_t> png = kit_fixture("formats/im_palette.png.gz");
  ASSERT_FALSE(photo.empty() || png.empty());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  constexpr uint64_t kCluster = 4096;
  for (const char* name : programs) {
    std::vector<uint8_t> program = kit_fixture(name);
    ASSERT_GT(program.size(), 1000u);
    program.resize(program.size() * 3 / 5);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(name) + ", block size " + std::to_string(bs));
      const uint64_t at = kCluster;
      const uint64_t photo_at = (at + program.size() + kCluster - 1) / kCluster * kCluster;
      const uint64_t png_at = (photo_at + photo.size() + kCluster - 1) / kCluster * kCluster;
      disk_dev_t* disk = mem_disk_new(png_at + png.size() + 16 * kCluster, 512, "cut");
      mem_disk_write(disk, at, program.data(), program.size());
      mem_disk_write(disk, photo_at, photo.data(), photo.size());
      mem_disk_write(disk, png_at, png.data(), png.size());
      h.blocksize = bs;
      const ContainerScan s = scan_container(&h, disk, at, {photo_at - at, png_at - at});
      ASSERT_NE(s.container, nullptr) << "the program is lost";
      const std::vector<uint8_t> got = h.rebuild(disk, *s.container);
      ASSERT_GE(got.size(), program.size());
      EXPECT_TRUE(std::equal(program.begin(), program.end(), got.begin()));
      EXPECT_LE(at + got.size(), photo_at) << "the program ran over the photo";
      ASSERT_NE(s.inner[0], nullptr) << "the photo is lost";
      EXPECT_TRUE(s.inner[0]->kept);
      EXPECT_TRUE(h.rebuild(disk, *s.inner[0]) == photo);
      ASSERT_NE(s.inner[1], nullptr) << "the PNG is lost";
      EXPECT_TRUE(s.inner[1]->kept);
      EXPECT_TRUE(h.rebuild(disk, *s.inner[1]) == png);
      disk->release(disk);
    }
  }
}

// Test, with the default formats, what a container does with another
// format's header on one of its blocks once the scan is done: where its own
// structure points there (an ISO directory record's extent, a section
// whose content is by design a file of that kind, a cabinet's data blocks
// or an ar member header placing a stored file) nothing more is listed; where it only covers the header (a
// virtual disk's block map placing guest blocks, a program's section table,
// a package's declared size) the inner file is carved as well and comes
// back byte-exact. The container comes back byte-exact either way.
TEST(HeldHeaderTest, ClaimedHeadersAreCarvedAsWellProvenOnesAreNot) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    const char* container;
    const char* inner;  // fixture of the inner file
    bool listed;
  } rows[] = {
      {"ISO image, JPEG file its directory names", "xorriso_jpeg.iso", "im_photo.jpg", false},
      {"ISO and UDF bridge image, JPEG file", "genisoimage_udf_jpeg.iso", "im_photo.jpg", false},
      {"QCOW2 image, JPEG on the guest's disk", "qemu_jpeg.cow", "im_photo.jpg", true},
      {"dynamic VirtualBox image, JPEG on the guest's disk", "qemu_jpeg.vdi", "im_photo.jpg", true},
      {"fixed VirtualBox image, JPEG on the guest's disk", "qemu_fixed_jpeg.vdi", "im_photo.jpg", true},
      {"sparse VMware extent, JPEG on the guest's disk", "qemu_jpeg.vmdk", "im_photo.jpg", true},
      {"program, xz in the middle of its read-only data", "gcc_xz_rodata.elf", "xz_resource.xz", true},
      {"program, xz as the whole of its .gnu_debugdata section", "gcc_debugdata.elf", "debugdata.xz", false},
      {"RPM package, stored payload with a JPEG", "rpmbuild_stored_jpeg.rpm", "im_photo.jpg", true},
      {"cabinet of gcab, a JPEG stored at 4096", "gcab_stored_jpeg.cab", "im_photo.jpg", false},
      {"ar rcD archive, a JPEG member's data at 4096", "binutils_rcD_jpeg.a", "im_photo.jpg", false},
  };
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> file = fixture(r.container);
    const std::vector<uint8_t> inner = fixture(r.inner);
    ASSERT_GE(inner.size(), 16u);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      const std::vector<uint64_t> heads = inner_headers(file, inner, bs);
      if (bs == 512) {
        ASSERT_FALSE(heads.empty());
      }
      disk_dev_t* disk = mem_disk_new((bs + file.size() + 4095) / 4096 * 4096 + 16 * 4096, 512, "held");
      mem_disk_write(disk, bs, file.data(), file.size());
      h.blocksize = bs;
      const ContainerScan s = scan_container(&h, disk, bs, heads);
      ASSERT_NE(s.container, nullptr);
      EXPECT_TRUE(s.container->kept);
      EXPECT_TRUE(h.rebuild(disk, *s.container) == file);
      for (size_t i = 0; i < heads.size(); i++) {
        SCOPED_TRACE("inner header at " + std::to_string(heads[i]));
        if (!r.listed) {
          EXPECT_EQ(s.inner[i], nullptr) << "a header the container proves is listed again";
          continue;
        }
        ASSERT_NE(s.inner[i], nullptr) << "the claimed header is not carved on its own";
        EXPECT_TRUE(s.inner[i]->kept);
        EXPECT_TRUE(h.rebuild(disk, *s.inner[i]) == inner);
      }
      disk->release(disk);
    }
  }
}

// The ISO 9660 root directory's own record no longer names it: the tree
// reads as overwritten.
std::vector<uint8_t> iso9660_root_lost(std::vector<uint8_t> b) {
  const byte_view v(b.data(), b.size());
  const uint64_t root = uint64_t{v.le32(0x8000 + 156 + 2)} * 2048;
  put_le32(b, root + 2, v.le32(root + 2) + 1);
  return b;
}
// The UDF anchor's tag checksum is wrong: no UDF tree is read.
std::vector<uint8_t> udf_anchor_lost(std::vector<uint8_t> b) {
  b[256 * 2048 + 4] ^= 0xFF;
  return b;
}
std::vector<uint8_t> both_trees_lost(std::vector<uint8_t> b) { return udf_anchor_lost(iso9660_root_lost(b)); }
std::vector<uint8_t> as_laid(std::vector<uint8_t> b) { return b; }

// Test that an ISO image proves the files either of its trees names: a UDF
// bridge whose ISO 9660 directories are overwritten still proves its
// picture through its UDF file entries, and the reverse; with both trees
// gone (or the only one, in an image without UDF) the volume size only
// claims the picture, which is then carved as well, byte-exact. The image
// comes back whole each time.
TEST(HeldHeaderTest, AnIsoImageProvesWhatEitherTreeNames) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    const char* container;
    std::vector<uint8_t> (*damage)(std::vector<uint8_t>);
    bool listed;
  } rows[] = {
      {"UDF bridge as written", "genisoimage_udf_jpeg.iso", as_laid, false},
      {"UDF bridge, ISO 9660 directories lost", "genisoimage_udf_jpeg.iso", iso9660_root_lost, false},
      {"UDF bridge, UDF anchor lost", "genisoimage_udf_jpeg.iso", udf_anchor_lost, false},
      {"UDF bridge, both trees lost", "genisoimage_udf_jpeg.iso", both_trees_lost, true},
      {"ISO 9660 image, its directories lost", "xorriso_jpeg.iso", iso9660_root_lost, true},
  };
  const std::vector<uint8_t> inner = fixture("im_photo.jpg");
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> file = r.damage(fixture(r.container));
    const std::vector<uint64_t> heads = inner_headers(file, inner, 512);
    ASSERT_FALSE(heads.empty());
    disk_dev_t* disk = mem_disk_new((512 + file.size() + 4095) / 4096 * 4096 + 16 * 4096, 512, "iso");
    mem_disk_write(disk, 512, file.data(), file.size());
    h.blocksize = 512;
    const ContainerScan s = scan_container(&h, disk, 512, heads);
    ASSERT_NE(s.container, nullptr);
    EXPECT_TRUE(h.rebuild(disk, *s.container) == file);
    if (r.listed) {
      ASSERT_NE(s.inner[0], nullptr) << "the claimed picture is not carved on its own";
      EXPECT_TRUE(h.rebuild(disk, *s.inner[0]) == inner);
    } else {
      EXPECT_EQ(s.inner[0], nullptr) << "a picture the image proves is listed again";
    }
    disk->release(disk);
  }
}

// Test that a disk image or package cut short (its first 60%, as when its
// last clusters were overwritten) and followed by a newer picture on the
// next 4 KiB block gives up nothing: the picture comes back byte-exact,
// whether the image's size claims it (carved as well) or not (it ends the
// image), and the image keeps every byte that was laid.
TEST(HeldHeaderTest, ACutImageOrPackageLosesNoNextFile) {
  ScopedLogMute mute;
  const char* const containers[] = {
      "formats/held/xorriso_jpeg.iso.gz",          "formats/held/genisoimage_udf_jpeg.iso.gz",
      "formats/held/qemu_jpeg.cow.gz",             "formats/held/qemu_jpeg.vdi.gz",
      "formats/held/qemu_fixed_jpeg.vdi.gz",       "formats/held/qemu_jpeg.vmdk.gz",
      "formats/held/rpmbuild_stored_jpeg.rpm.gz",  "formats/archives/rpmbuild_files_xz.rpm.gz",
  };
  const std::vector<uint8_t> picture = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  ASSERT_FALSE(picture.empty());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  constexpr uint32_t kCluster = 4096;
  for (const char* c : containers) {
    SCOPED_TRACE(c);
    const std::vector<uint8_t> file = kit_fixture(c);
    ASSERT_FALSE(file.empty());
    const std::vector<uint8_t> laid(file.begin(), file.begin() + static_cast<long>(file.size() * 3 / 5));
    const uint64_t at = kCluster;
    const uint64_t next = (at + laid.size() + kCluster - 1) / kCluster * kCluster;
    disk_dev_t* disk = mem_disk_new((next + picture.size() + 4095) / 4096 * 4096 + 16 * 4096, 512, "cut");
    mem_disk_write(disk, at, laid.data(), laid.size());
    mem_disk_write(disk, next, picture.data(), picture.size());
    h.blocksize = kCluster;
    const ContainerScan s = scan_container(&h, disk, at, {next - at});
    ASSERT_NE(s.container, nullptr) << "the cut image is lost";
    const std::vector<uint8_t> got = h.rebuild(disk, *s.container);
    ASSERT_GE(got.size(), laid.size());
    EXPECT_TRUE(std::equal(laid.begin(), laid.end(), got.begin()));
    ASSERT_NE(s.inner[0], nullptr) << "the picture is lost";
    EXPECT_TRUE(s.inner[0]->kept);
    EXPECT_TRUE(h.rebuild(disk, *s.inner[0]) == picture);
    disk->release(disk);
  }
}

// Test that a container cut short (as when its last clusters were written
// over), with a newer JPEG on the next 4 KiB cluster and a reused card's
// old data after that, keeps its own content: every non-zero byte of the
// part that was laid lies in a listed file, the container's own listing
// runs over the whole of that part (past the member, stream or preview its
// structure places), and the JPEG comes back on its own, byte-exact. The
// containers: a `zip -0` archive whose stored PNG's data starts on a
// sector, a compound document gsf wrote (its JPEG stream right after the
// header, a 120 000-byte stream, a PNG stream; every table at its end, lost
// with the cut), and a DNG whose preview starts on a 4 KiB boundary.
TEST(HeldHeaderTest, ACutContainerKeepsItsOwnContent) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    const char* file;
    uint32_t percent;  // of the container laid
  } rows[] = {
      {"zip -0 archive, stored PNG at 1024", "formats/info_zip_stored_png_at_1024.zip.gz", 60},
      {"gsf compound document", "formats/gsf_jpeg_stream_png.ole.gz", 60},
      {"DNG, preview at 16384", "formats/adobe_preview_exif_4096.dng.gz", 75},
  };
  const std::vector<uint8_t> photo = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  ASSERT_FALSE(photo.empty());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  constexpr uint64_t kCluster = 4096;
  for (const auto& r : rows) {
    const std::vector<uint8_t> file = kit_fixture(r.file);
    ASSERT_FALSE(file.empty()) << r.file;
    const std::vector<uint8_t> laid(file.begin(), file.begin() + static_cast<long>(file.size() * r.percent / 100));
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + ", block size " + std::to_string(bs));
      const uint64_t at = kCluster;
      const uint64_t photo_at = (at + laid.size() + kCluster - 1) / kCluster * kCluster;
      const uint64_t old_at = (photo_at + photo.size() + kCluster - 1) / kCluster * kCluster;
      const std::vector<uint8_t> old = kit_random_bytes(file.size(), 4711);
      disk_dev_t* disk = mem_disk_new(old_at + old.size() + 4 * kCluster, 512, "cut");
      mem_disk_write(disk, at, laid.data(), laid.size());
      mem_disk_write(disk, photo_at, photo.data(), photo.size());
      mem_disk_write(disk, old_at, old.data(), old.size());
      h.blocksize = bs;
      const ContainerScan s = scan_container(&h, disk, at, {photo_at - at});
      ASSERT_NE(s.container, nullptr) << "the cut container is lost";
      EXPECT_GE(s.container->size, laid.size()) << "the container ended inside its own content";
      // Every byte of the laid part that some listed file gives back.
      std::vector<uint8_t> listed(laid.size(), 0);
      for (const auto& entry : h.sink.files) {
        const found_record_t& f = entry.second;
        if (f.dropped || f.blocks.empty()) continue;
        uint64_t left = f.size;
        for (const auto& b : f.blocks) {
          const uint64_t n = std::min<uint64_t>(left, b.second);
          for (uint64_t i = 0; i < n; i++) {
            if (b.first + i >= at && b.first + i - at < laid.size()) listed[b.first + i - at] = 1;
          }
          left -= n;
        }
      }
      uint64_t lost = 0;
      for (size_t i = 0; i < laid.size(); i++) lost += laid[i] != 0 && listed[i] == 0;
      EXPECT_EQ(lost, 0u) << "non-zero bytes of the cut container in no listed file";
      ASSERT_NE(s.inner[0], nullptr) << "the JPEG is lost";
      EXPECT_TRUE(s.inner[0]->kept);
      EXPECT_TRUE(h.rebuild(disk, *s.inner[0]) == photo);
      disk->release(disk);
    }
  }
}

// Test that a program whose export table names the NE image at the start of
// its data section (Wine's 16-bit modules) comes back byte-exact with
// nothing listed for that image, found while the program is carved.
TEST(HeldHeaderTest, AProgramsExportTableProvesTheImageItNames) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = kit_fixture("formats/programs/wine_ole2prox_ne_inside.dll.gz");
  ASSERT_GT(file.size(), 8192u + 64);
  ASSERT_EQ(file[8192], 'M');
  ASSERT_EQ(file[8193], 'Z');
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE("block size " + std::to_string(bs));
    disk_dev_t* disk = mem_disk_new((bs + file.size() + 4095) / 4096 * 4096 + 16 * 4096, 512, "exports");
    mem_disk_write(disk, bs, file.data(), file.size());
    h.blocksize = bs;
    const ContainerScan s = scan_container(&h, disk, bs, {8192});
    ASSERT_NE(s.container, nullptr);
    EXPECT_TRUE(s.container->kept);
    EXPECT_TRUE(h.rebuild(disk, *s.container) == file);
    EXPECT_EQ(s.inner[0], nullptr) << "the NE image the program exports is listed on its own";
    disk->release(disk);
  }
}

// Test the case of a program cut short and another program written over
// the rest of what its header declares, on the next block: both come back,
// the second byte-exact and the first with every byte laid. An ELF program
// ends where the second starts (its tables, where its header puts them,
// read as the second's bytes); a PE program's section table only claims
// the second's header, so it goes on over it and the second is carved as
// well.
TEST(HeldHeaderTest, AProgramInsideAnotherProgramsDeclaredEnd) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    const char* first;
    const char* second;
  } rows[] = {
      {"ELF program over an ELF program's tail", "formats/held/gcc_xz_rodata.elf.gz",
       "formats/programs/gcc_exec.elf.gz"},
      {"PE library over a PE library's tail", "formats/programs/wine_ole2prox_ne_inside.dll.gz",
       "formats/programs/mingw64_plain.exe.gz"},
      {"PE program with sections on 4 KiB over a PE program's tail", "formats/programs/mingw64_align4096.exe.gz",
       "formats/programs/mingw32_version.exe.gz"},
  };
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<uint8_t> first = kit_fixture(r.first);
    const std::vector<uint8_t> second = kit_fixture(r.second);
    ASSERT_GT(first.size(), 16384u);
    ASSERT_FALSE(second.empty());
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      // The first program's first 60%, whole blocks; the second right after,
      // well inside the end the first one's header declares.
      const std::vector<uint8_t> laid(first.begin(), first.begin() + static_cast<long>(first.size() * 3 / 5 / bs * bs));
      const uint64_t at = bs;
      const uint64_t second_at = at + laid.size();
      disk_dev_t* disk = mem_disk_new((second_at + second.size() + 4095) / 4096 * 4096 + 16 * 4096, 512, "programs");
      mem_disk_write(disk, at, laid.data(), laid.size());
      mem_disk_write(disk, second_at, second.data(), second.size());
      h.blocksize = bs;
      const ContainerScan s = scan_container(&h, disk, at, {laid.size()});
      ASSERT_NE(s.container, nullptr) << "the first program is lost";
      const std::vector<uint8_t> got = h.rebuild(disk, *s.container);
      ASSERT_GE(got.size(), laid.size());
      EXPECT_TRUE(std::equal(laid.begin(), laid.end(), got.begin()));
      ASSERT_NE(s.inner[0], nullptr) << "the second program is lost";
      EXPECT_TRUE(s.inner[0]->kept);
      EXPECT_TRUE(h.rebuild(disk, *s.inner[0]) == second);
      disk->release(disk);
    }
  }
}

}  // namespace

namespace {

// The offsets in v where a JPEG picture starts.
std::vector<uint64_t> jpeg_starts(const std::vector<uint8_t>& v) {
  std::vector<uint64_t> at;
  for (size_t i = 0; i + 3 <= v.size(); i++)
    if (v[i] == 0xFF && v[i + 1] == 0xD8 && v[i + 2] == 0xFF) at.push_back(i);
  return at;
}

// Test the motion-JPEG controls: ffmpeg's QuickTime movie ("moov" after
// "mdat", as ffmpeg writes it) and AVI, each with a frame on a 4096-byte
// boundary, scanned with a cjpeg picture on the cluster after them: the
// video and the picture come back exact and no frame is listed as a photo
// (the movie's sample tables, read once it is complete, and the AVI's chunk
// walk prove the frame). Cut before its "moov", the movie proves nothing:
// the frame it claimed is carved as well. Cut right after the frame, the
// AVI still proves it, its walk having reached the frame's chunk (and its
// RIFF size claims the picture after it, which is carved as well).
TEST(HeldHeaderTest, AMotionJpegVideoListsNoFrame) {
  ScopedLogMute mute;
  const std::vector<uint8_t> mov = kit_fixture("formats/ffmpeg_mjpeg_frame_at_4096.mov.gz");
  const std::vector<uint8_t> avi = kit_fixture("formats/ffmpeg_mjpeg_frame_at_4096.avi.gz");
  const std::vector<uint8_t> photo = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  ASSERT_FALSE(mov.empty() || avi.empty() || photo.empty());
  const auto aligned = [](const std::vector<uint8_t>& v) {
    for (uint64_t at : jpeg_starts(v))
      if (at % 4096 == 0) return at;
    return uint64_t{0};
  };
  const uint64_t mov_frame = aligned(mov), avi_frame = aligned(avi);
  ASSERT_NE(mov_frame, 0u);
  ASSERT_NE(avi_frame, 0u);
  // The movie's media data, without its "moov".
  uint64_t moov = 0;
  for (uint64_t at = 0; at + 8 <= mov.size();) {
    const uint64_t size = (uint64_t{mov[at]} << 24) | (uint64_t{mov[at + 1]} << 16) | (uint64_t{mov[at + 2]} << 8) |
                          mov[at + 3];
    if (memcmp(&mov[at + 4], "moov", 4) == 0) moov = at;
    if (size < 8) break;
    at += size;
  }
  ASSERT_GT(moov, mov_frame);
  const struct {
    const char* name;
    std::vector<uint8_t> video;
    uint64_t frame;
    bool frame_listed;
    bool exact;  // the video comes back with its own bytes only
  } rows[] = {
      {"ffmpeg motion-JPEG movie", mov, mov_frame, false, true},
      {"ffmpeg motion-JPEG AVI", avi, avi_frame, false, true},
      {"the movie cut before its moov", std::vector<uint8_t>(mov.begin(), mov.begin() + moov), mov_frame, true,
       false},
      {"the AVI cut after the frame", std::vector<uint8_t>(avi.begin(), avi.begin() + avi_frame + 4096), avi_frame,
       false, false},
  };
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const auto& r : rows) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + ", block size " + std::to_string(bs));
      const uint64_t at = 4096;
      const uint64_t photo_at = (at + r.video.size() + 4095) / 4096 * 4096;
      disk_dev_t* disk = mem_disk_new(photo_at + photo.size() + 16 * 4096, 512, "mjpeg");
      mem_disk_write(disk, at, r.video.data(), r.video.size());
      mem_disk_write(disk, photo_at, photo.data(), photo.size());
      h.blocksize = bs;
      h.scan(disk);
      const found_record_t* video = nullptr;
      const found_record_t* next = nullptr;
      const found_record_t* frame = nullptr;
      size_t others = 0;
      for (const auto& entry : h.sink.files) {
        const found_record_t& f = entry.second;
        if (f.blocks.empty() || f.dropped) continue;
        const uint64_t start = f.blocks[0].first;
        if (start == at) video = &f;
        else if (start == photo_at) next = &f;
        else if (start == at + r.frame) frame = &f;
        else others++;
      }
      ASSERT_NE(video, nullptr);
      const std::vector<uint8_t> got = h.rebuild(disk, *video);
      ASSERT_GE(got.size(), r.video.size());
      EXPECT_TRUE(std::equal(r.video.begin(), r.video.end(), got.begin()));
      if (r.exact) {
        EXPECT_TRUE(video->kept);
        EXPECT_EQ(got.size(), r.video.size());
      }
      ASSERT_NE(next, nullptr) << "the picture after the video is lost";
      EXPECT_TRUE(next->kept);
      EXPECT_TRUE(h.rebuild(disk, *next) == photo);
      EXPECT_EQ(frame != nullptr, r.frame_listed);
      EXPECT_EQ(others, 0u);
      disk->release(disk);
    }
  }
}

struct StaleCase {
  const char* name;
  const char* head;  // fixture: the first cluster(s) of a file whose header declares far more
};

// Test that what is left of a deleted file on a reused card, its first
// cluster, whose header still declares the old size, hides none of the
// newer files written over the rest of it: a cjpeg JPEG, a PNG and a zip,
// each in the next cluster, come back whole and byte-exact.
TEST(HeldHeaderTest, AStaleHeaderHidesNoNewerFile) {
  ScopedLogMute mute;
  const StaleCase cases[] = {
      {"GNU tar member of 25 MB", "gnutar_head.tar"},
      {"ustar member of 25 MB", "ustar_head.tar"},
      {"pax member of 25 MB", "pax_head.tar"},
      {"ar member of 25 MB", "ar_head.a"},
      {"Debian package data member of 25 MB", "dpkg_head.deb"},
      {"wave file of 25 MB", "sox_head.wav"},
      {"WebP picture of 2 MB", "cwebp_head.webp"},
      {"FLAC behind an ID3v2 tag of 2 MB", "mid3v2_flac_head.flac"},
      {"QuickTime movie cut inside its moov", "ffmpeg_faststart_head.mov"},
      {"QuickTime movie cut inside its 25 MB mdat", "ffmpeg_mdat_head.mov"},
      {"motion-JPEG AVI of 50 MB", "ffmpeg_mjpeg_head.avi"},
      {"Matroska video whose Segment declares 25 MB", "ffmpeg_head.mkv"},
      {"MP3 behind an ID3v2 tag with a 2 MB cover", "mid3v2_cover_head.mp3"},
      {"FLAC with a 2 MB PICTURE block", "metaflac_picture_head.flac"},
      {"Word 97 document of 3 MB", "soffice_head.doc"},
      {"ISO 9660 image of 25 MB", "xorriso_head.iso"},
      {"zip -0 member of 25 MB", "zip_head.zip"},
      {"cabinet of 25 MB", "gcab_head.cab"},
      {"PAR2 recovery volume of 1 MB slices", "par2_head.par2"},
      {"tar cut at a member boundary", "gnutar_cut_at_member.tar"},
      {"JPEG whose Exif segment runs on for 56 KB", "exiftool_head.jpg"},
      {"TIFF of 4 MB with its directory last", "im_head.tif"},
      {"PNG of 32 KiB chunks", "im_head.png"},
      {"Photoshop document with a 2 MB layer section", "im_head.psd"},
      {"icon with a 390 KB picture", "im_head.ico"},
      {"PDF with a 2 MB picture stream", "gs_head.pdf"},
  };
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> newer = {
      {"jpeg", kit_fixture("formats/cjpeg_baseline.jpg.gz")},
      {"png", kit_fixture("formats/im_palette.png.gz")},
      {"zip", kit_fixture("formats/info_zip_deflate.zip.gz")},
  };
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  constexpr uint32_t kCluster = 4096;
  for (const StaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> head = kit_fixture(std::string("formats/stale/") + c.head + ".gz");
    ASSERT_FALSE(head.empty());
    std::vector<uint64_t> at;
    uint64_t next = kCluster + (head.size() + kCluster - 1) / kCluster * kCluster;
    for (const auto& f : newer) {
      at.push_back(next);
      next += (f.second.size() + kCluster - 1) / kCluster * kCluster;
    }
    disk_dev_t* disk = mem_disk_new(next + 16 * kCluster, 512, "stale");
    mem_disk_write(disk, kCluster, head.data(), head.size());
    for (size_t i = 0; i < newer.size(); i++) mem_disk_write(disk, at[i], newer[i].second.data(), newer[i].second.size());
    h.blocksize = kCluster;
    h.scan(disk);
    for (size_t i = 0; i < newer.size(); i++) {
      SCOPED_TRACE(newer[i].first);
      const found_record_t* f = nullptr;
      for (const auto& entry : h.sink.files)
        if (!entry.second.blocks.empty() && !entry.second.dropped && entry.second.blocks[0].first == at[i]) f = &entry.second;
      ASSERT_NE(f, nullptr) << "the newer file is lost";
      EXPECT_TRUE(f->kept);
      EXPECT_TRUE(h.rebuild(disk, *f) == newer[i].second);
    }
    disk->release(disk);
  }
}

}  // namespace

namespace {

// What one scan of a stretch of repeated heads cost, counted.
struct HeadsCost {
  uint64_t listed = 0;    // bytes of every entry, kept and rejected
  uint64_t recorded = 0;  // bytes copied into the work folder
  uint64_t walked = 0;    // steps of the carving loops
};

// Scans `area` bytes of `unit` repeated end to end (a head at every
// sector), with zeros around (a disk of area + kHeadsAround bytes), at
// 512-byte blocks.
// Zeros in front of the stretch and behind it.
constexpr uint64_t kHeadsFront = 32 * 1024;
constexpr uint64_t kHeadsAround = kHeadsFront + 64 * 1024;

HeadsCost scan_heads(ScanHarness* h, const std::vector<uint8_t>& unit, uint64_t area) {
  disk_dev_t* disk = mem_disk_new(area + kHeadsAround, 512, "heads");
  for (uint64_t at = 0; at + unit.size() <= area; at += unit.size())
    mem_disk_write(disk, kHeadsFront + at, unit.data(), unit.size());
  h->blocksize = 512;
  h->sink.bytes_recorded = 0;
  h->scan(disk);
  HeadsCost c;
  for (const auto& e : h->sink.files)
    if (!e.second.dropped) c.listed += e.second.size;
  c.recorded = h->sink.bytes_recorded;
  c.walked = h->ctl.blocks_walked.load();
  disk->release(disk);
  return c;
}

}  // namespace

// Test that a stretch of heads of real files at every sector, each of whose
// header claims far more than the sector (the first sector of a movie, a
// cabinet, a tar, a TIFF, a PDF, a stored zip; the volume descriptor of an
// ISO image at every 2 KiB), costs what its length costs: the bytes listed,
// the bytes copied to the work folder and the blocks walked stay a small
// multiple of the stretch, and four times the stretch costs about four
// times as much, not sixteen. (bench/heads_cost.sh measures 256 KiB to
// 4 MiB.)
namespace {

// One stretch of heads: what is repeated.
struct HeadsRow {
  const char* name;  // the test's name for it
  const char* head;
  size_t from, length;  // the unit repeated: bytes of the head
};

const HeadsRow kHeadsRows[] = {
    {"MovMdatFirst", "formats/stale/ffmpeg_mdat_head.mov.gz", 0, 512},
    {"MovMoovFirst", "formats/stale/ffmpeg_faststart_head.mov.gz", 0, 512},
    {"IsoVolumeDescriptor", "formats/stale/xorriso_head.iso.gz", 0x8000, 2048},
    {"Cabinet", "formats/stale/gcab_head.cab.gz", 0, 512},
    {"GnuTar", "formats/stale/gnutar_head.tar.gz", 0, 512},
    {"Tiff", "formats/stale/im_head.tif.gz", 0, 512},
    {"Pdf", "formats/stale/gs_head.pdf.gz", 0, 512},
    {"StoredZip", "formats/stale/zip_head.zip.gz", 0, 512},
};

void PrintTo(const HeadsRow& r, std::ostream* os) { *os << r.head; }

class HeadsAtEverySector : public ::testing::TestWithParam<HeadsRow> {};

}  // namespace

TEST_P(HeadsAtEverySector, CostLinearWork) {
  ScopedLogMute mute;
  const HeadsRow& r = GetParam();
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  const std::vector<uint8_t> head = kit_fixture(r.head);
  ASSERT_GE(head.size(), r.from + r.length);
  const std::vector<uint8_t> unit(head.begin() + static_cast<long>(r.from),
                                  head.begin() + static_cast<long>(r.from + r.length));
  const HeadsCost small = scan_heads(&h, unit, 256 * 1024);
  const HeadsCost large = scan_heads(&h, unit, 1024 * 1024);
  const uint64_t card = kHeadsAround + 1024 * 1024;  // the disk of the larger stretch
  const struct {
    const char* what;
    uint64_t small, large, limit, slack;  // limit: the larger one's; slack: what no stretch length explains
  } costs[] = {
      {"bytes listed", small.listed, large.listed, 2 * card, 64 * 1024},
      {"bytes copied to the work folder", small.recorded, large.recorded, 4 * card, 64 * 1024},
      {"blocks walked", small.walked, large.walked, 4 * card / 512, 128},
  };
  for (const auto& c : costs) {
    SCOPED_TRACE(c.what);
    EXPECT_LE(c.large, c.limit) << "256 KiB: " << c.small << ", 1 MiB: " << c.large;
    EXPECT_LE(c.large, 4 * c.small + c.slack) << "256 KiB: " << c.small << ", 1 MiB: " << c.large;
  }
}

INSTANTIATE_TEST_SUITE_P(Heads, HeadsAtEverySector, ::testing::ValuesIn(kHeadsRows),
                         [](const ::testing::TestParamInfo<HeadsRow>& info) { return std::string(info.param.name); });

// Test a reused card in small: the first cluster of a longer WAV, tar,
// QuickTime movie (mdat first and moov first), ISO image, stored zip and
// cabinet, each still declaring the whole old file, in front of newer real
// files written over the rest of it, every head inside the claims of the
// heads before it. Every newer file comes back byte-exact, and what the
// scan lists stays under twice the card.
TEST(HeldHeaderTest, AReusedCardListsEveryNewerFileAndLessThanTwiceTheCard) {
  ScopedLogMute mute;
  const char* const heads[] = {
      "formats/stale/sox_head.wav.gz",       "formats/stale/gnutar_head.tar.gz",
      "formats/stale/ffmpeg_mdat_head.mov.gz", "formats/stale/xorriso_head.iso.gz",
      "formats/stale/zip_head.zip.gz",       "formats/stale/gcab_head.cab.gz",
      "formats/stale/ffmpeg_faststart_head.mov.gz",
  };
  const char* const newer[] = {
      "formats/cjpeg_baseline.jpg.gz", "formats/ffmpeg.flac.gz",          "formats/cjpeg_progressive.jpg.gz",
      "formats/gs_pdfwrite.pdf.gz",    "formats/info_zip_deflate.zip.gz", "formats/tiffcp_be_8pages.tif.gz",
      "formats/ffmpeg_vorbis.ogg.gz",  "formats/lame_cbr128_id3v2.mp3.gz", "formats/archives/p7zip_lzma2.7z.gz",
      "formats/lo_doc.odt.gz",         "formats/im_layered.psd.gz",       "formats/ffmpeg_wmv2_wmav2.wmv.gz",
      "formats/lo_doc.docx.gz",        "formats/lo_sheet.xlsx.gz",
  };
  constexpr uint64_t kCluster = 4096;
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> laid;
  std::vector<size_t> newer_at;  // indexes into laid
  uint64_t at = kCluster;
  size_t n = 0;
  for (const char* head : heads) {
    std::vector<uint8_t> bytes = kit_fixture(head);
    ASSERT_FALSE(bytes.empty()) << head;
    laid.push_back({at, bytes});
    at += (bytes.size() + kCluster - 1) / kCluster * kCluster;
    for (int k = 0; k < 2; k++, n++) {
      std::vector<uint8_t> f = kit_fixture(newer[n % (sizeof(newer) / sizeof(newer[0]))]);
      ASSERT_FALSE(f.empty());
      newer_at.push_back(laid.size());
      laid.push_back({at, f});
      at += (f.size() + kCluster - 1) / kCluster * kCluster;
    }
  }
  const uint64_t size = at + 4 * kCluster;
  disk_dev_t* disk = mem_disk_new(size, 512, "reused");
  for (const auto& f : laid) mem_disk_write(disk, f.first, f.second.data(), f.second.size());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  h.blocksize = kCluster;
  h.scan(disk);
  uint64_t listed = 0;
  for (const auto& e : h.sink.files)
    if (!e.second.dropped) listed += e.second.size;
  for (size_t i : newer_at) {
    SCOPED_TRACE("newer file at " + std::to_string(laid[i].first));
    const found_record_t* f = nullptr;
    for (const auto& e : h.sink.files)
      if (!e.second.dropped && !e.second.blocks.empty() && e.second.blocks[0].first == laid[i].first &&
          e.second.kept)
        f = &e.second;
    ASSERT_NE(f, nullptr) << "the newer file is lost";
    EXPECT_TRUE(h.rebuild(disk, *f) == laid[i].second);
  }
  EXPECT_LT(listed, 2 * size) << "listed " << listed << " bytes of a card of " << size;
  disk->release(disk);
}
