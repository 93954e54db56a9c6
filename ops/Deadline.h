// The run's deadline (/TIMEOUT): every wait of the removal takes the earlier of its own limit and the
// time left, so that the run ends, and says where it stood, before a deployment system kills it.
#pragma once

#include <windows.h>

namespace u_Define {

class TDeadline {
public:
    // None: nothing is cut short.
    TDeadline() = default;
    // seconds from now. GetTickCount64 does not wrap, and counts on through sleep as a deployment
    // system's own limit does.
    explicit TDeadline(DWORD seconds) : end_(::GetTickCount64() + 1000ull * seconds) {}

    // Milliseconds left, 0 once it has passed; never INFINITE, which a wait would take as no limit.
    DWORD Left() const {
        const ULONGLONG now = ::GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now < INFINITE ? end_ - now : INFINITE - 1);
    }
    bool Passed() const { return ::GetTickCount64() >= end_; }
    // A wait's own limit, cut to the time left.
    DWORD Within(DWORD limitMs) const {
        const DWORD left = Left();
        return limitMs < left ? limitMs : left;
    }

private:
    ULONGLONG end_ = ~0ull;
};

} // namespace u_Define
