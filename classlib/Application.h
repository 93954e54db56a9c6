// The application object: owner of the main form, the message loop and the standard error box.
#pragma once

#include <windows.h>

namespace classlib {

class TApplication {
public:
    // Handles every message waiting in this thread's queue, then returns. A quit message is not
    // acted on here: it only marks the application as terminated, and the message loop ends.
    void ProcessMessages();
    bool Terminated() const { return terminated_; }

private:
    bool ProcessMessage(MSG& msg);

    bool terminated_ = false;
};

// The one application object of the program.
extern TApplication Application;

} // namespace classlib
