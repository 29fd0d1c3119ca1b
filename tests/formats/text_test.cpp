// Text files with a known first line: the text byte set, the UTF-8 walk and
// its 8-bit conversion, the block checks that find where text ends, every
// first line of the table and the other headers (with the cases each must
// refuse), the XML classifier, and real text written on this machine
// (pydoc, groff, pandoc and prettier pages, xmllint, minidom, gpsbabel and
// potrace markup, Debian scripts, python's mailbox, keys from ssh-keygen
// and gpg) carved back to its exact length, the markup and scripts at every
// length of their last block around the block boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_txt.h"
#include "formats/file_win.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<format_enable_t> text_list() {
  return kit_enable_list({&format_text_header, &format_snz, &format_win});
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A header that follows a text file on the next block and ends it.
std::vector<uint8_t> next_header() { return bytes_of("#!/bin/sh\necho next file\n"); }

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/text/" + name); }

// The header check of format_text_header, snz or win whose signature
// matches the start of block (the longest match, as the lookup tries it
// first).
header_check_fn check_for(const std::vector<uint8_t>& block) {
  header_check_fn best = nullptr;
  size_t best_len = 0;
  const byte_view v(block.data(), block.size());
  for (const format_descriptor_t* d : {&format_text_header, &format_snz, &format_win}) {
    for (const kit_signature_t& s : kit_signatures_of(d)) {
      if (v.equals(s.offset, s.magic.data(), s.magic.size()) && s.magic.size() >= best_len) {
        best = s.check;
        best_len = s.magic.size();
      }
    }
  }
  return best;
}

// Test that the text byte set holds exactly the listed values.
TEST(TextBytes, SetMatchesTheCodePageList) {
  const std::vector<std::pair<unsigned, unsigned>> ranges = {
      {0x08, 0x0A}, {0x0D, 0x0D}, {0x20, 0x7E}, {0x80, 0x80}, {0x82, 0x8D}, {0x92, 0x99}, {0x9C, 0x9C},
      {0xA0, 0xA3}, {0xA7, 0xA9}, {0xAB, 0xAB}, {0xAE, 0xAE}, {0xB0, 0xB0}, {0xB4, 0xB4}, {0xB7, 0xB7},
      {0xBB, 0xBB}, {0xC0, 0xC0}, {0xC7, 0xC7}, {0xC9, 0xC9}, {0xD6, 0xD7}, {0xD9, 0xD9}, {0xDF, 0xE4},
      {0xE6, 0xEB}, {0xED, 0xEF}, {0xF4, 0xF4}, {0xF6, 0xF6}, {0xF8, 0xFC}};
  for (unsigned c = 0; c < 256; c++) {
    bool in = false;
    for (const auto& r : ranges) in = in || (c >= r.first && c <= r.second);
    EXPECT_EQ(is_text_byte(static_cast<unsigned char>(c)), in ? 1 : 0) << "byte " << c;
  }
}

struct LengthCase {
  const char* name;
  std::string bytes;
  uint32_t count;  // 0: the whole string
  uint32_t expected;
};

// Test where the UTF-8 walk stops.
TEST(TextBytes, ValidLengthStopsAtTheFirstNonTextByte) {
  const LengthCase cases[] = {
      {"plain ASCII", "hello world", 0, 11},
      {"TAB LF CR BS SO SI are text", "a\tb\nc\rd\be\x0e\x0f", 0, 11},
      {"NUL ends", std::string("abc\0def", 7), 0, 3},
      {"ESC ends", "abc\x1b[0m", 0, 3},
      {"DEL ends", "ab\x7f", 0, 2},
      {"FF ends", "ab\xff", 0, 2},
      {"C0 and C1 end", "a\xc1\x81", 0, 1},
      {"F7 ends", "ab\xf7", 0, 2},
      {"accents and euro run on", "caf\xc3\xa9 \xe2\x82\xac 5 \xe2\x80\x9cq\xe2\x80\x9d", 0, 19},
      {"stray continuation byte is one 8-bit byte", "a\x80z", 0, 3},
      {"lead without followers is one byte", "a\xe2zz", 0, 4},
      {"3-byte sequence cut by the count", "ab\xe2\x82", 0, 4},
      {"2-byte sequence cut by the count", "ab\xc3", 0, 3},
      {"count shorter than the string", "abcdef", 4, 4},
      {"F0 lead is one 8-bit byte", "a\xf0" "bc", 0, 4},
  };
  for (const LengthCase& c : cases) {
    const uint32_t count = c.count != 0 ? c.count : static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(text_valid_length(reinterpret_cast<const unsigned char*>(c.bytes.data()), count), c.expected)
        << c.name;
  }
}

struct ConvCase {
  const char* name;
  std::string in;
  uint32_t consumed;
  std::string out;
};

// Test the 8-bit conversion: the table's characters, lowered capitals, and
// the characters that end the walk.
TEST(TextBytes, Utf8To8bitConvertsAndStops) {
  const ConvCase cases[] = {
      {"ASCII lowered", "Opera PREFS", 11, "opera prefs"},
      {"dashes and quotes", "\xe2\x80\x93\xe2\x80\x94\xe2\x80\x99\xe2\x80\x9c\xe2\x80\x9d\xe2\x80\xa6", 18,
       "\x96\x97\x27\x93\x94\x85"},
      {"left single quote (0x91) is not text", "ab\xe2\x80\x98z", 2, "ab"},
      {"euro and trade mark", "\xe2\x82\xac\xe2\x84\xa2", 6, "\x80\x99"},
      {"C2 and C3 letters", "\xc2\xa0\xc2\xa3\xc3\xa9\xc3\xb3", 8, " \xa3\xe9\xa2"},
      {"C5 and C6 and CB rows", "\xc5\x92\xc5\xa0\xc6\x92\xcb\x86\xcb\x9c", 10, "\x8c\x8a\x83\x88\x98"},
      {"z with caron (0x9E) is not text", "ab\xc5\xbez", 2, "ab"},
      {"Y with diaeresis ends", "ab\xc5\xb8z", 2, "ab"},
      {"unknown 3-byte sequence ends", "ab\xe2\x80\x80z", 2, "ab"},
      {"unknown 2-byte sequence ends", "ab\xd0\x90z", 2, "ab"},
      {"NUL ends", std::string("ab\0c", 4), 2, "ab"},
      {"a byte outside the set ends", "ab\x81", 2, "ab"},
      {"sequence past the input is taken as text", "ab\xe2\x82", 4, "ab"},
  };
  for (const ConvCase& c : cases) {
    std::vector<unsigned char> out(c.in.size() + 1, 0xAA);
    const uint32_t n = utf8_to_8bit(out.data(), reinterpret_cast<const unsigned char*>(c.in.data()),
                                    static_cast<uint32_t>(c.in.size()));
    EXPECT_EQ(n, c.consumed) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data())), c.out) << c.name;
  }
}

