// One removal per machine at a time: every copy of the program takes this machine-wide mutex
// (platform::MachineWideMutex) before anything else, and holds it for its whole run.
#pragma once

namespace app {

// The mutex's name, and in Windows that has them the name of its private namespace. Fixed for every
// version of the program: two versions must not run at once either.
constexpr wchar_t SINGLE_RUN_NAME[] = L"untsal-removal-5b1e9c47";

} // namespace app
