/*
 * Gives a component a periodic callback by way of a message-only window: the system timer posts
 * WM_TIMER there and WndProc calls OnTimer. The setters, SetEvent and Loaded all lead to
 * UpdateTimer, which stops the system timer and starts it again only when nothing holds it back,
 * so properties may arrive in any order while a description loads.
 */
#include "classlib/ExtCtrls.h"

namespace classlib {

namespace {

constexpr char kTimerWindowClass[] = "TTimerWindow";
constexpr UINT_PTR kTimerId = 1;

} // namespace

TTimer::TTimer() {
    RegisterWindowClass(kTimerWindowClass, 0, nullptr);
    CreateWindowHandle(kTimerWindowClass, "", 0, 0, RECT{}, HWND_MESSAGE);
}

TTimer::~TTimer() {
    if (HandleAllocated())
        ::KillTimer(Handle(), kTimerId);
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled_ != enabled) {
        enabled_ = enabled;
        UpdateTimer();
    }
}

void TTimer::SetInterval(UINT interval) {
    if (interval_ != interval) {
        interval_ = interval;
        UpdateTimer();
    }
}

void TTimer::SetProperty(const std::string& property, const TPropertyValue& value) {
    if (property == "Enabled") {
        SetEnabled(value.AsBoolean(property));
    } else if (property == "Interval") {
        const int interval = value.AsInteger(property);
        // Refused before the cast, which would turn -1 into 4294967295 milliseconds.
        if (interval < 0)
            value.Invalid(property);
        SetInterval(static_cast<UINT>(interval));
    } else {
        TComponent::SetProperty(property, value);
    }
}

void TTimer::SetEvent(const std::string& event, TNotifyEvent handler, int line) {
    if (event != "OnTimer") {
        TComponent::SetEvent(event, std::move(handler), line); // raises: a timer has no other event
        return;
    }
    OnTimer = std::move(handler);
    UpdateTimer();
}

void TTimer::Loaded() {
    TComponent::Loaded();
    UpdateTimer();
}

void TTimer::WndProc(TMessage& message) {
    if (message.Msg == WM_TIMER) {
        // A WM_TIMER already queued when the timer was disabled must not run the handler.
        if (enabled_ && OnTimer)
            OnTimer(this);
        return;
    }
    DefaultHandler(message);
}

// Stops first, so a changed interval counts from now and not from the last tick. An interval of 0,
// a missing handler or a load in progress leaves the timer stopped.
void TTimer::UpdateTimer() {
    ::KillTimer(Handle(), kTimerId);
    if (Loading() || !enabled_ || interval_ == 0 || !OnTimer)
        return;
    if (::SetTimer(Handle(), kTimerId, interval_, nullptr) == 0)
        throw EOutOfResources("Not enough timers available");
}

} // namespace classlib
