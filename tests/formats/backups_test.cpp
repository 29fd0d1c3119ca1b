// Backups, key stores and encrypted containers: OpenPGP files made by
// gnupg and a key store made by keytool, and AxCrypt, Bacula, MTF,
// eCryptfs and KeePass files built from their published layouts, carve as
// their formats allow; crafted headers pin the checks, the packet walk and
// the sizes that must be refused or cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> backup_list() {
  return kit_enable_list({&format_tif, &format_axx, &format_bac, &format_bkf, &format_ecryptfs, &format_fbf,
                          &format_gpg, &format_jks, &format_kdb, &format_kdbx, &format_key});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/programs/" + name); }

header_check_fn check_of(const format_descriptor_t* d, size_t i = 0) { return kit_signatures_of(d).at(i).check; }

int check_header(header_check_fn check, const std::vector<uint8_t>& bytes, file_recovery* next,
                 uint32_t blocksize = 512) {
  *next = kit_blank_record(blocksize);
  return kit_header_check(check, bytes, blocksize, next);
}

enum trailer_t { TRAILER_ZEROS, TRAILER_HEADER };

// Carves file at block sizes 512, 4096 and 65536 from blocks 0 and 1,
// followed by zeros or by another file's header on the next block. exact:
// the kept file is the file itself; otherwise (an open end) it is every
// block up to the next header, or to the image's end after zeros.
std::vector<std::string> carve_cases(const std::vector<uint8_t>& file, const std::string& ext, bool exact) {
  std::vector<std::string> failures;
  const std::vector<format_enable_t> list = backup_list();
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    for (uint32_t start_block : {0u, 1u}) {
      for (trailer_t trailer : {TRAILER_ZEROS, TRAILER_HEADER}) {
        const uint64_t start = static_cast<uint64_t>(start_block) * bs;
        std::vector<uint8_t> image = kit_random_bytes(static_cast<size_t>(start), 5 + start_block);
        image.insert(image.end(), file.begin(), file.end());
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        const uint64_t padded_end = image.size();
        if (trailer == TRAILER_HEADER) {
          const std::vector<uint8_t> t = kit_tiff_header();
          image.insert(image.end(), t.begin(), t.end());
        }
        image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
        const uint64_t want =
            exact ? file.size() : (trailer == TRAILER_HEADER ? padded_end : image.size()) - start;
        const kit_carve_t c = kit_carve(list.data(), image, start, bs);
        const std::string where = "block size " + std::to_string(bs) + ", start block " + std::to_string(start_block) +
                                  (trailer == TRAILER_HEADER ? ", next header: " : ", zeros: ");
        if (!c.recognised) {
          failures.push_back(where + "not recognised");
        } else if (c.ext != ext) {
          failures.push_back(where + "extension " + c.ext);
        } else if (c.final_size != want) {
          failures.push_back(where + "size " + std::to_string(c.final_size) + ", expected " + std::to_string(want));
        } else if (c.bytes.size() < file.size() || !std::equal(file.begin(), file.end(), c.bytes.begin())) {
          failures.push_back(where + "bytes differ");
        }
      }
    }
  }
  return failures;
}

// ---- Real and built files ----

enum driver_t { EVERYWHERE, EXACT, OPEN_END };

struct FileCase {
  const char* file;
  const char* ext;
  driver_t driver;
};