// The two-block window of a block check: prev then block, each bs bytes.
std::vector<uint8_t> window_of(const std::string& prev, const std::string& block, uint32_t bs) {
  std::vector<uint8_t> w(2 * static_cast<size_t>(bs), 0);
  memcpy(w.data(), prev.data(), prev.size() < bs ? prev.size() : bs);
  memcpy(w.data() + bs, block.data(), block.size() < bs ? block.size() : bs);
  return w;
}

// Test the ten-byte rule of plain text: nine text bytes before a NUL leave
// the end at the previous block, ten end the file after them.
TEST(TextBlockChecks, PlainTextTailRule) {
  const uint32_t bs = 512;
  const std::string full(bs, 'x');
  struct Case {
    size_t tail;
    int result;
    uint64_t expected;
  } cases[] = {{9, BLOCK_COMPLETE, 1024}, {10, BLOCK_COMPLETE, 1024 + 10}, {bs, BLOCK_CONTINUE, 1024 + bs}};
  for (const Case& c : cases) {
    file_recovery fr = kit_blank_record(bs);
    fr.size = 1024;
    fr.expected_size = 1024;
    std::vector<uint8_t> w = window_of(full, std::string(c.tail, 'y'), bs);
    EXPECT_EQ(block_check_txt(w.data(), static_cast<uint32_t>(w.size()), &fr), c.result) << c.tail;
    EXPECT_EQ(fr.expected_size, c.expected) << c.tail;
  }
}

