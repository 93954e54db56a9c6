// Where the program's libraries come from: the System folder only, never the program's own folder.
// The program runs elevated, from wherever it was downloaded to; a DLL put beside it under the name
// of a library it loads would run inside it with its rights.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

enum class LibrarySearch {
    SystemFolderOnly,   // SetDefaultDllDirectories took
    ProgramFolderFirst, // the system lacks it or refused it: only the current folder is out
};

// Where the search function is looked for. Only tests name another.
struct LibrarySearchNames {
    std::string setDefaultDirectories = "SetDefaultDllDirectories";
};

// Every library loaded by name from now on, and every library those load in turn, is looked for in
// the System folder alone (SetDefaultDllDirectories). Where the system lacks that function (Windows
// Vista and 7 without update KB2533623), the current folder is at least taken out of the search
// (SetDllDirectoryW with ""); the program's folder then stays first for every library a system
// library loads by its bare name, which nothing the program does can change: the answer says so, and
// the caller decides whether to go on. Call it first thing in WinMain: the libraries loaded before it
// are the ones the program imports, all of them known to the system.
LibrarySearch KeepLibrarySearchInSystemFolder(const LibrarySearchNames& names = {});

// Loads the library of that name from the System folder, by its full path; null when it is not there.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The full path of name in the System folder; "" when the folder cannot be had.
std::wstring SystemFolderPath(const wchar_t* name);

} // namespace platform
