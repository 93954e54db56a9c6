// Drives another program's windows, as a user would, for tests and demos:
//
//   windriver press TITLE BUTTON_ID [TIMEOUT_MS]   presses a button of the message box titled TITLE
//                                                  (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7); prints the
//                                                  box's message
//   windriver wait CLASS TITLE [TIMEOUT_MS]        waits until a top-level window is visible
//   windriver waittext CLASS TITLE TEXT [TIMEOUT_MS]
//                                                  waits until a child of that window (a label, say)
//                                                  shows TEXT
//   windriver close CLASS TITLE                    sends the window the system's close command
//   windriver rect CLASS TITLE                     prints the window's place on the screen as
//                                                  WIDTHxHEIGHT+LEFT+TOP
//
// Exit code 0 when done, 1 when the window did not appear in time, 2 for a wrong command line.
// TITLE and CLASS are in the system code page; an empty CLASS matches any.
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::chrono::milliseconds Timeout(int argc, char** argv, int index) {
    return std::chrono::milliseconds(argc > index ? std::atol(argv[index]) : 20000);
}

int Usage() {
    std::fputs("usage: windriver press TITLE BUTTON_ID [TIMEOUT_MS] | wait CLASS TITLE [TIMEOUT_MS] | "
               "waittext CLASS TITLE TEXT [TIMEOUT_MS] | close CLASS TITLE | rect CLASS TITLE\n",
               stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    const std::string command = argv[1];
    if (command == "press") {
        const auto seen = fixture::AnswerMessageBox(argv[2], std::atoi(argv[3]), 0, Timeout(argc, argv, 4));
        if (!seen.pressed)
            return 1;
        std::printf("%s\n", seen.text.c_str());
        return 0;
    }
    if (command == "wait") {
        const bool visible = fixture::WaitUntil(
            [&] {
                const HWND window = fixture::FindTopLevel(argv[2], argv[3]);
                return window != nullptr && ::IsWindowVisible(window);
            },
            Timeout(argc, argv, 4));
        return visible ? 0 : 1;
    }
    if (command == "waittext" && argc >= 5) {
        const bool shown = fixture::WaitUntil(
            [&] {
                const HWND window = fixture::FindTopLevel(argv[2], argv[3]);
                if (window == nullptr)
                    return false;
                for (HWND child : fixture::ChildWindows(window))
                    if (fixture::WindowText(child) == argv[4])
                        return true;
                return false;
            },
            Timeout(argc, argv, 5));
        return shown ? 0 : 1;
    }
    if (command == "rect") {
        const HWND window = fixture::FindTopLevel(argv[2], argv[3]);
        RECT rect = {};
        if (window == nullptr || !::GetWindowRect(window, &rect))
            return 1;
        std::printf("%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top);
        return 0;
    }
    if (command == "close") {
        const HWND window = fixture::FindTopLevel(argv[2], argv[3]);
        if (window == nullptr)
            return 1;
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    return Usage();
}