const FileCase kFiles[] = {
    {"keytool_two_keys.jks.gz", "jks", EVERYWHERE},
    {"layout_axcrypt.axx.gz", "axx", EXACT},
    {"layout_volume.bac.gz", "bac", EVERYWHERE},
    {"layout_ntbackup.bkf.gz", "bkf", EXACT},
    // OpenPGP packets run to the first byte that is not a packet tag.
    {"gpg_pubkey.gpg.gz", "gpg", EXACT},
    {"gpg_pubkey_msg.gpg.gz", "gpg", EXACT},
    {"gpg_symmetric.gpg.gz", "gpg", EXACT},
    // A protected-data packet with a two-byte new-format length.
    {"gpg_symmetric_708.gpg.gz", "gpg", EXACT},
    // Key exports: a secret key with its subkey, a public key with two
    // user IDs.
    {"gpg_secret_export.gpg.gz", "gpg", EXACT},
    {"gpg_pubkey_two_uids.gpg.gz", "gpg", EXACT},
    // gpg's default keys since 2.3: Ed25519 with a Curve25519 subkey.
    {"gpg_ed25519_secret_export.gpg.gz", "gpg", EXACT},
    {"gpg_ed25519_pubkey.gpg.gz", "gpg", EXACT},
    // Keys in the other orders RFC 4880 11.1 allows: signatures between
    // the primary key and its first user ID (Debian's archive key, five
    // direct-key signatures; a key revoked by gpg, a revocation), and keys
    // with no subkey (Debian's stable release key, one made by gpg).
    {"debian_archive_automatic.gpg.gz", "gpg", EXACT},
    {"gpg_revoked_pubkey.gpg.gz", "gpg", EXACT},
    {"debian_archive_stable.gpg.gz", "gpg", EXACT},
    {"gpg_nosubkey_pubkey.gpg.gz", "gpg", EXACT},
    {"layout_10000.eCryptfs.gz", "eCryptfs", OPEN_END},
    {"layout_keepass1.kdb.gz", "kdb", OPEN_END},
    {"layout_keepass2.kdbx.gz", "kdbx", OPEN_END},
};

class BackupFixtureCarve : public ::testing::TestWithParam<FileCase> {};

