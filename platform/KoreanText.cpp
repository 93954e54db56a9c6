/*
 * Converts text between code page 949, UTF-16 and UTF-8, with UTF-16 as the middle step.
 * Conversions run in two passes, one to measure and one to fill a string of that length. Both
 * directions to and from UTF-16 report failure as an empty string, so a caller cannot tell it from
 * empty input.
 */
#include "platform/KoreanText.h"

namespace platform {

namespace {

// WC_NO_BEST_FIT_CHARS: every character that code page 949 lacks becomes '?' and is counted as a
// substitution. Without it Windows quietly writes a look-alike and reports nothing.
std::string ToKorean(const std::wstring& text, bool& substituted) {
    substituted = false;
    if (text.empty())
        return {};
    // An explicit size leaves the terminating null out of the count and keeps embedded nulls; a
    // size of 0 would be an error, hence the early return.
    const int size = static_cast<int>(text.size());
    const int length =
        ::WideCharToMultiByte(KOREAN_CODE_PAGE, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr, 0, "?", nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    BOOL usedDefault = FALSE;
    if (::WideCharToMultiByte(KOREAN_CODE_PAGE, WC_NO_BEST_FIT_CHARS, text.data(), size, narrow.data(), length, "?",
                              &usedDefault) != length)
        return {};
    // A '?' already in the text does not set this, so the flag, not a search for '?', tells a
    // loss.
    substituted = usedDefault != FALSE;
    return narrow;
}

} // namespace

std::wstring WideFromKorean(const std::string& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(KOREAN_CODE_PAGE, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    if (::MultiByteToWideChar(KOREAN_CODE_PAGE, 0, text.data(), size, wide.data(), length) != length)
        return {};
    return wide;
}

std::string KoreanFromWide(const std::wstring& text) {
    bool substituted = false;
    std::string narrow = ToKorean(text, substituted);
    // One lost character discards the whole result: "aÀ" converts to "a?" and comes back as "".
    return substituted ? std::string() : narrow;
}

std::string KoreanShownFromWide(const std::wstring& text) {
    bool substituted = false;
    return ToKorean(text, substituted);
}

std::string Utf8FromWide(const std::wstring& text) {
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    // CP_UTF8 requires both default-character arguments to be null; otherwise the call fails.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr) != length)
        return {};
    return utf8;
}

std::string Utf8FromKorean(const std::string& text) {
    return Utf8FromWide(WideFromKorean(text));
}

} // namespace platform
