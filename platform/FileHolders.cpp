#include "platform/FileHolders.h"

#include "platform/BindByName.h"
#include "platform/Handles.h"
#include "platform/PathText.h"
#include "platform/ProcessApi.h"
#include "platform/SystemLibrary.h"

#include <utility>

namespace platform {

namespace {

// RmGetList says how many entries it needs; a process that opens the file between the calls makes it
// say more. A few tries, then the manager cannot say.
constexpr int kListTries = 3;

// rstrtmgr.dll from the System folder, its four functions bound together or not at all, once.
const RestartManagerFunctions* SystemRestartManager() {
    static const RestartManagerFunctions* const bound = []() -> const RestartManagerFunctions* {
        static RestartManagerFunctions functions;
        const HMODULE module = LoadSystemLibrary(L"rstrtmgr.dll");
        if (module == nullptr || !BindByName(module, "RmStartSession", functions.startSession) ||
            !BindByName(module, "RmRegisterResources", functions.registerResources) ||
            !BindByName(module, "RmGetList", functions.getList) ||
            !BindByName(module, "RmEndSession", functions.endSession))
            return nullptr;
        return &functions;
    }();
    return bound;
}

// The system's manager stands for itself here; a scope puts another in its place.
const RestartManagerFunctions kSystem = {};
const RestartManagerFunctions* current = &kSystem;

const RestartManagerFunctions* Manager() {
    return current == &kSystem ? SystemRestartManager() : current;
}

// The process's executable by its own record, when the process of that ID is still the one the manager
// named (the same start time: an ID is reused once its process ended); else the manager's name for it.
std::wstring ExecutableOf(const RM_PROCESS_INFO& info) {
    const ProcessHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.Process.dwProcessId));
    FILETIME created, exited, kernel, user;
    if (process && ::GetProcessTimes(process.get(), &created, &exited, &kernel, &user) &&
        ::CompareFileTime(&created, &info.Process.ProcessStartTime) == 0) {
        const std::wstring path = ProcessImage().ImagePath(process.get());
        if (!path.empty())
            return NameOf(path);
    }
    return info.strAppName;
}

// The list of the session's holders: empty when the manager fails or names none.
std::vector<RM_PROCESS_INFO> ListOf(const RestartManagerFunctions& manager, DWORD session) {
    std::vector<RM_PROCESS_INFO> list;
    for (int tries = 0; tries < kListTries; ++tries) {
        UINT needed = 0;
        UINT count = static_cast<UINT>(list.size());
        DWORD reasons = 0;
        const DWORD result = manager.getList(session, &needed, &count, list.empty() ? nullptr : list.data(), &reasons);
        if (result == ERROR_SUCCESS) {
            list.resize(count < list.size() ? count : list.size());
            return list;
        }
        if (result != ERROR_MORE_DATA || needed == 0)
            break;
        list.resize(needed);
    }
    return {};
}

} // namespace

std::vector<FileHolder> FileHolders(const std::wstring& path) {
    const RestartManagerFunctions* manager = Manager();
    std::vector<FileHolder> holders;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (manager == nullptr || manager->startSession(&session, 0, key) != ERROR_SUCCESS)
        return holders;
    LPCWSTR names[] = {path.c_str()};
    if (manager->registerResources(session, 1, names, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        for (const RM_PROCESS_INFO& info : ListOf(*manager, session))
            holders.push_back({ExecutableOf(info), info.Process.dwProcessId, info.TSSessionId,
                               info.ApplicationType == RmService ? info.strServiceShortName : L""});
    }
    manager->endSession(session);
    return holders;
}

RestartManagerScope::RestartManagerScope(const RestartManagerFunctions* functions)
    : previous_(std::exchange(current, functions)) {}

RestartManagerScope::~RestartManagerScope() {
    current = previous_;
}

} // namespace platform