// Test that each file carves as its format allows at every block size: to
// its exact size where the structure tells it, else up to the next header.
TEST_P(BackupFixtureCarve, Carves) {
  ScopedLogMute mute;
  const FileCase& c = GetParam();
  const std::vector<format_enable_t> list = backup_list();
  const std::vector<uint8_t> file = fixture(c.file);
  ASSERT_FALSE(file.empty());
  const std::vector<std::string> failures =
      c.driver == EVERYWHERE ? kit_carve_everywhere(list.data(), file, c.ext, kit_tiff_header())
                             : carve_cases(file, c.ext, c.driver == EXACT);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

std::string FileCaseName(const ::testing::TestParamInfo<FileCase>& info) {
  std::string n;
  for (const char* p = info.param.file; *p != 0 && *p != '.'; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Files, BackupFixtureCarve, ::testing::ValuesIn(kFiles), FileCaseName);

// Test that an armoured OpenPGP file (text) is not taken for a binary one.
TEST(BackupFixtureTest, ArmouredOpenPgpIsNotBinary) {
  const std::vector<uint8_t> file = fixture("gpg_armoured.asc.gz");
  ASSERT_FALSE(file.empty());
  for (const kit_signature_t& s : kit_signatures_of(&format_gpg)) {
    file_recovery next;
    if (s.magic.size() <= file.size() && std::equal(s.magic.begin(), s.magic.end(), file.begin())) {
      EXPECT_EQ(check_header(s.check, file, &next), 0);
    }
  }
}

// Test that an OpenPGP message followed by bytes that are no packet keeps
// the message whole, and one cut inside its last packet is dropped.
TEST(BackupFixtureTest, OpenPgpTrailersAndTruncation) {
  ScopedLogMute mute;
  const std::vector<uint8_t> msg = fixture("gpg_pubkey_msg.gpg.gz");
  ASSERT_FALSE(msg.empty());
  file_recovery fr;
  ASSERT_NE(check_header(check_of(&format_gpg), msg, &fr), 0);
  EXPECT_STREQ(fr.ext, "gpg");
  EXPECT_EQ(kit_final_size(fr, msg), msg.size());
  // A packet tag with a body that fails its test right after the message.
  std::vector<uint8_t> bad_tail = msg;
  bad_tail.insert(bad_tail.end(), {0x8C, 0x0D, 0x07, 0x09, 0x03});
  bad_tail.resize(bad_tail.size() + 200, 0x55);
  EXPECT_EQ(kit_final_size(fr, bad_tail), msg.size());
  // A packet running past the carved bytes right after the message.
  std::vector<uint8_t> long_tail = msg;
  long_tail.insert(long_tail.end(), {0xB4, 0x7F, 0xFF});
  long_tail.resize(long_tail.size() + 100, 0x41);
  EXPECT_EQ(kit_final_size(fr, long_tail), msg.size());
  // Cut inside the encrypted data: only one whole packet is left.
  const std::vector<uint8_t> cut(msg.begin(), msg.end() - 10);
  EXPECT_EQ(kit_final_size(fr, cut), 0u);
}

// Test that a Synology key file (32 bytes) carves exactly everywhere and a
// SymBackup file runs to the next header.
TEST(BackupFixtureTest, KeyAndSymBackupFiles) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = backup_list();
  const char* text = "323382b3c4f1c6d2";
  std::vector<uint8_t> key(text, text + 16);
  const std::vector<uint8_t> rest = kit_random_bytes(16, 3);
  key.insert(key.end(), rest.begin(), rest.end());
  for (const std::string& f : kit_carve_everywhere(list.data(), key, "key", kit_tiff_header())) ADD_FAILURE() << f;
  std::vector<uint8_t> fbf = {'S', 'y', 'm', 'B', 'a', 'k', 'U', 'p', ' ', ' ', '1', '.', '0', 0x0A, 0x1A, 0x01};
  const std::vector<uint8_t> body = kit_random_bytes(5000, 4);
  fbf.insert(fbf.end(), body.begin(), body.end());
  for (const std::string& f : carve_cases(fbf, "fbf", false)) ADD_FAILURE() << f;
}

// ---- Crafted headers ----

// An old-format OpenPGP packet with a one- or two-byte length.
std::vector<uint8_t> pgp_packet(uint8_t tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> p;
  if (body.size() < 256) {
    p = {static_cast<uint8_t>(0x80 | (tag << 2)), static_cast<uint8_t>(body.size())};
  } else {
    p = {static_cast<uint8_t>(0x81 | (tag << 2))};
    append_be16(p, static_cast<uint16_t>(body.size()));
  }
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

// A public-key session key: version 3, key id, algorithm, MPIs of the
// given bit counts.
std::vector<uint8_t> pkesk_body(uint8_t algorithm, std::vector<uint16_t> mpis) {
  std::vector<uint8_t> b = {3, 1, 2, 3, 4, 5, 6, 7, 8, algorithm};
  for (uint16_t bits : mpis) {
    append_be16(b, bits);
    b.resize(b.size() + (bits + 7) / 8, 0x5A);
  }
  return b;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct HeaderCase {
  const char* name;
  const format_descriptor_t* format;
  std::vector<uint8_t> bytes;
  bool accepted;
  const char* ext;
  uint64_t min_size;
  uint64_t expected_size;
};

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> t;
  const std::vector<uint8_t> sed = pgp_packet(9, std::vector<uint8_t>(300, 0x33));
  const std::vector<uint8_t> elgamal = pgp_packet(1, pkesk_body(16, {1024, 1024}));
  t.push_back({"ElGamal session key then encrypted data", &format_gpg, cat({elgamal, sed}), true, "gpg", 0, 0});
  t.push_back({"RSA session key alone", &format_gpg, cat({pgp_packet(1, pkesk_body(1, {2048}))}), false, "", 0, 0});
  {
    // Old format with a two-byte length, as the 0x85 signature has it.
    std::vector<uint8_t> rsa = pgp_packet(1, pkesk_body(1, {2048}));
    t.push_back({"RSA session key then encrypted data", &format_gpg, cat({rsa, sed}), true, "gpg", 0, 0});
  }
  t.push_back({"ElGamal session key with an empty second MPI", &format_gpg,
               cat({pgp_packet(1, pkesk_body(16, {2048, 0})), sed}), false, "", 0, 0});
  t.push_back({"session key of unknown algorithm", &format_gpg, cat({pgp_packet(1, pkesk_body(5, {2048})), sed}),
               false, "", 0, 0});
  t.push_back({"MPI of more than 0x4000 bits", &format_gpg, cat({pgp_packet(1, pkesk_body(1, {0x4001})), sed}),
               false, "", 0, 0});
  {
    const std::vector<uint8_t> skesk = pgp_packet(3, {4, 9, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF});
    std::vector<uint8_t> seipd = {0xD2, 100, 1};  // new format, tag 18
    seipd.resize(seipd.size() + 99, 0x77);
    t.push_back({"symmetric session key then protected data", &format_gpg, cat({skesk, seipd}), true, "gpg", 0, 0});
    const std::vector<uint8_t> bad_s2k = pgp_packet(3, {4, 9, 2, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF});
    t.push_back({"string-to-key type 2", &format_gpg, cat({bad_s2k, seipd}), false, "", 0, 0});
    std::vector<uint8_t> partial = {0xD2, 0xE5, 1};  // a 32-byte first chunk
    partial.resize(partial.size() + 31, 0x77);
    partial.push_back(40);  // the last chunk
    partial.resize(partial.size() + 40, 0x78);
    t.push_back({"protected data in partial chunks", &format_gpg, cat({skesk, partial}), true, "gpg", 0, 0});
    std::vector<uint8_t> marker = {0xA8, 0x03, 'P', 'G', 'P'};
    t.push_back({"marker then a session key", &format_gpg, cat({marker, skesk}), true, "pgp", 0, 0});
    t.push_back({"marker alone", &format_gpg, marker, false, "", 0, 0});
  }
  {
    // Keys: a version 4 RSA public key, a user ID, version 4 signatures of
    // the given type (RFC 4880 11.1 orders).
    std::vector<uint8_t> key_body = {4, 0x65, 0x43, 0x21, 0x00, 1};
    append_be16(key_body, 1024);
    key_body.resize(key_body.size() + 128, 0xA7);
    const std::vector<uint8_t> key = pgp_packet(6, key_body);
    const std::vector<uint8_t> uid = pgp_packet(13, std::vector<uint8_t>(20, 'u'));
    const auto sig = [](uint8_t type) {
      std::vector<uint8_t> body = {4, type, 1, 8};
      body.resize(80, 0x5C);
      return pgp_packet(2, body);
    };
    t.push_back({"key, revocation, user ID, certification", &format_gpg, cat({key, sig(0x20), uid, sig(0x13)}), true,
                 "gpg", 0, 0});
    t.push_back({"key, two direct-key signatures, user ID, certification, subkey", &format_gpg,
                 cat({key, sig(0x1F), sig(0x1F), uid, sig(0x13), pgp_packet(14, key_body)}), true, "gpg", 0, 0});
    t.push_back({"key, user ID, certification and nothing more", &format_gpg, cat({key, uid, sig(0x13)}), true, "gpg",
                 0, 0});
    t.push_back({"key, user ID, certification, the next key of a ring", &format_gpg,
                 cat({key, uid, sig(0x13), key, uid, sig(0x13)}), true, "gpg", 0, 0});
    // A certification has no place before the first user ID; a user ID
    // needs its signature.
    t.push_back({"key, certification, user ID, certification", &format_gpg, cat({key, sig(0x13), uid, sig(0x13)}),
                 false, "", 0, 0});
    t.push_back({"key and user ID alone", &format_gpg, cat({key, uid}), false, "", 0, 0});
  }
  {
    std::vector<uint8_t> jks = {0xFE, 0xED, 0xFE, 0xED, 0, 0, 0, 2, 0, 0, 0, 1};
    t.push_back({"key store with one entry", &format_jks, jks, true, "jks", 26, 0});
    jks[11] = 0;
    t.push_back({"key store with no entries", &format_jks, jks, false, "", 0, 0});
  }
  {
    std::vector<uint8_t> axx = {0xC0, 0xB9, 0x07, 0x2E, 0x4F, 0x93, 0xF1, 0x46, 0xA0, 0x15, 0x79,
                                0x2C, 0xA1, 0xD9, 0xE8, 0x21, 0x15, 0x00, 0x00, 0x00, 0x02};
    axx.resize(37, 0);
    append_le32(axx, 10);
    t.push_back({"AxCrypt second block of 10 bytes", &format_axx, axx, true, "axx", 47, 0});
    put_le32(axx, 37, 4);
    t.push_back({"AxCrypt second block of 4 bytes", &format_axx, axx, false, "", 0, 0});
  }
  {
    std::vector<uint8_t> bac(24, 0);
    put_be32(bac, 4, 64512);
    memcpy(bac.data() + 12, "BB02", 4);
    t.push_back({"Bacula block of 64512 bytes", &format_bac, bac, true, "bac", 64512, 0});
    put_be32(bac, 4, 23);
    t.push_back({"Bacula block of 23 bytes", &format_bac, bac, false, "", 0, 0});
  }
  {
    std::vector<uint8_t> bkf = {'T', 'A', 'P', 'E'};
    put_le16(bkf, 8, 52);
    bkf.resize(64, 0);
    t.push_back({"TAPE block", &format_bkf, bkf, true, "bkf", 52, 0});
    std::vector<uint8_t> low = bkf;
    put_le16(low, 8, 51);
    t.push_back({"TAPE block with its first event inside the header", &format_bkf, low, false, "", 0, 0});
    std::vector<uint8_t> str = bkf;
    str[0x30] = 3;
    t.push_back({"TAPE block of string type 3", &format_bkf, str, false, "", 0, 0});
    std::vector<uint8_t> addr = bkf;
    addr[0x18] = 1;
    t.push_back({"TAPE block not at logical address 0", &format_bkf, addr, false, "", 0, 0});
    std::vector<uint8_t> ctl = bkf;
    ctl[0x24] = 1;
    t.push_back({"TAPE block with a control block id", &format_bkf, ctl, false, "", 0, 0});
  }
  {
    std::vector<uint8_t> e(16, 0);
    put_be64(e, 0, 23);
    put_be32(e, 8, 0x11111111);
    put_be32(e, 12, 0x11111111 ^ 0x3C81B7F5u);
    t.push_back({"eCryptfs of 23 plain bytes", &format_ecryptfs, e, true, "eCryptfs", 23, 23});
    put_be64(e, 0, 22);
    t.push_back({"eCryptfs of 22 plain bytes", &format_ecryptfs, e, false, "", 0, 0});
    put_be64(e, 0, 5000);
    put_be32(e, 12, 0x11111111);
    t.push_back({"eCryptfs without the marker", &format_ecryptfs, e, false, "", 0, 0});
  }
  t.push_back({"Synology key", &format_key, std::vector<uint8_t>({'3', '2', '3', '3', '8', '2', 'b', '3', 'c', '4', 'f',
                                                                  '1', 'c', '6', 'd', '2'}),
               true, "key", 0, 32});
  t.push_back({"SymBackup", &format_fbf, std::vector<uint8_t>({'S', 'y', 'm', 'B', 'a', 'k', 'U', 'p', ' ', ' ', '1', '.',
                                                               '0', 0x0A, 0x1A, 0x01}),
               true, "fbf", 0, 0});
  t.push_back({"KeePass 1", &format_kdb, std::vector<uint8_t>({0x03, 0xD9, 0xA2, 0x9A, 0x65, 0xFB, 0x4B, 0xB5}), true,
               "kdb", 124, 0});
  t.push_back({"KeePass 2", &format_kdbx, std::vector<uint8_t>({0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5}), true,
               "kdbx", 124, 0});
  return t;
}

// Test every module's header check on crafted headers, through the
// signature that matches the header's first bytes.
TEST(BackupHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    header_check_fn check = nullptr;
    for (const kit_signature_t& s : kit_signatures_of(c.format)) {
      if (c.bytes.size() >= s.offset + s.magic.size() &&
          std::equal(s.magic.begin(), s.magic.end(), c.bytes.begin() + s.offset))
        check = s.check;
    }
    ASSERT_NE(check, nullptr) << "no signature matches";
    file_recovery next;
    const int r = check_header(check, c.bytes, &next);
    EXPECT_EQ(r != 0, c.accepted);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_EQ(next.expected_size, c.expected_size);
  }
}

// ---- Final sizes and block walks ----

// Test the AxCrypt final size: the data block's end, dropped when it
// announces more than was carved or wraps past 2^64.
TEST(BackupFinalSizeTest, AxCryptDataBlock) {
  const std::vector<uint8_t> file = fixture("layout_axcrypt.axx.gz");
  ASSERT_FALSE(file.empty());
  file_recovery fr;
  ASSERT_NE(check_header(check_of(&format_axx), file, &fr), 0);
  std::vector<uint8_t> longer = file;
  longer.resize(file.size() + 3000, 0);
  EXPECT_EQ(kit_final_size(fr, longer), file.size());
  const std::vector<uint8_t> cut(file.begin(), file.end() - 1);
  EXPECT_EQ(kit_final_size(fr, cut), 0u);
  // The data length sits 5 bytes into the data block, the last header block.
  const size_t data_len_at = file.size() - (4096 + 48) - 8;
  std::vector<uint8_t> wrap = longer;
  put_le64(wrap, data_len_at, UINT64_MAX - 10);
  EXPECT_EQ(kit_final_size(fr, wrap), 0u);
}

// Test the Bacula block walk: a block whose id is not "BB02" ends the
// volume at that block, at every block size.
TEST(BackupFinalSizeTest, BaculaBadBlockEndsVolume) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = backup_list();
  std::vector<uint8_t> vol = fixture("layout_volume.bac.gz");
  ASSERT_FALSE(vol.empty());
  // The third block starts after blocks of 2048 and 3000 bytes.
  const size_t third = 2048 + 3000;
  memcpy(vol.data() + third + 12, "BB01", 4);
  for (uint32_t bs : {512u, 4096u, 65536u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = vol;
    image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.final_size, third);
  }
}

