#include "platform/WindowMessages.h"

namespace platform {

namespace {

// How often the receiver is looked at while no answer comes.
constexpr DWORD kPollMs = 100;

// One wait for an answer. The waits of this thread form a chain (a handler of a message that
// arrives during a wait may wait in turn); the answer callback looks only at waits still in the
// chain. An answer can come long after its wait gave up on a hung window, when the window
// recovers: it then finds nothing and is dropped, so it never touches a finished wait.
struct Wait {
    ULONG_PTR request;
    bool answered = false;
    Wait* outer;
};

Wait* innermostWait = nullptr;
ULONG_PTR lastRequest = 0;

void CALLBACK Answered(HWND, UINT, ULONG_PTR request, LRESULT) {
    for (Wait* wait = innermostWait; wait != nullptr; wait = wait->outer)
        if (wait->request == request)
            wait->answered = true;
}

class ChainedWait {
public:
    ChainedWait() : wait_{++lastRequest, false, innermostWait} { innermostWait = &wait_; }
    ~ChainedWait() { innermostWait = wait_.outer; }
    ChainedWait(const ChainedWait&) = delete;
    ChainedWait& operator=(const ChainedWait&) = delete;

    ULONG_PTR Request() const { return wait_.request; }
    bool Answered() const { return wait_.answered; }

private:
    Wait wait_;
};

// The answer comes to this thread the way a sent message does. Only those are handled, so the
// caller's own windows take no input and are not repainted meanwhile, as during a SendMessageA.
void HandleSentMessages() {
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

} // namespace

// SendMessageTimeoutA with SMTO_ABORTIFHUNG does not do: its bound also cuts short a window that
// asks its user a question for longer than that, and a thread that stops responding during the call
// is noticed only when the bound runs out. The system's own test (IsHungAppWindow: no message taken
// for 5 s while not waiting for one) picks exactly the windows that will not answer.
bool SendMessageWhileResponsive(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs) {
    ChainedWait wait;
    const DWORD start = ::GetTickCount();
    if (!::SendMessageCallbackA(window, message, wParam, lParam, Answered, wait.Request()))
        return false;
    for (;;) {
        HandleSentMessages();
        if (wait.Answered())
            return true;
        const DWORD elapsed = ::GetTickCount() - start; // unsigned: right across the counter's wrap
        if (!::IsWindow(window) || ::IsHungAppWindow(window) || elapsed >= timeoutMs)
            return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs - elapsed < kPollMs ? timeoutMs - elapsed : kPollMs,
                                      QS_SENDMESSAGE, 0);
    }
}

bool WindowBelongsTo(HWND window, DWORD processId) {
    DWORD owner = 0;
    return processId != 0 && ::GetWindowThreadProcessId(window, &owner) != 0 && owner == processId;
}

} // namespace platform