// Test that a short last block keeps its lines that end: a text file's
// last line end (and the line it ends) is the file's, however few bytes
// the last block holds; an unended fragment of fewer than ten bytes still
// counts as stray bytes. The web page check ends the same way.
TEST(TextBlockChecks, ShortTailKeepsItsEndedLines) {
  const uint32_t bs = 512;
  const std::string full(bs, 'x');
  struct Case {
    const char* name;
    std::string tail;
    uint64_t kept;  // bytes of the tail kept
  } cases[] = {
      {"a line end alone", "\n", 1},
      {"CR LF", "\r\n", 2},
      {"a Perl module's last line", "1;\n", 3},
      {"blank lines", "\n\r\n\n", 4},
      {"blanks after the last line end", "}\n  ", 2},
      {"an unended fragment after a line end", "ab\ncd", 3},
      {"an unended fragment", "1;", 0},
      {"blanks alone", "   ", 0},
  };
  for (const Case& c : cases) {
    for (auto check : {block_check_txt, block_check_txt_html}) {
      file_recovery fr = kit_blank_record(bs);
      fr.size = 1024;
      fr.expected_size = 1024;
      std::vector<uint8_t> w = window_of(full, c.tail, bs);
      EXPECT_EQ(check(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_COMPLETE) << c.name;
      EXPECT_EQ(fr.expected_size, 1024 + c.kept) << c.name;
    }
  }
}

// Test that a closing html tag in capitals across the block boundary ends
// the file right after it, and that the search never looks in front of the
// file's first byte (a tag there once gave the whole disk or nothing).
TEST(TextBlockChecks, HtmlEndTag) {
  const uint32_t bs = 512;
  {
    file_recovery fr = kit_blank_record(bs);
    fr.size = 2048;
    std::string prev(bs, 'p');
    prev.replace(bs - 4, 4, "</HT");
    std::vector<uint8_t> w = window_of(prev, std::string("ML>\n\0after", 10), bs);
    EXPECT_EQ(block_check_txt_html(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_COMPLETE);
    EXPECT_EQ(fr.expected_size, 2048u + 3);
  }
  for (uint64_t size : {0u, 3u}) {
    // The bytes in front of the file end with a closing tag.
    file_recovery fr = kit_blank_record(bs);
    fr.size = size;
    std::string prev(bs, 'q');
    prev.replace(bs - 7, 7, "</html>");
    std::string block = "<!DOCTYPE html><p>" + std::string(bs - 18, 'b');
    std::vector<uint8_t> w = window_of(prev, block, bs);
    EXPECT_EQ(block_check_txt_html(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_CONTINUE) << size;
    EXPECT_EQ(fr.expected_size, size + bs) << size;
  }
}

// Test that a closing html tag with more text after it (a string in a
// script, an XSL template's output) does not end the page.
TEST(TextBlockChecks, HtmlInnerEndTagGoesOn) {
  const uint32_t bs = 512;
  file_recovery fr = kit_blank_record(bs);
  fr.size = 1024;
  std::string block = "var s = \"</html>\";\n" + std::string(bs, 'x');
  block.resize(bs);
  std::vector<uint8_t> w = window_of(std::string(bs, 'p'), block, bs);
  EXPECT_EQ(block_check_txt_html(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, 1024u + bs);
}

// Test the byte-order-mark XML check: text to its end, then plain text.
TEST(TextBlockChecks, XmlBomHandsOverToPlainText) {
  const uint32_t bs = 512;
  file_recovery fr = kit_blank_record(bs);
  fr.block_check = block_check_txt_xml_bom;
  std::vector<uint8_t> w = window_of("", "\xef\xbb\xbf<?xml version=\"1.0\"?>" + std::string(bs, 'a'), bs);
  EXPECT_EQ(block_check_txt_xml_bom(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, bs);
  EXPECT_EQ(fr.block_check, block_check_txt);
  file_recovery short_fr = kit_blank_record(bs);
  std::vector<uint8_t> w2 = window_of("", "\xef\xbb\xbf<a/>\n", bs);
  EXPECT_EQ(block_check_txt_xml_bom(w2.data(), static_cast<uint32_t>(w2.size()), &short_fr), BLOCK_COMPLETE);
  EXPECT_EQ(short_fr.expected_size, 8u);  // no ten-byte rule here
}

// Test that a ttd file ends at the first byte that is not a hex digit, a
// blank or a line feed.
TEST(TextBlockChecks, TtdHexDump) {
  const uint32_t bs = 512;
  file_recovery fr = kit_blank_record(bs);
  fr.size = 512;
  std::vector<uint8_t> w = window_of("", "0A 1B\nFF 00\nzz", bs);
  EXPECT_EQ(block_check_txt_ttd(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_COMPLETE);
  EXPECT_EQ(fr.expected_size, 512u + 12);
}

// Test that an Opera preferences file whose UTF-8 character straddles two
// blocks goes on, and that its end follows the ten-byte rule.
TEST(TextBlockChecks, OperaPreferencesAcrossBlocks) {
  const uint32_t bs = 512;
  std::string prev(bs - 1, 'a');
  prev += "\xe2";  // the euro sign starts here ...
  std::string block = "\x82\xac" + std::string(bs - 2, 'b');  // ... and ends here
  file_recovery fr = kit_blank_record(bs);
  fr.size = 512;
  fr.expected_size = 512;
  std::vector<uint8_t> w = window_of(prev, block, bs);
  EXPECT_EQ(block_check_win(w.data(), static_cast<uint32_t>(w.size()), &fr), BLOCK_CONTINUE);
  EXPECT_EQ(fr.expected_size, 1024u);
  for (size_t tail : {9u, 12u}) {
    file_recovery end = kit_blank_record(bs);
    end.size = 1024;
    end.expected_size = 1024;
    std::vector<uint8_t> w2 = window_of(std::string(bs, 'c'), std::string(tail, 'd') + "\xff", bs);
    EXPECT_EQ(block_check_win(w2.data(), static_cast<uint32_t>(w2.size()), &end), BLOCK_COMPLETE);
    EXPECT_EQ(end.expected_size, tail >= 10 ? 1024 + tail : 1024u) << tail;
  }
}

// Test that every first line of the table is registered, has the length it
// is listed with, and starts a file of its extension; a NUL right after the
// line is refused.
TEST(TextSignatures, EveryTableRowIsRecognised) {
  const std::vector<kit_signature_t> sigs = kit_signatures_of(&format_text_header);
  size_t table_rows = 0;
  for (const kit_signature_t& s : sigs) {
    if (s.check != header_check_txt_table) continue;
    table_rows++;
    const std::string magic(s.magic.begin(), s.magic.end());
    std::vector<uint8_t> block = bytes_of(magic + "rest of the line\n");
    block.resize(512, 0);
    file_recovery next = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(header_check_txt_table, block, 512, &next), 1) << magic;
    EXPECT_EQ(next.min_size, magic.size() + 1) << magic;
    EXPECT_EQ(next.block_check, block_check_txt) << magic;
    EXPECT_EQ(next.file_check, file_check_expected) << magic;
    std::vector<uint8_t> bare = bytes_of(magic);
    bare.resize(512, 0);
    file_recovery refused = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(header_check_txt_table, bare, 512, &refused), 0) << magic;
  }
  EXPECT_EQ(table_rows, 51u);
}

struct HeaderRowCase {
  const char* name;
  std::vector<uint8_t> head;  // a file's first bytes
  const char* ext;
  block_check_fn block_check;
  file_check_fn file_check;
  bool bare_accepted;             // the signature with only NULs around it starts a file
  const char* held_inside;        // a text file in progress of this extension holds it as its own, or null
};

// Test that every header row that ends by its own rules gives its own
// extension, block check and final-size check, and confirms what it must:
// a row wired to another row's callbacks would carve its file to the wrong
// end. Every such signature has its case here.
TEST(TextSignatures, EveryHeaderRowSetsItsOwnChecks) {
  const HeaderRowCase cases[] = {
      {"dc", fixture("rows/other.dc"), "dc", block_check_txt, file_check_expected, false, nullptr},
      {"ers", fixture("rows/other.ers"), "ers", block_check_txt, final_size_txt_ers, true, nullptr},
      {"mbox From -", bytes_of("From - Mon Dec 14 10:00:00 2026\nX-Mozilla-Status: 0001\nSubject: hi\n\nbody\n"),
       "mbox", block_check_txt, final_size_txt_mbox, false, "mbox"},
      {"rtf", fixture("real/rtf191.rtf"), "rtf", block_check_txt, file_check_expected, false, nullptr},
      {"smil", fixture("real/smil30.smil"), "smil", block_check_txt, final_size_txt_smil, true, nullptr},
      {"xml with byte-order mark", fixture("real/bom_crlf.xml"), "xml", block_check_txt_xml_bom, final_size_txt_xml,
       true, nullptr},
      {"UTF-16 xml", fixture("real/utf16.xml"), "xml", nullptr, nullptr, true, nullptr},
      {"vbm", fixture("rows/other.vbm"), "vbm", block_check_txt, final_size_txt_vbm, true, nullptr},
      {"ttd", fixture("rows/other.ttd"), "ttd", block_check_txt_ttd, file_check_expected, false, nullptr},
      {"xmp", fixture("rows/other.xmp"), "xmp", block_check_txt, file_check_expected, false, nullptr},
      {"svg", fixture("real/svg11_root.svg"), "svg", nullptr, final_size_txt_svg, true, nullptr},
  };
  format_tally_t tally{};
  tally.descriptor = &format_text_header;
  std::set<std::string> named;
  size_t rows = 0;
  for (const kit_signature_t& s : kit_signatures_of(&format_text_header)) {
    if (s.check != header_check_txt_header) continue;
    rows++;
    const std::string magic(s.magic.begin(), s.magic.end());
    const HeaderRowCase* c = nullptr;
    for (const HeaderRowCase& row : cases) {
      if (byte_view(row.head.data(), row.head.size()).equals(s.offset, s.magic.data(), s.magic.size())) c = &row;
    }
    ASSERT_NE(c, nullptr) << "no case for " << magic;
    EXPECT_TRUE(named.insert(c->name).second) << "two rows start " << c->name;
    std::vector<uint8_t> block = c->head;
    block.resize(4096, 0);
    file_recovery next = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(s.check, block, 512, &next), 1) << c->name;
    EXPECT_STREQ(next.ext, c->ext) << c->name;
    EXPECT_EQ(next.block_check, c->block_check) << c->name;
    EXPECT_EQ(next.file_check, c->file_check) << c->name;
    EXPECT_EQ(next.renamer, nullptr) << c->name;
    EXPECT_EQ(next.min_size, 0u) << c->name;
    std::vector<uint8_t> bare(4096, 0);
    std::copy(s.magic.begin(), s.magic.end(), bare.begin() + s.offset);
    file_recovery alone = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(s.check, bare, 512, &alone), c->bare_accepted ? 1 : 0) << c->name;
    EXPECT_EQ(next.holds, holds_text) << c->name;
    // The header inside a text file in progress: accepted as a file's start
    // by its check, and held by a file of this extension as its own text
    // (no file starts there), by any other as none of its.
    file_recovery current = kit_blank_record(512);
    current.tally = &tally;
    current.ext = c->held_inside != nullptr ? c->held_inside : "txt";
    current.holds = holds_text;
    current.size = 4096;
    file_recovery inside = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(s.check, block, 512, &inside), 1) << c->name;
    EXPECT_EQ(holds_text(&current, current.size, &format_text_header, block.data(), 4096),
              c->held_inside != nullptr ? HOLD_PROOF : HOLD_NONE)
        << c->name;
  }
  EXPECT_EQ(rows, sizeof(cases) / sizeof(cases[0]));
}

struct HeaderCase {
  const char* name;
  std::string head;
  const format_descriptor_t* current;  // the file in progress, or null
  const char* current_ext;
  const char* ext;  // the file it starts; null: none (refused, or held by the file in progress)
};

// Test what each of the other headers accepts, the extension it gives, and
// the cases where no file starts: refused by the check, or, inside a text
// file in progress, accepted and held by that file as its own (a mail box's
// messages, a page's inline SVG), as the lookup asks it.
TEST(TextSignatures, OtherHeadersAcceptAndRefuse) {
  const std::string ttd = "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00";
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
  const HeaderCase cases[] = {
      {"dc", "00\r\nSC V10 scene\r\n", nullptr, nullptr, "dc"},
      {"dc without 00", "01\r\nSC V10 scene\r\n", nullptr, nullptr, nullptr},
      {"ers", "DatasetHeader Begin\n", nullptr, nullptr, "ers"},
      {"html", "<!DOCTYPE html>\n<html>", nullptr, nullptr, "html"},
      {"HTML", "<!DOCTYPE HTML PUBLIC>", nullptr, nullptr, "html"},
      // The doctype is read in any case, as browsers read it.
      {"lower-case doctype", "<!doctype html>\n<html lang=\"en\">", nullptr, nullptr, "html"},
      {"mixed-case doctype", "<!DocType Html>\n<html>", nullptr, nullptr, "html"},
      {"another doctype", "<!doctype svg>\n<svg>", nullptr, nullptr, nullptr},
      {"a comment", "<!-- doctype html -->\n<html>", nullptr, nullptr, nullptr},
      {"lower-case doctype inside an mbox", "<!doctype html>\n<html>", &format_text_header, "mbox", nullptr},
      {"html inside an mbox", "<!DOCTYPE html>\n<html>", &format_text_header, "mbox", nullptr},
      {"html inside another text", "<!DOCTYPE html>\n<html>", &format_text_header, "sh", "html"},
      {"ics", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", nullptr, nullptr, "ics"},
      {"mbox From -", "From - Mon Dec 14 10:00:00 2026\nX: y\n" + std::string(40, 'z'), nullptr, nullptr, "mbox"},
      {"mbox sender", "From alice@example.org Mon Dec 14 10:00:00 2026\n" + std::string(40, 'z'), nullptr, nullptr,
       "mbox"},
      {"mbox MAILER-DAEMON", "From MAILER-DAEMON Mon Dec 14 10:00:00 2026\n" + std::string(40, 'z'), nullptr, nullptr,
       "mbox"},
      {"From with a blank before the at sign", "From alice at example.org Mon Dec 14\n" + std::string(40, 'z'),
       nullptr, nullptr, nullptr},
      {"Message-ID", "Message-ID: <1@example.org>\nSubject: hi\n" + std::string(40, 'z'), nullptr, nullptr, "mbox"},
      {"mail header inside an mbox", "Received: from a.example.org\n" + std::string(60, 'z'), &format_text_header,
       "mbox", nullptr},
      {"separator line inside an mbox", "From - Mon Dec 14 10:00:00 2026\nX: y\n" + std::string(40, 'z'),
       &format_text_header, "mbox", nullptr},
      {"mail header inside a web page", "Received: from a.example.org\n" + std::string(60, 'z'), &format_text_header,
       "html", "mbox"},
      {"mail header with a NUL in its first 64 bytes", std::string("Reply-To: a@b\n\0", 15), nullptr, nullptr,
       nullptr},
      {"java", "package org.x;\npublic class A {}\n", nullptr, nullptr, "java"},
      {"perl module", "package Foo::Bar;\nuse strict;\n1;\n", nullptr, nullptr, "pm"},
      {"package with a TAB", "package\tFoo;\n1;\n", nullptr, nullptr, "pm"},
      {"package without a semicolon on its line", "package foo\n;\n", nullptr, nullptr, nullptr},
      {"go is a table row", "package main\n\nfunc main() {}\n", nullptr, nullptr, "go"},
      {"rtf", "{\\rtf1\\ansi\\deff0 text}", nullptr, nullptr, "rtf"},
      {"rtf with a NUL in its first 16 bytes", std::string("{\\rtf1\0", 7), nullptr, nullptr, nullptr},
      // Inside a Word document the text is a header of its kind as well:
      // the document's allocation chains say whether it is the document's.
      {"rtf inside a Word document", "{\\rtf1\\ansi\\deff0 text}", &format_doc, "doc", "rtf"},
      {"smil", "<smil>\n<body/>\n</smil>\n", nullptr, nullptr, "smil"},
      {"stl", "solid x\n facet normal 0 0 1\n", nullptr, nullptr, "stl"},
      {"stl without facets", "solid x\n endsolid\n", nullptr, nullptr, nullptr},
      {"vbm", "<BackupMeta Version=\"1\">", nullptr, nullptr, "vbm"},
      {"ttd", ttd + "\n0A\n", nullptr, nullptr, "ttd"},
      {"ttd without a digit at 56", ttd + "\nZZ\n", nullptr, nullptr, nullptr},
      {"xmp", xmp + ">\n", nullptr, nullptr, "xmp"},
      // A picture's or document's own packet is held by that file (its
      // holds function), not refused here: the header is a packet's either way.
      {"xmp inside a JPEG", xmp + ">\n", &format_jpg, "jpg", "xmp"},
      {"xmp inside a PDF", xmp + ">\n", &format_pdf, "pdf", "xmp"},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\">", nullptr, nullptr, "svg"},
      // SVG without a declaration, its namespace after other attributes or
      // comments before its root, as icon sets write it.
      {"svg with viewBox first", "<svg viewBox=\"0 0 8 8\" xmlns=\"http://www.w3.org/2000/svg\"><path/>", nullptr,
       nullptr, "svg"},
      {"svg with height first", "<svg height=\"16\"\n width=\"16\" xmlns=\"http://www.w3.org/2000/svg\">", nullptr,
       nullptr, "svg"},
      {"svg after comments", "<!--\n * licence\n-->\n<!-- two -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">",
       nullptr, nullptr, "svg"},
      {"svg tag without the namespace", "<svg viewBox=\"0 0 8 8\"><path/>", nullptr, nullptr, nullptr},
      {"namespace after the tag's end", "<svg viewBox=\"0 0 8 8\"><g xmlns=\"http://www.w3.org/2000/svg\"/>", nullptr,
       nullptr, nullptr},
      {"a comment that does not end", "<!-- <svg xmlns=\"http://www.w3.org/2000/svg\">", nullptr, nullptr, nullptr},
      {"a comment before other markup", "<!-- note -->\n<gpx xmlns=\"http://www.w3.org/2000/svg\">", nullptr,
       nullptr, nullptr},
      {"inline svg inside a web page", "<svg viewBox=\"0 0 8 8\" xmlns=\"http://www.w3.org/2000/svg\">",
       &format_text_header, "html", nullptr},
      {"a comment and svg inside xml", "<!-- x -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">", &format_text_header,
       "xml", nullptr},
      // An SVG file's root with its namespace first is a row of its own,
      // asked before the root check: it starts a file even inside a page.
      {"svg with its namespace first inside a web page", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\">",
       &format_text_header, "html", "svg"},
      {"inline svg inside a shell script", "<svg viewBox=\"0 0 8 8\" xmlns=\"http://www.w3.org/2000/svg\">",
       &format_text_header, "sh", nullptr},
      {"xml with byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\"?><a/>", nullptr, nullptr, "xml"},
      {"UTF-16 xml", std::string("\xff\xfe<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0\"\0", 32), nullptr, nullptr,
       "xml"},
      {"UTF-16 xml inside a Word document", std::string("\xff\xfe<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0", 30),
       &format_doc, "doc", "xml"},
      {"snz", "DEFAULT\nchannel=smell.snz\n", nullptr, nullptr, "snz"},
      {"snz CRLF", "DEFAULT\r\nchannel=smell.snz\r\n", nullptr, nullptr, "snz"},
      {"snz without .snz", "DEFAULT\nchannel=smell\n", nullptr, nullptr, nullptr},
      {"Opera preferences", "\xef\xbb\xbfOpera Preferences version 2.1\r\n", nullptr, nullptr, "win"},
  };
  format_tally_t tally{};
  for (const HeaderCase& c : cases) {
    std::vector<uint8_t> block = bytes_of(c.head);
    block.resize(4096, 0);
    const header_check_fn check = check_for(block);
    ASSERT_NE(check, nullptr) << c.name;
    file_recovery current = kit_blank_record(512);
    if (c.current != nullptr) {
      tally.descriptor = c.current;
      current.tally = &tally;
      current.ext = c.current_ext;
      current.size = 4096;
      // Every text file with a header of its kind answers for the headers
      // inside it.
      if (c.current == &format_text_header) current.holds = holds_text;
    }
    file_recovery next = kit_blank_record(512);
    const int r = kit_header_check(check, block, 512, &next);
    const hold_t hold = r != 0 && current.holds != nullptr
                            ? current.holds(&current, current.size, &format_text_header, block.data(), 4096)
                            : HOLD_NONE;
    if (c.ext == nullptr) {
      EXPECT_TRUE(r == 0 || hold != HOLD_NONE) << c.name;
      // Inside a text file the check takes the header for a file's start,
      // and the file in progress holds it.
      if (c.current == &format_text_header) {
        EXPECT_EQ(r, 1) << c.name;
        EXPECT_EQ(hold, HOLD_PROOF) << c.name;
      } else {
        EXPECT_EQ(next.ext, nullptr) << c.name;
      }
    } else {
      ASSERT_EQ(r, 1) << c.name;
      EXPECT_EQ(hold, HOLD_NONE) << c.name;
      EXPECT_STREQ(next.ext, c.ext) << c.name;
    }
  }
}

struct XmlCase {
  const char* name;
  std::string text;
  const char* ext;
  bool block_check;
};

// Test the XML classifier: the first tag it knows names the file, in any
// case; a tag after a NUL is not the text's.
TEST(TextSignatures, XmlClassifiedByFirstKnownTag) {
  const std::string decl = "<?xml version=\"1.0\"?>\n";
  const XmlCase cases[] = {
      {"plain", decl + "<catalogue><book/></catalogue>\n", "xml", true},
      {"svg", decl + "<!-- drawn -->\n<SVG width=\"4\">", "svg", true},
      {"gpx", decl + "<gpx version=\"1.1\">", "gpx", true},
      {"gpx after an unknown tag", decl + "<note/><gpx version=\"1.1\">", "gpx", true},
      {"plist", decl + "<!DOCTYPE plist PUBLIC \"x\">", "plist", true},
      {"html", decl + "<!DOCTYPE html>\n<html xmlns=\"x\">", "html", true},
      {"grisbi", decl + "<Grisbi>", "gsb", true},
      {"gcstar", decl + "<collection type=\"GCfilms\">", "gcs", true},
      {"quickbooks", decl + "<Version>QBFSD 2</Version>", "fst", true},
      {"premiere", decl + "<PremiereData Version=\"3\">", "prproj", false},
      {"scribus", decl + "<SCRIBUSUTF8NEW>", "sla", true},
      {"fictionbook", decl + "<FictionBook>", "fb2", true},
      {"flat opendocument", decl + "<office:document office:version=\"1.2\">", "fods", false},
      {"first known tag wins", decl + "<html><svg>", "html", true},
      {"tag after a NUL is not read", decl + std::string("<a/>\0<svg>", 10), "xml", true},
  };
  for (const XmlCase& c : cases) {
    std::vector<uint8_t> block = bytes_of(c.text);
    block.resize(4096, 0);
    file_recovery next = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(header_check_txt_xml, block, 512, &next), 1) << c.name;
    EXPECT_STREQ(next.ext, c.ext) << c.name;
    EXPECT_EQ(next.block_check != nullptr, c.block_check) << c.name;
    EXPECT_NE(next.file_check, nullptr) << c.name;
  }
}

