// The string tables as the program loads them, compared with the one
// source they are generated from (resources/strings/strings.tsv).
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>
#include <thread>

#include "resources/res_string.h"
#include "resources/resource_ids.h"

namespace {

struct StringRow {
  uint32_t id;
  const char* name;
  bool has_english;
  const char* english;  // UTF-8
  bool has_chinese;
  const char* chinese;
};

const StringRow kRows[] = {
#include "string_table.inc"
};

std::wstring Wide(const char* utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  if (n <= 0) return L"<invalid UTF-8>";
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, &out[0], n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Restores the process-wide language after a test changes it.
class ResString : public testing::Test {
 protected:
  void SetUp() override { saved_ = GetUiLanguage(); }
  void TearDown() override { SetUiLanguage(saved_); }
  uint16_t saved_ = kLangEnglish;
};

// Test that every id of the tables loads, in both languages, exactly as the
// table gives it, and that an id a table lacks loads as an empty text.
TEST_F(ResString, EveryIdInBothLanguagesMatchesTheTable) {
  for (const StringRow& row : kRows) {
    SCOPED_TRACE(testing::Message() << row.id << " " << row.name);
    EXPECT_EQ(LoadResStringFor(row.id, kLangEnglish), row.has_english ? Wide(row.english) : L"");
    EXPECT_EQ(LoadResStringFor(row.id, kLangChinese), row.has_chinese ? Wide(row.chinese) : L"");
  }
}

// Test that the tables hold the ids the windows ask for: 101, 103, 104 and
// 3000-3078, 3080-3083 and 3090-3095 in both, 102 only in Chinese, and nothing else.
TEST_F(ResString, TablesHoldExactlyTheProgramsIds) {
  std::set<uint32_t> ids;
  for (const StringRow& row : kRows) ids.insert(row.id);
  std::set<uint32_t> expected = {101, 102, 103, 104};
  for (uint32_t id = 3000; id <= 3078; id++) expected.insert(id);
  for (uint32_t id = 3080; id <= 3083; id++) expected.insert(id);
  for (uint32_t id = 3090; id <= 3095; id++) expected.insert(id);
  EXPECT_EQ(ids, expected);

  for (uint32_t id = 0; id < 4200; id++) {
    const bool in_table = ids.count(id) != 0;
    SCOPED_TRACE(id);
    EXPECT_EQ(!LoadResStringFor(id, kLangEnglish).empty(), in_table && id != 102);
    EXPECT_EQ(!LoadResStringFor(id, kLangChinese).empty(), in_table);
  }
  EXPECT_EQ(LoadResStringFor(102, kLangChinese), L"IDS_LANGUAGE");
  // The host dialog's title id is in neither table.
  EXPECT_EQ(LoadResStringFor(999, kLangEnglish), L"");
  EXPECT_EQ(LoadResStringFor(999, kLangChinese), L"");
  EXPECT_EQ(LoadResStringFor(0x10000 + IDS_CONFIRM, kLangEnglish), L"");
  // A language without a table gives nothing, never the other table.
  EXPECT_EQ(LoadResStringFor(IDS_CONFIRM, 1031), L"");
}

// Test texts the windows depend on: the quoted ones, the line breaks of
// 3009 and 3034 in English, and the 259-character limit of a loaded text.
TEST_F(ResString, TextsTheWindowsDependOn) {
  struct Case {
    uint32_t id;
    uint16_t lang;
    const wchar_t* text;
  } const cases[] = {
      {IDS_ONLY_ONE_INSTANCE, kLangEnglish, L"Only one program can be opened"},
      {IDS_ONLY_ONE_INSTANCE, kLangChinese, L"\x53EA\x80FD\x540C\x65F6\x6253\x5F00\x4E00\x4E2A\x7A0B\x5E8F"},
      {IDS_LANGUAGE_NAME, kLangEnglish, L"English"},
      {IDS_LANGUAGE_NAME, kLangChinese, L"\x4E2D\x6587"},
      {IDS_VERSION_FMT, kLangEnglish, L"Version: %s"},
      {IDS_FILES_SUFFIX, kLangEnglish, L" "},
      {IDS_CONFIRM, kLangEnglish, L"Confirm"},
      {IDS_CANNOT_PREVIEW, kLangEnglish, L"File can\x2018t be previewed!"},
      {IDS_SCANNING_WAIT, kLangEnglish, L"Scanning data\x2026 Please wait."},
      {IDS_NOT_SAME_DISK, kLangEnglish,
       L"Please do not use the same disk to save the data that you want to recover. \n"
       L"(It may reduce the recovery success rate)."},
      {IDS_FORMAT_WARNING, kLangEnglish,
       L"Formatting will erase all data on this disk. \nTo continue, confirm and click "
       L"\"Format\". If you want to quit, click \"Cancel\". "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " in " << c.lang);
    EXPECT_EQ(LoadResStringFor(c.id, c.lang), c.text);
  }
  for (const StringRow& row : kRows) {
    EXPECT_LE(Wide(row.english).size(), 259u) << row.id;
    EXPECT_LE(Wide(row.chinese).size(), 259u) << row.id;
  }
}

// Test that LoadResString follows the one process-wide language, on any
// thread, and that only English and Chinese can be current.
TEST_F(ResString, OneProcessWideLanguage) {
  SetUiLanguage(kLangChinese);
  EXPECT_EQ(GetUiLanguage(), kLangChinese);
  EXPECT_EQ(LoadResString(IDS_LANGUAGE_NAME), L"\x4E2D\x6587");
  std::wstring from_worker;
  std::thread([&] { from_worker = LoadResString(IDS_LANGUAGE_NAME); }).join();
  EXPECT_EQ(from_worker, L"\x4E2D\x6587");

  SetUiLanguage(kLangEnglish);
  EXPECT_EQ(LoadResString(IDS_LANGUAGE_NAME), L"English");
  std::thread([&] { from_worker = LoadResString(IDS_LANGUAGE_NAME); }).join();
  EXPECT_EQ(from_worker, L"English");

  SetUiLanguage(1031);  // German: no table, so English
  EXPECT_EQ(GetUiLanguage(), kLangEnglish);
  EXPECT_EQ(LoadResString(IDS_CONFIRM), L"Confirm");
  EXPECT_EQ(LoadResString(999), L"");  // the host dialog's title id
}

// Test the agreement texts: one per language, plain paragraphs separated by
// a line feed, each indented by four blanks.
TEST_F(ResString, AgreementTexts) {
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    SCOPED_TRACE(lang);
    const std::wstring text = AgreementText(lang);
    ASSERT_GT(text.size(), 1000u);
    size_t start = 0, paragraphs = 0;
    while (start < text.size()) {
      size_t end = text.find(L'\n', start);
      if (end == std::wstring::npos) end = text.size();
      EXPECT_EQ(text.compare(start, 4, L"    "), 0) << "paragraph " << paragraphs;
      EXPECT_GT(end - start, 4u);
      paragraphs++;
      start = end + 1;
    }
    EXPECT_GE(paragraphs, 10u);
  }
  EXPECT_NE(std::wstring(AgreementText(kLangEnglish)), AgreementText(kLangChinese));
  EXPECT_EQ(std::wstring(AgreementText(1031)), AgreementText(kLangEnglish));
}

}  // namespace
