// The usage box of /?: the switches and the exit codes, in Korean and English.
#pragma once

namespace app {

// Code page 949, shown through the wide function so that it reads right whatever the system's code page.
extern const char USAGE_TEXT[];

// Shows the usage in one box (owner none, OK) and returns when it is answered; where nobody can see
// the screen (a service's session), shows nothing.
void ShowUsage();

} // namespace app