// Test that a calendar takes its time from its first DTSTART.
TEST(TextSignatures, CalendarTimeFromFirstEvent) {
  std::vector<uint8_t> block = fixture("real/python_calendar.ics");
  block.resize(4096, 0);
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(check_for(block), block, 512, &next), 1);
  struct tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 9;
  t.tm_min = 30;
  t.tm_isdst = -1;
  EXPECT_EQ(next.file_time, static_cast<uint64_t>(mktime(&t)));
}

struct CarveCase {
  const char* file;
  const char* ext;
};

// Real text carved everywhere: block sizes, starts, trailers, alignment.
const CarveCase kEverywhere[] = {
    {"real/pydoc_json_scanner.html", "html"}, {"real/groff_gzip_man.xhtml.gz", "html"},
    {"real/debian_zmore_crlf.sh", "sh"},      {"real/python_mailbox.mbox", "mbox"},
    {"real/bom_crlf.xml", "xml"},             {"real/svg11_root.svg", "svg"},
    {"rows/other.win", "win"},
};

// Test that real text files carve to their exact length and bytes at every
// block size, start and trailer.
TEST(TextCarve, RealFilesEverywhere) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  for (const CarveCase& c : kEverywhere) {
    const std::vector<uint8_t> file = fixture(c.file);
    for (const std::string& f : kit_carve_everywhere(list.data(), file, c.ext, next_header())) {
      ADD_FAILURE() << c.file << ": " << f;
    }
  }
}

