#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "engine/carve/custom_sig.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "tests/support/temp_dir.h"

namespace {

std::vector<unsigned char> bytes_of(std::initializer_list<int> values) {
  std::vector<unsigned char> out;
  for (int v : values) out.push_back(static_cast<unsigned char>(v));
  return out;
}

class CustomSig : public testing::Test {
 protected:
  void SetUp() override {
    header_sig_free_all();
    custom_sig_free_all();
    tally_ = {};
    tally_.descriptor = &format_custom;
  }
  void TearDown() override {
    header_sig_free_all();
    custom_sig_free_all();
  }
  size_t sig_count() const {
    size_t n = 0;
    for (const custom_sig_t* s = custom_sigs; s != nullptr; s = s->next) n++;
    return n;
  }
  format_tally_t tally_;
};

struct GoodRow {
  const char* name;
  const char* text;
  const char* ext;
  uint32_t offset;
  std::vector<unsigned char> bytes;
};

// Test that each accepted line form gives its extension, offset and bytes,
// and is registered in the index.
TEST_F(CustomSig, AcceptedLines) {
  const GoodRow rows[] = {
      {"hex then char", "zipx 0 0x504b0304 'x'\n", "zipx", 0, bytes_of({0x50, 0x4B, 0x03, 0x04, 0x78})},
      {"hex offset", "abc 0x10 \"AB\"\n", "abc", 16, bytes_of({'A', 'B'})},
      {"upper hex offset", "abc 0X1f 'q'", "abc", 31, bytes_of({'q'})},
      {"escapes", "esc 2 \"\\b\\n\\t\\r\\0\\\\\\\\q\"", "esc", 2, bytes_of({8, 10, 9, 13, 0, '\\', '\\', 'q'})},
      {"escaped quote char", "q1 0 '\\''", "q1", 0, bytes_of({'\''})},
      {"commas and CR LF", "ab_c-1 7 0x01,0x02 , 'z'\r\n", "ab_c-1", 7, bytes_of({1, 2, 'z'})},
      {"offset at the window edge", "edge 65535 'e'", "edge", 65535, bytes_of({'e'})},
      {"16-character extension", "abcdefghijklmnop 0 'a'", "abcdefghijklmnop", 0, bytes_of({'a'})},
  };
  for (const GoodRow& r : rows) {
    SCOPED_TRACE(r.name);
    header_sig_free_all();
    custom_sig_free_all();
    const char* end = custom_sig_parse(&tally_, r.text);
    EXPECT_EQ(end, r.text + strlen(r.text));
    ASSERT_EQ(sig_count(), 1u);
    EXPECT_STREQ(custom_sigs->ext, r.ext);
    EXPECT_EQ(custom_sigs->magic_offset, r.offset);
    ASSERT_EQ(custom_sigs->magic_len, r.bytes.size());
    EXPECT_EQ(memcmp(custom_sigs->magic, r.bytes.data(), r.bytes.size()), 0);
    EXPECT_EQ(list_count(&header_sig_pending), 1u);
    EXPECT_EQ(custom_sig_last_refusal, nullptr);
  }
}

// Lines that must be refused: unsafe names, windows that a lookup could not
// read, overflowing numbers and syntax errors. None registers anything, and
// the good line after each is still taken.
TEST_F(CustomSig, RefusedLines) {
  const char* rows[] = {
      "../evil 0 'x'",                     // path characters in the extension
      "a/b 0 'x'",
      "a\\b 0 'x'",
      "c: 0 'x'",
      "a.b 0 'x'",
      "abcdefghijklmnopq 0 'x'",           // 17 characters
      " 0 'x'",                            // empty extension (line starts blank)
      "ext 65536 'x'",                     // offset past the window
      "ext 65535 \"xy\"",                  // offset + length = 65537
      "ext 0xFFFFFFFF 'x'",                // offset that a u32 would wrap
      "ext 99999999999999999999999 'x'",   // overflows 64 bits
      "ext 0x10000000000000000 'x'",
      "ext 0 0xABC",                       // odd hex digit
      "ext 0 'xy'",                        // missing closing quote
      "ext 0 \"abc",                       // unterminated text
      "ext 0 \"abc\\",                     // text ending in an escape
      "ext 0 zz",                          // not an item
      "ext 0",                             // no bytes
      "ext",                               // extension only
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    header_sig_free_all();
    custom_sig_free_all();
    const std::string text = std::string(row) + "\ngood 0 'g'\n";
    EXPECT_EQ(custom_sig_parse(&tally_, text.c_str()), text.c_str() + text.size());
    EXPECT_NE(custom_sig_last_refusal, nullptr);
    ASSERT_EQ(sig_count(), 1u);
    EXPECT_STREQ(custom_sigs->ext, "good");
    EXPECT_EQ(list_count(&header_sig_pending), 1u);
  }
}

// Test that a too-long byte string is refused without growing without bound.
TEST_F(CustomSig, LongTextRefused) {
  std::string text = "big 0 \"" + std::string(70000, 'a') + "\"\nok 0 'k'";
  custom_sig_parse(&tally_, text.c_str());
  ASSERT_EQ(sig_count(), 1u);
  EXPECT_STREQ(custom_sigs->ext, "ok");
  std::string fits = "full 1 \"" + std::string(65535, 'a') + "\"";
  custom_sig_parse(&tally_, fits.c_str());
  EXPECT_STREQ(custom_sigs->ext, "full");
  EXPECT_EQ(custom_sigs->magic_len, 65535u);
}

// Test comments, blank lines and a file without a final newline.
TEST_F(CustomSig, CommentsAndBlankLines) {
  const char* text = "# comment 'x'\n\n   \t\none 0 'a'\n#\ntwo 1 'b'";
  custom_sig_parse(&tally_, text);
  EXPECT_EQ(sig_count(), 2u);
  EXPECT_EQ(custom_sig_last_refusal, nullptr);
  EXPECT_STREQ(custom_sigs->ext, "two");  // newest first
}

// Test the number reader: decimal, hex, none, and values above the limit.
TEST(CustomSigNumber, Table) {
  struct Row {
    const char* text;
    uint64_t value;
    bool ok;
    size_t consumed;
  } rows[] = {
      {"123 x", 123, true, 3},       {"0x1F,", 31, true, 4},  {"0Xff", 255, true, 4},
      {"x", 0, true, 0},             {"0x", 0, true, 2},      {"65535", 65535, true, 5},
      {"65536", 0, false, 5},        {"18446744073709551616", 0, false, 20},
      {"0xFFFFFFFFFFFFFFFFFF", 0, false, 20},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    uint64_t value = 99;
    bool ok = false;
    const char* end = custom_sig_number(r.text, 65535, &value, &ok);
    EXPECT_EQ(value, r.value);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(static_cast<size_t>(end - r.text), r.consumed);
  }
}

// Test that the newest matching signature names the extension, and that a
// signature reaching past the buffer is never compared.
TEST_F(CustomSig, HeaderCheckNewestWins) {
  custom_sig_parse(&tally_, "older 0 \"AB\"\nnewer 0 'A'\nfar 100 'Z'\n");
  ASSERT_EQ(sig_count(), 3u);
  unsigned char block[128] = {'A', 'B'};
  file_recovery current, next;
  current = file_recovery{};
  next = file_recovery{};
  file_recovery_clear(&current);
  file_recovery_clear(&next);
  next.blocksize = 512;
  EXPECT_EQ(custom_sig_header_check(block, sizeof(block), 0, &next), 1);
  EXPECT_STREQ(next.ext, "newer");
  EXPECT_EQ(next.blocksize, 512u);
  block[0] = 'B';
  block[100] = 'Z';
  EXPECT_EQ(custom_sig_header_check(block, sizeof(block), 0, &next), 1);
  EXPECT_STREQ(next.ext, "far");
  EXPECT_EQ(custom_sig_header_check(block, 100, 0, &next), 0);
}

// Test that random texts built from the syntax's own characters never crash
// the parser and never register a signature that breaks a rule.
TEST_F(CustomSig, RandomTextsKeepTheRules) {
  // Fragments of valid and broken items, names, numbers and line ends.
  const char* const pieces[] = {"'x'", "'\\''", "\"ab\\n\"", "\"q\"", "0x0a1B", "0xF", "0x", ",", " ", "\t",
                                "\"", "'", "\\", "\r\n", "\n", "#", "7", "65535", "99999999999", "ab 3 ",
                                "../x 0 ", "a.b 1 ", "z", "\x89", "\xff"};
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  size_t registered = 0;
  for (int round = 0; round < 2000; round++) {
    header_sig_free_all();
    custom_sig_free_all();
    std::string text;
    // Half the texts start like a valid line, so the item rules get reached.
    if (next() % 2 == 0) text = "ab " + std::to_string(next() % 70000) + " ";
    const size_t count = next() % 40;
    for (size_t i = 0; i < count; i++) text += pieces[next() % (sizeof(pieces) / sizeof(pieces[0]))];
    custom_sig_parse(&tally_, text.c_str());
    registered += sig_count();
    for (const custom_sig_t* sig = custom_sigs; sig != nullptr; sig = sig->next) {
      SCOPED_TRACE(text);
      const size_t n = strlen(sig->ext);
      EXPECT_GE(n, 1u);
      EXPECT_LE(n, 16u);
      EXPECT_EQ(strspn(sig->ext, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-"), n);
      EXPECT_GE(sig->magic_len, 1u);
      EXPECT_LE(static_cast<uint64_t>(sig->magic_offset) + sig->magic_len, 65536u);
    }
  }
  EXPECT_GT(registered, 50u);  // the table reached the accepting paths too
}

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// Test that the file is found in the home folder, read whole, and that a
// second registration replaces the first one's signatures.
TEST_F(CustomSig, RegisterFromHomeFile) {
  TempDir dir;
  const char* text = "# mine\nabc 0 \"ABC\"\nxyz 4 0x0102\n";
  ASSERT_TRUE(write_file(dir.file(".gleaner.sig"), text, strlen(text)));
  const char* saved_home = getenv("HOME");
  const std::string home_copy = saved_home != nullptr ? saved_home : "";
  set_env("USERPROFILE", nullptr);
  set_env("HOMEPATH", nullptr);
  set_env("HOME", dir.path().c_str());
  custom_sig_register(&tally_);
  EXPECT_EQ(sig_count(), 2u);
  EXPECT_EQ(list_count(&header_sig_pending), 2u);
  header_sig_free_all();
  custom_sig_register(&tally_);
  EXPECT_EQ(sig_count(), 2u);
  set_env("HOME", saved_home != nullptr ? home_copy.c_str() : nullptr);
}

}  // namespace
