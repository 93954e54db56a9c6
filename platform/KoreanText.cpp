#include "platform/KoreanText.h"

namespace platform {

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

} // namespace platform