// The rest of the real files, at the three block sizes.
const CarveCase kBlockSizes[] = {
    {"real/pydoc_textwrap.html.gz", "html"},
    {"real/debian_zcat.sh", "sh"},
    {"real/debian_xzless.sh", "sh"},
    {"real/debian_git_i18n.pm", "pm"},
    // A Perl module whose comments speak of a "class" is taken for Java.
    {"real/debian_git_indexinfo.pm", "java"},
    {"real/etree_catalogue.xml", "xml"},
    {"real/plistlib.plist", "plist"},
    {"real/gpx11_track.gpx", "gpx"},
    {"real/smil30.smil", "smil"},
    {"real/svg11_decl.svg", "svg"},
    {"real/python_mailbox_sender.mbox", "mbox"},
    {"real/python_calendar.ics", "ics"},
    {"real/rtf191.rtf", "rtf"},
    {"real/sshkeygen_rsa.key", "key"},
    {"real/sshkeygen_dsa.dsa", "dsa"},
    {"real/sshkeygen_rsa.pub", "pub"},
    {"real/sshkeygen_rfc4716.ppk", "ppk"},
    {"real/gpg_public.pub", "pub"},
    {"real/gpg_secret.priv", "priv"},
    {"rows/other.dc", "dc"},
    {"rows/other.ers", "ers"},
    {"rows/other.java", "java"},
    {"rows/other.stl", "stl"},
    {"rows/other.vbm", "vbm"},
    {"rows/other.ttd", "ttd"},
    {"rows/other.xmp", "xmp"},
    {"rows/other.snz", "snz"},
    {"rows/dialect.gsb", "gsb"},
    {"rows/dialect.gcs", "gcs"},
    {"rows/dialect.fst", "fst"},
    {"rows/dialect.plist", "plist"},
    {"rows/dialect.sla", "sla"},
    {"rows/dialect.fb2", "fb2"},
    {"rows/dialect.html", "html"},
};

