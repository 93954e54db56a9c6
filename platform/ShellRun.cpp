#include "platform/ShellRun.h"

#include "platform/Handles.h"

#include <shellapi.h>

namespace platform {

namespace {

// Handles only the messages other threads have sent to this one; posted messages and input stay in
// the queue, so the caller's windows take no clicks meanwhile.
void HandleSentMessages() {
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// A program that sends a message to this thread's windows (a broadcast such as WM_SETTINGCHANGE, or
// a message to one of them) waits until this thread takes it. A plain WaitForSingleObject would
// then wait for the program while the program waits for us, until the limit runs out.
bool WaitAnsweringSentMessages(HANDLE process, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        HandleSentMessages();
        const DWORD elapsed = ::GetTickCount() - start; // unsigned: right across the counter's wrap
        // Every sent message ends a wait early; a program that keeps sending would hold a wait that
        // starts again after each one for as long as it likes. Past the limit the process is looked
        // at once more, without waiting, and that is the answer.
        if (elapsed >= timeoutMs)
            return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &process, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            return woken == WAIT_OBJECT_0; // ended; or the limit, or a failed wait
    }
}

} // namespace

bool RunHiddenAndWait(const std::string& program, const std::string& parameters, DWORD timeoutMs) {
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExA(&info))
        return false;
    ProcessHandle process(info.hProcess);
    return process && WaitAnsweringSentMessages(process.get(), timeoutMs);
}

} // namespace platform
