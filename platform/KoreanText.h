// Code page 949 texts for the few Windows functions that do not follow the process's code page.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The program's own texts are code page 949 bytes.
constexpr UINT KOREAN_CODE_PAGE = 949;

// The text as UTF-16, read as code page 949 whatever the process's or the system's code page is.
// "" for an empty text, or for one the conversion refuses.
std::wstring WideFromKorean(const std::string& text);
// UTF-8, for files read on any system (the log): from UTF-16, and from code page 949 through UTF-16.
// "" for an empty text, or for one the conversion refuses.
std::string Utf8FromWide(const std::wstring& text);
std::string Utf8FromKorean(const std::string& text);

// The text in code page 949, or "" when some character of it has no place there. Windows would put
// '?' or a look-alike ("A" for "À") in its place, and a path so made names another file or none.
std::string KoreanFromWide(const std::wstring& text);

// The text in code page 949 with '?' for each character that has no place there: to be read by a
// person, never to act on.
std::string KoreanShownFromWide(const std::wstring& text);

} // namespace platform