// Test that the other real and written files carve to their exact length
// and bytes at the three block sizes.
TEST(TextCarve, FilesAtThreeBlockSizes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  for (const CarveCase& c : kBlockSizes) {
    const std::vector<uint8_t> file = fixture(c.file);
    for (const std::string& f : kit_carve_block_sizes(list.data(), file, c.ext, next_header())) {
      ADD_FAILURE() << c.file << ": " << f;
    }
  }
}

// Markup and scripts as real tools end them (tests/fixtures/formats/text/
// make_text_endings.sh): one line end, CR LF, blank lines after the root, a
// byte-order mark, a lower-case HTML5 doctype.
const CarveCase kToolFiles[] = {
    {"tools/xmllint_format.xml", "xml"},
    {"tools/xmllint_crlf_blanklines.xml", "xml"},
    {"tools/xmllint_tail5.xml.gz", "xml"},
    {"tools/minidom_bom.xml", "xml"},
    {"tools/gpsbabel_track.gpx", "gpx"},
    {"tools/potrace_shape.svg", "svg"},
    {"tools/pandoc_page.html", "html"},
    {"tools/prettier_page.html", "html"},
    {"tools/prettier_crlf_page.html", "html"},
    {"tools/debian_git_packet.pm", "pm"},
};

// Test that the tool-made files carve to their exact length and bytes at
// every block size, start, trailer and alignment.
TEST(TextCarve, ToolFilesEverywhere) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  for (const CarveCase& c : kToolFiles) {
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    for (const std::string& f : kit_carve_everywhere(list.data(), file, c.ext, next_header())) {
      ADD_FAILURE() << c.file << ": " << f;
    }
  }
}

// Files of writers the text module once cut or missed
// (make_text_writers.sh): an XSL stylesheet and a web page holding an
// inner "</html>" with the file going on after it (the stylesheet named
// html by its first known tag), scripts whose first line names perl, node
// or python, and SVG without an XML declaration.
const CarveCase kWriterFiles[] = {
    {"writers/calibre_lrf.xsl", "html"},      {"writers/pandoc_script_end_tag.html", "html"},
    {"writers/git_import.perl", "pl"},        {"writers/npm_cssesc.js", "js"},
    {"writers/calibre_calibredb.py", "py"},
    // SVG with its namespace after other attributes, or after a comment.
    {"writers/libreoffice_main.svg", "svg"},  {"writers/adwaita_battery.svg", "svg"},
    {"writers/nodejs_js_flavor_cjs.svg", "svg"},
    // XML whose root follows a licence comment of several KiB.
    {"writers/gettext_gsettings.loc", "xml"}, {"writers/lxml_iso_svrl_for_xslt1.xsl", "xml"},
};

// Test that these files carve to their exact length and bytes at every
// block size, start, trailer and alignment.
TEST(TextCarve, WriterFilesEverywhere) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  for (const CarveCase& c : kWriterFiles) {
    const std::vector<uint8_t> file = fixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    for (const std::string& f : kit_carve_everywhere(list.data(), file, c.ext, next_header())) {
      ADD_FAILURE() << c.file << ": " << f;
    }
  }
}

// Test that markup cut short keeps all of its text: cut inside a licence
// comment before the root, after it, inside an inner page, and in a file
// whose root lies past the first 4 KiB. Followed by zeros, and by another
// file's header on the next block.
TEST(TextCarve, CutFilesKeepTheirText) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  struct Cut {
    const char* file;
    size_t keep;
  };
  const Cut cuts[] = {
      {"writers/gettext_gsettings.loc", 300},  {"writers/gettext_gsettings.loc", 900},
      {"writers/lxml_iso_svrl_for_xslt1.xsl", 3000}, {"writers/lxml_iso_svrl_for_xslt1.xsl", 12229},
      {"writers/calibre_lrf.xsl", 2000},        {"writers/libreoffice_main.svg", 800},
      {"writers/nodejs_js_flavor_cjs.svg", 200}, {"tools/xmllint_format.xml", 700},
  };
  for (const Cut& c : cuts) {
    const std::vector<uint8_t> whole = fixture(c.file);
    ASSERT_GT(whole.size(), c.keep) << c.file;
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + c.keep);
    for (uint32_t bs : {512u, 4096u}) {
      for (bool header_after : {false, true}) {
        SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(c.keep) + " at " + std::to_string(bs) +
                     (header_after ? ", a header after it" : ""));
        std::vector<uint8_t> image = cut;
        image.resize((image.size() + bs - 1) / bs * bs, 0);
        if (header_after) {
          const std::vector<uint8_t> h = next_header();
          image.insert(image.end(), h.begin(), h.end());
        }
        image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
        const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
        ASSERT_TRUE(r.recognised);
        EXPECT_EQ(r.final_size, cut.size());
        EXPECT_TRUE(r.bytes == cut);
      }
    }
  }
}

