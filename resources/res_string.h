// The program's texts by string id, in one process-wide language: English
// (1033) or Chinese (2052). The tables are the STRINGTABLE resources of the
// program's own module; each text is looked up in the table of the chosen
// language explicitly, so a box shown from any thread reads the same
// language. Every function here may be called from any thread.
#pragma once

#include <cstdint>
#include <string>

constexpr uint16_t kLangEnglish = 1033;
constexpr uint16_t kLangChinese = 2052;

// The current language. Until SetUiLanguage is first called it follows the
// system: Chinese when the user's interface language is 2052, else English.
uint16_t GetUiLanguage();

// Makes 2052 the current language when lang is 2052, and English otherwise:
// no third language is ever current.
void SetUiLanguage(uint16_t lang);

// The text of id in the current language; empty when the table lacks the id.
std::wstring LoadResString(uint32_t id);

// The text of id in the table of lang (1033 or 2052); empty when that table
// lacks the id or there is no such table.
std::wstring LoadResStringFor(uint32_t id, uint16_t lang);

// The software service agreement: Chinese for 2052, English otherwise.
// Paragraphs are separated by a line feed and indented by four blanks.
// Returns static text.
const wchar_t* AgreementText(uint16_t lang);
