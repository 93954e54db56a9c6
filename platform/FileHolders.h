// Which processes hold a file open, as the Restart Manager of Windows tells it (rstrtmgr.dll, Windows
// Vista and later), bound by name from the System folder: a system without it reads as "cannot say".
#pragma once

#include <windows.h>
#include <restartmanager.h>

#include <string>
#include <vector>

namespace platform {

struct FileHolder {
    // The executable's file name ("tesalo.exe"); where the process cannot be opened any more as the one
    // the manager named, the name the manager gives it (strAppName).
    std::wstring executable;
    DWORD processId = 0;
    DWORD session = 0;
    std::wstring service; // a service's short name (strServiceShortName); "" for any other program
};

// The processes that hold the file at path open; empty when the manager cannot say (it is missing, a
// call failed, or it names none). One session of its own (RmStartSession), ended on every path.
std::vector<FileHolder> FileHolders(const std::wstring& path);

// The Restart Manager's functions the question takes, with their signatures.
struct RestartManagerFunctions {
    DWORD(WINAPI* startSession)(DWORD* session, DWORD flags, WCHAR key[]) = nullptr;
    DWORD(WINAPI* registerResources)
    (DWORD session, UINT files, LPCWSTR names[], UINT processes, RM_UNIQUE_PROCESS unique[], UINT services,
     LPCWSTR serviceNames[]) = nullptr;
    DWORD(WINAPI* getList)
    (DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO list[], LPDWORD rebootReasons) = nullptr;
    DWORD(WINAPI* endSession)(DWORD session) = nullptr;
};

// While it lives, the manager is functions instead (null: as if rstrtmgr.dll were missing). Wine's
// manager is a stub that names nobody: a test gives the answers Windows gives through this. One at a
// time, on one thread.
class RestartManagerScope {
public:
    explicit RestartManagerScope(const RestartManagerFunctions* functions);
    ~RestartManagerScope();
    RestartManagerScope(const RestartManagerScope&) = delete;
    RestartManagerScope& operator=(const RestartManagerScope&) = delete;

private:
    const RestartManagerFunctions* previous_;
};

} // namespace platform
