#include "platform/ShellRun.h"

#include "platform/Handles.h"

#include <shellapi.h>

namespace platform {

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
    return process && ::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0;
}

} // namespace platform