// Test the eCryptfs final size: below the plain-text size the file is
// dropped; more than 1 MiB over it is cut to 1 MiB over.
TEST(BackupFinalSizeTest, EcryptfsBounds) {
  const std::vector<uint8_t> file = fixture("layout_10000.eCryptfs.gz");
  ASSERT_FALSE(file.empty());
  file_recovery fr;
  ASSERT_NE(check_header(check_of(&format_ecryptfs), file, &fr), 0);
  std::vector<uint8_t> big = file;
  big.resize(10000 + 2 * 1024 * 1024, 0);
  EXPECT_EQ(kit_final_size(fr, big), 10000u + 1024 * 1024);
  EXPECT_EQ(kit_final_size(fr, file), file.size());
  const std::vector<uint8_t> small(file.begin(), file.begin() + 9999);
  EXPECT_EQ(kit_final_size(fr, small), 0u);
}

// Test the MTF final size: the set ends 1024 bytes after its last soft
// file mark; without one the file is dropped.
TEST(BackupFinalSizeTest, BackupSetEndsAfterLastFileMark) {
  const std::vector<uint8_t> file = fixture("layout_ntbackup.bkf.gz");
  ASSERT_FALSE(file.empty());
  file_recovery fr;
  ASSERT_NE(check_header(check_of(&format_bkf), file, &fr), 0);
  std::vector<uint8_t> longer = file;
  longer.resize(file.size() + 5000, 0x11);
  EXPECT_EQ(kit_final_size(fr, longer), file.size());
  const std::vector<uint8_t> head_only(file.begin(), file.begin() + 1024);
  EXPECT_EQ(kit_final_size(fr, head_only), 0u);
}

// Test the key-store walk on a cut store: the carved size stays.
TEST(BackupFinalSizeTest, KeyStoreCutKeepsCarvedSize) {
  const std::vector<uint8_t> file = fixture("keytool_two_keys.jks.gz");
  ASSERT_GT(file.size(), 100u);
  file_recovery fr;
  ASSERT_NE(check_header(check_of(&format_jks), file, &fr), 0);
  const std::vector<uint8_t> cut(file.begin(), file.end() - 30);
  EXPECT_EQ(kit_final_size(fr, cut), cut.size());
}

}  // namespace
