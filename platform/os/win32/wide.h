// UTF-8 <-> UTF-16 conversions for the Windows calls.
#pragma once

#include <string>

std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);
