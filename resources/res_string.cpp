#include "resources/res_string.h"

#include <windows.h>

#include <atomic>

namespace {

// 0 until the language is first needed or set.
std::atomic<uint16_t> g_uiLanguage{0};

uint16_t SystemDefaultLanguage() {
  return GetUserDefaultUILanguage() == kLangChinese ? kLangChinese : kLangEnglish;
}

}  // namespace

uint16_t GetUiLanguage() {
  uint16_t lang = g_uiLanguage.load();
  if (lang != 0) return lang;
  uint16_t expected = 0;
  g_uiLanguage.compare_exchange_strong(expected, SystemDefaultLanguage());
  return g_uiLanguage.load();
}

void SetUiLanguage(uint16_t lang) {
  g_uiLanguage.store(lang == kLangChinese ? kLangChinese : kLangEnglish);
}

std::wstring LoadResString(uint32_t id) { return LoadResStringFor(id, GetUiLanguage()); }

std::wstring LoadResStringFor(uint32_t id, uint16_t lang) {
  // String ids are 16-bit; the strings travel in blocks of 16, block n
  // holding ids (n - 1) * 16 to n * 16 - 1, each as a length word followed
  // by that many UTF-16 units.
  if (id > 0xFFFF) return std::wstring();
  HMODULE module = GetModuleHandleW(nullptr);
  const WORD block = static_cast<WORD>(id / 16 + 1);
  // An explicit language makes the loader look in that table only (and the
  // language-neutral one, which we do not carry): never in the other.
  HRSRC res = FindResourceExW(module, reinterpret_cast<LPCWSTR>(RT_STRING),
                              MAKEINTRESOURCEW(block), lang);
  if (!res) return std::wstring();
  HGLOBAL loaded = LoadResource(module, res);
  const WORD* words = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
  const size_t count = SizeofResource(module, res) / sizeof(WORD);
  if (!words) return std::wstring();

  size_t pos = 0;
  for (uint32_t skip = id % 16; skip > 0; skip--) {
    if (pos >= count) return std::wstring();
    pos += 1 + static_cast<size_t>(words[pos]);
  }
  if (pos >= count) return std::wstring();
  const size_t length = words[pos];
  if (length > count - pos - 1) return std::wstring();  // block cut short
  return std::wstring(reinterpret_cast<const wchar_t*>(words + pos + 1), length);
}

#include "agreement_text.inc"

const wchar_t* AgreementText(uint16_t lang) {
  return lang == kLangChinese ? kAgreement_zh : kAgreement_en;
}