// Test that every interpreter line of a script is registered and starts a
// plain text file of its language's extension; a NUL right after the line
// is refused.
TEST(TextSignatures, EveryScriptLineIsRecognised) {
  size_t rows = 0;
  for (const kit_signature_t& s : kit_signatures_of(&format_text_header)) {
    const std::string magic(s.magic.begin(), s.magic.end());
    if (s.check == header_check_txt_table || magic.compare(0, 2, "#!") != 0) continue;
    rows++;
    const char* ext = magic.find("perl") != std::string::npos     ? "pl"
                      : magic.find("python") != std::string::npos ? "py"
                      : magic.find("node") != std::string::npos   ? "js"
                                                                  : "sh";
    std::vector<uint8_t> block = bytes_of(magic + "3 -w\n");
    block.resize(512, 0);
    file_recovery next = kit_blank_record(512);
    ASSERT_EQ(kit_header_check(s.check, block, 512, &next), 1) << magic;
    EXPECT_STREQ(next.ext, ext) << magic;
    EXPECT_EQ(next.block_check, block_check_txt) << magic;
    EXPECT_EQ(next.file_check, file_check_expected) << magic;
    std::vector<uint8_t> bare = bytes_of(magic);
    bare.resize(512, 0);
    file_recovery refused = kit_blank_record(512);
    EXPECT_EQ(kit_header_check(s.check, bare, 512, &refused), 0) << magic;
  }
  EXPECT_GE(rows, 10u);
}

// Markup that ends with its closing tag and no line end after it
// (make_text_unended.sh): every format whose end is cut at a footer.
const CarveCase kUnendedFiles[] = {
    {"unended/etree_root.svg", "svg"},        {"unended/etree_decl.svg", "svg"},
    {"unended/etree_track.gpx", "gpx"},       {"unended/etree_show.smil", "smil"},
    {"unended/etree_catalogue.xml", "xml"},   {"unended/unended_other.ers", "ers"},
    {"unended/unended_other.vbm", "vbm"},
};

// file with blanks put after its first line end (after its first tag when
// it is all one line), so that its length is tail more than a multiple of
// bs (tail = bs: a multiple). The tail of the file, the part whose end is
// sought, stays as the tool wrote it.
std::vector<uint8_t> with_last_block_of(const std::vector<uint8_t>& file, uint32_t bs, uint32_t tail) {
  auto eol = std::find(file.begin(), file.end(), '\n');
  if (eol == file.end()) eol = std::find(file.begin(), file.end(), '>');
  const size_t pad = (tail % bs + bs - file.size() % bs) % bs;
  std::vector<uint8_t> out(file.begin(), eol + 1);
  out.insert(out.end(), pad, ' ');
  out.insert(out.end(), eol + 1, file.end());
  return out;
}

// Test every length of the last block around the boundary, at 512- and
// 4096-byte blocks: 1 to 12 bytes, one and two short of a whole block, and
// a whole block; each followed by zeros and by another file's header. A
// footer in a last block of fewer than ten bytes is the file's end all the
// same, and the line ends after it are the file's.
TEST(TextCarve, EveryLengthOfTheLastBlock) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  std::vector<CarveCase> files(std::begin(kToolFiles), std::end(kToolFiles));
  // The formats no tool here writes, from their published layouts.
  files.push_back({"rows/other.ers", "ers"});
  files.push_back({"rows/other.vbm", "vbm"});
  files.push_back({"real/smil30.smil", "smil"});
  files.push_back({"real/svg11_root.svg", "svg"});
  // Every footer-trimmed format again, its closing tag the file's last
  // bytes (ElementTree writes no line end after the root): in a last block
  // of the footer's length, the footer stands alone there.
  for (const CarveCase& c : kUnendedFiles) files.push_back(c);
  const std::vector<uint8_t> header = next_header();
  for (const CarveCase& c : files) {
    const std::vector<uint8_t> original = fixture(c.file);
    ASSERT_FALSE(original.empty()) << c.file;
    for (uint32_t bs : {512u, 4096u}) {
      std::vector<uint32_t> tails;
      for (uint32_t t = 1; t <= 12; t++) tails.push_back(t);
      tails.insert(tails.end(), {bs - 2, bs - 1, bs});
      // Footers longer than the short tails: the footer alone, and with
      // one byte of the text before it.
      const uint32_t footer = strcmp(c.ext, "ers") == 0 ? 17 : strcmp(c.ext, "vbm") == 0 ? 13 : 0;
      if (footer != 0) tails.insert(tails.end(), {footer, footer + 1});
      for (uint32_t tail : tails) {
        const std::vector<uint8_t> file = with_last_block_of(original, bs, tail);
        for (bool next : {false, true}) {
          std::vector<uint8_t> image = file;
          image.resize((image.size() + bs - 1) / bs * bs, 0);
          if (next) image.insert(image.end(), header.begin(), header.end());
          image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
          const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
          const std::string where = std::string(c.file) + ", block " + std::to_string(bs) + ", last block " +
                                    std::to_string(tail) + (next ? ", next header" : ", zeros");
          if (!r.recognised) {
            ADD_FAILURE() << where << ": not recognised";
            continue;
          }
          EXPECT_EQ(r.ext, c.ext) << where;
          EXPECT_EQ(r.final_size, file.size()) << where;
          EXPECT_TRUE(r.bytes == file) << where;
        }
      }
    }
  }
}

// Test what the footer checks take after the footer: every line end and
// blank line, up to the last line end; blanks after it, other text or a
// byte that is not text end the file.
TEST(TextFinalSize, LineEndsAfterTheFooterAreTheFiles) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>";
  struct Case {
    const char* name;
    std::string after;
    uint64_t kept;  // bytes of `after` kept
  } cases[] = {
      {"nothing", "", 0},
      {"LF", "\n", 1},
      {"CR LF", "\r\n", 2},
      {"CR", "\r", 1},
      {"blank lines", "\n\n\n", 3},
      {"CR LF blank lines", "\r\n\r\n\r\n", 6},
      {"a line of blanks", "\n \t \n", 5},
      {"blanks without a line end", "\n  ", 1},
      {"blanks before a NUL", std::string("\n  \0\0", 5), 1},
      {"other text after a blank line", "\n\n<!-- x -->", 2},
      {"a blank before other text", " x\n", 0},
      {"a NUL", std::string("\0\n", 2), 0},
  };
  for (const Case& c : cases) {
    const std::string text = svg + c.after;
    std::vector<uint8_t> bytes = bytes_of(text);
    file_recovery fr = kit_blank_record(512);
    fr.file_check = final_size_txt_svg;
    EXPECT_EQ(kit_final_size(fr, bytes), svg.size() + c.kept) << c.name;
  }
}

// The table's file names: row number, then the extension ('.' as '_').
std::vector<std::pair<std::string, std::string>> table_row_files() {
  std::vector<std::pair<std::string, std::string>> out;
  const char* exts[] = {"sh",   "sh",  "sh",   "sh",  "sh",  "sh",   "adr", "cls", "cue",       "cue", "dif",
                        "dp",   "dsa", "emka", "go",  "hdr", "jad",  "json", "key", "lyx",     "lyx", "ly",
                        "m3u",  "mem", "msf",  "sql", "sql", "sql",  "sql", "ppk", "ppk",       "priv", "pub",
                        "pts",  "pub", "pub",  "qgs", "ram", "reg",  "rpp", "SeeNezSST", "slk", "stp", "url",
                        "vbm",  "wpl", "url",  "sessionstore.js",    "mdl", "Desktop.ini",       "mcf"};
  int n = 1;
  for (const char* e : exts) {
    std::string file_ext(e);
    for (char& ch : file_ext) ch = ch == '.' ? '_' : ch;
    char name[64];
    snprintf(name, sizeof(name), "rows/row%02d.%s", n++, file_ext.c_str());
    out.push_back({name, e});
  }
  return out;
}

