// The timer.
#pragma once

#include "classlib/Controls.h"

namespace classlib {

// Runs OnTimer every Interval milliseconds while Enabled, through WM_TIMER messages of a hidden
// window of its own, so OnTimer runs on this thread when it takes its messages. A timer stops only
// when it is disabled.
class TTimer : public TComponent, public TWinObject {
public:
    TTimer();
    ~TTimer() override;

    TNotifyEvent OnTimer;

    bool Enabled() const { return enabled_; }
    // Starting the timer raises EOutOfResources ("Not enough timers available") when the system
    // has none to give.
    void SetEnabled(bool enabled);
    UINT Interval() const { return interval_; }
    void SetInterval(UINT interval);

    // Enabled and Interval.
    void SetProperty(const std::string& property, const TPropertyValue& value) override;
    void SetEvent(const std::string& event, TNotifyEvent handler, int line) override;
    void Loaded() override;

protected:
    void WndProc(TMessage& message) override;

private:
    void UpdateTimer();

    bool enabled_ = true;
    UINT interval_ = 1000;
};

} // namespace classlib
