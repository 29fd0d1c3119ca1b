// Text files end to end: every kind of text with a known first line, real
// and written, is copied into FAT images by mkfs.fat and mcopy, one after
// another with binary files between them, carved as a scan does, rebuilt
// from the image and compared byte for byte with the originals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats.h"
#include "tests/support/format_kit.h"
#include "tests/support/posix/fat_e2e.h"

namespace {

struct TextFile {
  const char* fixture;
  const char* ext;    // the extension the kept file must end with
  bool then_binary;   // a binary file follows it; otherwise the next text file
};

// Files without an end of their own (UTF-16 XML, Premiere projects, flat
// OpenDocument) run to the next header, so a text file follows them; the
// UTF-16 one fills its clusters exactly.
const TextFile kFiles[] = {
    {"real/pydoc_json_scanner.html", "html", true},
    {"real/pydoc_textwrap.html.gz", "html", true},
    {"real/groff_gzip_man.xhtml.gz", "html", true},
    {"real/debian_zcat.sh", "sh", true},
    {"real/debian_zmore_crlf.sh", "sh", true},
    {"real/debian_git_i18n.pm", "pm", true},
    {"real/python_mailbox.mbox", "mbox", true},
    {"real/python_mailbox_sender.mbox", "mbox", true},
    {"real/python_calendar.ics", "ics", true},
    {"real/rtf191.rtf", "rtf", true},
    {"real/etree_catalogue.xml", "xml", true},
    {"real/bom_crlf.xml", "xml", true},
    {"real/utf16_4096.xml", "xml", false},
    {"real/plistlib.plist", "plist", true},
    {"real/gpx11_track.gpx", "gpx", true},
    {"real/smil30.smil", "smil", true},
    {"real/svg11_root.svg", "svg", true},
    {"real/svg11_decl.svg", "svg", true},
    {"real/sshkeygen_rsa.key", "key", true},
    {"real/sshkeygen_dsa.dsa", "dsa", true},
    {"real/sshkeygen_rsa.pub", "pub", true},
    {"real/sshkeygen_rfc4716.ppk", "ppk", true},
    {"real/gpg_public.pub", "pub", true},
    {"real/gpg_secret.priv", "priv", true},
    {"rows/other.dc", "dc", true},
    {"rows/other.ers", "ers", true},
    {"rows/other.java", "java", true},
    {"rows/other.stl", "stl", true},
    {"rows/other.vbm", "vbm", true},
    {"rows/other.ttd", "ttd", true},
    {"rows/other.xmp", "xmp", true},
    {"rows/other.snz", "snz", true},
    {"rows/other.win", "win", true},
    {"rows/dialect.gsb", "gsb", true},
    {"rows/dialect.gcs", "gcs", true},
    {"rows/dialect.fst", "fst", true},
    {"rows/dialect.sla", "sla", true},
    {"rows/dialect.fb2", "fb2", true},
    {"rows/dialect.html", "html", true},
    {"rows/dialect.prproj", "prproj", false},
    {"rows/dialect.fods", "fods", false},
};

// The first lines of the table, one file each (extension as the kept file
// shows it: the last part of "sessionstore.js" and "Desktop.ini").
const char* const kRowExts[] = {"sh",  "sh",  "sh",   "sh",   "sh",  "sh",  "adr", "cls", "cue", "cue", "dif",
                                "dp",  "dsa", "emka", "go",   "hdr", "jad", "json", "key", "lyx", "lyx", "ly",
                                "m3u", "mem", "msf",  "sql",  "sql", "sql", "sql", "ppk", "ppk", "priv", "pub",
                                "pts", "pub", "pub",  "qgs",  "ram", "reg", "rpp", "SeeNezSST", "slk", "stp",
                                "url", "vbm", "wpl",  "url",  "js",  "mdl", "ini", "mcf"};
const char* const kRowFileExts[] = {
    "sh",  "sh",  "sh",   "sh",  "sh",  "sh",  "adr", "cls", "cue", "cue", "dif", "dp",  "dsa",
    "emka", "go", "hdr",  "jad", "json", "key", "lyx", "lyx", "ly",  "m3u", "mem", "msf", "sql",
    "sql", "sql", "sql",  "ppk", "ppk", "priv", "pub", "pts", "pub", "pub", "qgs", "ram", "reg",
    "rpp", "SeeNezSST", "slk", "stp", "url", "vbm", "wpl", "url", "sessionstore_js", "mdl", "Desktop_ini", "mcf"};

struct Expected {
  std::string what;
  std::string ext;
};

// The name of the kept file that "kept file i" names, from the listing.
std::string kept_name(const e2e_result_t& r, const std::string& match) {
  const size_t i = std::stoul(match.substr(match.rfind(' ') + 1));
  size_t k = 0;
  for (const std::string& l : r.listed) {
    if (l.size() < 5 || l.compare(l.size() - 5, 5, " kept") != 0) continue;
    if (k++ == i) return l.substr(0, l.find(' '));
  }
  return "";
}

// Test that every kind of text comes back whole under its extension, with
// binary files between them, and that nothing else is kept.
TEST(TextFatTest, EveryKindComesBackWhole) {
  std::vector<e2e_file_t> files;
  std::vector<Expected> expected;
  int n = 0;
  auto add_binary = [&]() {
    e2e_file_t b;
    b.name = "B" + std::to_string(n++) + ".BIN";
    b.bytes = kit_random_bytes(700 + 37 * static_cast<size_t>(n), 500 + static_cast<uint32_t>(n));
    b.bytes[0] = 0;  // binary from its first byte on
    files.push_back(b);
  };
  for (const TextFile& t : kFiles) {
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/text/") + t.fixture, &f.bytes)) << t.fixture;
    f.name = "T" + std::to_string(n++) + ".TXT";
    files.push_back(f);
    expected.push_back({t.fixture, t.ext});
    if (t.then_binary) add_binary();
  }
  for (size_t r = 0; r < sizeof(kRowExts) / sizeof(kRowExts[0]); r++) {
    char name[64];
    snprintf(name, sizeof(name), "rows/row%02zu.%s", r + 1, kRowFileExts[r]);
    e2e_file_t f;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/text/") + name, &f.bytes)) << name;
    f.name = "R" + std::to_string(n++) + ".TXT";
    files.push_back(f);
    expected.push_back({name, kRowExts[r]});
    add_binary();
  }
  const std::vector<format_enable_t> list = kit_enable_list({&format_text_header, &format_snz, &format_win});
  for (uint32_t cluster : {512u, 4096u}) {
    SCOPED_TRACE("cluster " + std::to_string(cluster));
    const e2e_result_t r = e2e_carve_fat(files, cluster, list.data(), 0);
    ASSERT_TRUE(r.ran) << r.error;
    size_t kept = 0;
    for (const std::string& l : r.listed) kept += l.size() >= 5 && l.compare(l.size() - 5, 5, " kept") == 0;
    size_t t = 0;
    for (size_t i = 0; i < files.size(); i++) {
      if (files[i].name[0] == 'B') {
        EXPECT_TRUE(r.matched[i].empty()) << files[i].name << " (binary) was kept";
        continue;
      }
      const Expected& e = expected[t++];
      if (r.matched[i].empty()) {
        ADD_FAILURE() << e.what << " not rebuilt exactly (block size " << r.blocksize << ")";
        continue;
      }
      const std::string name = kept_name(r, r.matched[i]);
      EXPECT_EQ(name.substr(name.rfind('.') + 1), e.ext) << e.what << " kept as " << name;
    }
    EXPECT_EQ(kept, expected.size()) << "kept files other than the text files";
  }
}

}  // namespace
