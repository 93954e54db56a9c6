// What the end-to-end tests watch of the real program: its status line as it is written, and the
// colour of the success text on the screen.
#pragma once

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace removal_watch {

// Every text the status line of the removal window shows, in order, as it is written. A hook of
// sent messages in a DLL of ours (tests/helpers/status_watch.cpp) runs inside the program and
// records each text the moment it is written: read from outside, a stage that takes a millisecond
// would pass unseen. A second hook there records the clicks the program takes from its queue.
class StatusLine {
public:
    explicit StatusLine(DWORD processId) : processId_(processId) {
        ::DeleteFileA(kRecord);
        ::DeleteFileA(kWidths);
        ::DeleteFileA(kClicks);
        module_ = ::LoadLibraryA(fixture::BuiltProgram("status_watch.dll").c_str());
        hook_ = Hook(WH_CALLWNDPROC, "StatusWatch");
        EXPECT_NE(hook_, nullptr) << "cannot watch the status line";
        clickHook_ = Hook(WH_GETMESSAGE, "ClickWatch");
        EXPECT_NE(clickHook_, nullptr) << "cannot watch the clicks taken";
    }
    ~StatusLine() {
        for (const HHOOK hook : {hook_, clickHook_})
            if (hook != nullptr)
                ::UnhookWindowsHookEx(hook);
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
        return fixture::WaitUntil(
            [&] {
                const auto texts = Texts();
                return !texts.empty() && texts.back() == text;
            },
            timeout);
    }
    std::vector<std::string> Texts() const { return Lines(kRecord); }
    // For each text, the label's width when the text arrived and the width the text needs in the
    // label's font.
    std::vector<std::pair<long, long>> Widths() const {
        std::vector<std::pair<long, long>> widths;
        for (const auto& line : Lines(kWidths)) {
            long width = -1, needed = -1;
            std::sscanf(line.c_str(), "%ld %ld", &width, &needed);
            widths.emplace_back(width, needed);
        }
        return widths;
    }
    // For each left button press ("down TEXT") and release ("up TEXT") the program took from its
    // queue for its window, the status text showing then.
    std::vector<std::string> TakenClicks() const { return Lines(kClicks); }
    HWND Label() const {
        const HWND window = fixture::FindTopLevel("TfrmRemTsal", "테살로 제거", processId_);
        const auto labels = window != nullptr ? fixture::ChildWindows(window, "Static") : std::vector<HWND>{};
        return labels.empty() ? nullptr : labels.front();
    }

private:
    HHOOK Hook(int kind, const char* name) const {
        const auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
        return hook != nullptr ? ::SetWindowsHookExA(kind, hook, module_, 0) : nullptr;
    }
    static std::vector<std::string> Lines(const char* path) {
        std::vector<std::string> lines;
        const std::string record = fixture::ReadText(path);
        for (std::size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(record.substr(start, end - start));
        return lines;
    }

    static constexpr const char* kRecord = "C:\\untsal-test\\status-line.txt";
    static constexpr const char* kWidths = "C:\\untsal-test\\status-line-widths.txt";
    static constexpr const char* kClicks = "C:\\untsal-test\\status-line-clicks.txt";
    DWORD processId_;
    HMODULE module_ = nullptr;
    HHOOK hook_ = nullptr;
    HHOOK clickHook_ = nullptr;
};

// Whether text drawn in the window's rectangle has a pixel of the pure colour, read off the screen.
template <typename IsColour>
bool ShowsColour(HWND window, IsColour isColour) {
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    const HDC screen = ::GetDC(nullptr);
    bool found = false;
    for (LONG y = rect.top; y < rect.bottom && !found; ++y)
        for (LONG x = rect.left; x < rect.right && !found; ++x)
            found = isColour(::GetPixel(screen, x, y));
    ::ReleaseDC(nullptr, screen);
    return found;
}

// clBlue, the colour of a removal that ended well.
inline bool ShowsBlue(HWND window) {
    return ShowsColour(window, [](COLORREF pixel) {
        return GetBValue(pixel) > 200 && GetRValue(pixel) < 60 && GetGValue(pixel) < 60;
    });
}

// clRed, the colour of a removal that left something behind.
inline bool ShowsRed(HWND window) {
    return ShowsColour(window, [](COLORREF pixel) {
        return GetRValue(pixel) > 200 && GetBValue(pixel) < 60 && GetGValue(pixel) < 60;
    });
}

} // namespace removal_watch