// Test that a file of every first line of the table carves back whole with
// the table's extension.
TEST(TextCarve, EveryTableRowCarvesWhole) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  const auto rows = table_row_files();
  ASSERT_EQ(rows.size(), 51u);
  for (const auto& r : rows) {
    const std::vector<uint8_t> file = fixture(r.first);
    // The kit reads the extension back from the kept file's name, which
    // shows only the last part of "sessionstore.js" or "Desktop.ini".
    const std::string shown = r.second.substr(r.second.rfind('.') + 1);
    for (const std::string& f : kit_carve_block_sizes(list.data(), file, shown, next_header())) {
      ADD_FAILURE() << r.first << ": " << f;
    }
  }
}

// Carves file followed by zeros to the block boundary and a header on the
// next block.
kit_carve_t carve_before_header(const std::vector<uint8_t>& file, uint32_t bs) {
  std::vector<uint8_t> image = file;
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  const std::vector<uint8_t> h = next_header();
  image.insert(image.end(), h.begin(), h.end());
  image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
  const std::vector<format_enable_t> list = text_list();
  return kit_carve(list.data(), image, 0, bs);
}

// Test the files without an end of their own: UTF-16 XML runs to the next
// header; flat OpenDocument and Premiere projects run to the next header
// and are cut after their last '>' and line end.
TEST(TextCarve, OpenEndedFilesEndAtTheNextHeader) {
  ScopedLogMute mute;
  for (uint32_t bs : {512u, 4096u}) {
    const std::vector<uint8_t> u16 = fixture("real/utf16.xml");
    const kit_carve_t c = carve_before_header(u16, bs);
    ASSERT_TRUE(c.recognised) << bs;
    EXPECT_EQ(c.ext, "xml");
    EXPECT_EQ(c.final_size, (u16.size() + bs - 1) / bs * bs) << bs;
    EXPECT_TRUE(std::equal(u16.begin(), u16.end(), c.bytes.begin())) << bs;
    for (const char* name : {"rows/dialect.fods", "rows/dialect.prproj"}) {
      const std::vector<uint8_t> file = fixture(name);
      const kit_carve_t d = carve_before_header(file, bs);
      EXPECT_EQ(d.final_size, file.size()) << name << " " << bs;
      EXPECT_EQ(d.bytes, file) << name << " " << bs;
    }
  }
}

// Test damaged and truncated text: a cut web page ends at the cut, a page
// with a line end after its closing tag keeps it, markup without its footer
// and XML without its root's closing tag keep all of their text.
TEST(TextCarve, DamagedAndTruncated) {
  ScopedLogMute mute;
  const uint32_t bs = 512;
  const std::vector<format_enable_t> list = text_list();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    uint64_t expected;
  };
  std::vector<uint8_t> page = fixture("real/pydoc_json_scanner.html");
  std::vector<uint8_t> cut_page(page.begin(), page.begin() + 1500);
  std::vector<uint8_t> page_lf = page;
  page_lf.push_back('\n');
  std::vector<uint8_t> mbox = fixture("real/python_mailbox.mbox");
  std::vector<uint8_t> cut_mbox(mbox.begin(), mbox.begin() + 700);
  std::vector<uint8_t> svg = fixture("real/svg11_root.svg");
  std::vector<uint8_t> cut_svg(svg.begin(), svg.begin() + 900);
  std::vector<uint8_t> ers = bytes_of("DatasetHeader Begin\n\tVersion = \"7.0\"\n");
  std::vector<uint8_t> xml = fixture("real/etree_catalogue.xml");
  std::vector<uint8_t> cut_xml(xml.begin(), xml.begin() + 1000);
  const Case cases[] = {
      {"web page cut mid-text", cut_page, 1500},
      {"web page with a line end after </html>", page_lf, page_lf.size()},
      {"mail box cut mid-message", cut_mbox, 700},
      {"svg without its closing tag", cut_svg, 900},
      {"dataset header without its end", ers, ers.size()},
      {"xml cut mid-element", cut_xml, 1000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = c.file;
    image.resize((image.size() + bs - 1) / bs * bs + 4 * bs, 0);
    const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised) << c.name;
    EXPECT_EQ(r.final_size, c.expected) << c.name;
  }
}

// Test that the html renamer reads the title before the head's end only,
// and the flat OpenDocument renamer its meta title.
TEST(TextRenamers, TitleBeforeHeadEnd) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string text;
    int (*renamer)(file_recovery*);
    int result;
  } cases[] = {
      {"html title", "<!DOCTYPE html><html><head><TITLE>My page</TITLE></head>", rename_txt_html, 0},
      {"title after the head", "<!DOCTYPE html><html><head></HEAD><title>x</title>", rename_txt_html, -1},
      {"fods title", "<?xml version=\"1.0\"?><office:document><office:meta><dc:title>Budget</dc:title>",
       rename_txt_fods, 0},
      {"fods without title", "<?xml version=\"1.0\"?><office:document><office:body/>", rename_txt_fods, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir.file("f000000" + std::to_string(n++) + ".html");
    ASSERT_TRUE(write_file(path, c.text.data(), c.text.size()));
    file_recovery fr = kit_blank_record(512);
    snprintf(fr.path, sizeof(fr.path), "%s", path.c_str());
    EXPECT_EQ(c.renamer(&fr), c.result) << c.name;
    EXPECT_EQ(std::string(fr.path), path) << c.name;  // the name and its extension stay
  }
}

// Test that random bytes and zeros start no text file on any block.
TEST(TextCarve, RandomAndZeroImagesStartNothing) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = text_list();
  format_tally_t* tallies = format_registry_build(list.data());
  ASSERT_NE(tallies, nullptr);
  const uint32_t bs = 512;
  for (int kind = 0; kind < 3; kind++) {
    std::vector<uint8_t> image = kind == 0 ? std::vector<uint8_t>(1 << 20, 0)
                                           : kit_random_bytes(1 << 20, 77 + static_cast<uint32_t>(kind));
    image.resize(image.size() + 65536, 0);
    size_t found = 0;
    for (size_t off = 0; off + 65536 <= image.size(); off += bs) {
      file_recovery current = kit_blank_record(bs);
      file_recovery next = kit_blank_record(bs);
      if (header_sig_lookup(image.data() + off, 65536, 0, &current, &next) != nullptr) found++;
    }
    EXPECT_EQ(found, 0u) << "image kind " << kind;
  }
  header_sig_free_all();
  free(tallies);
}

}  // namespace
