// Where the program's libraries come from: the System folder only, never the program's own folder.
// The program runs elevated, from wherever it was downloaded to; a DLL put beside it under the name
// of a library it loads would run inside it with its rights.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Every library loaded by name from now on, and every library those load in turn, is looked for in
// the System folder alone (SetDefaultDllDirectories). Where the system lacks that function (Windows
// Vista and 7 without its update), the current folder is at least taken out of the search
// (SetDllDirectoryW with ""); the program's folder then stays first, which is why LoadSystemLibrary
// and the delayed imports name the System folder themselves. Call it first thing in WinMain: the
// libraries loaded before it are the ones the program imports, all of them known to the system.
void KeepLibrarySearchInSystemFolder();

// Loads the library of that name from the System folder, by its full path; null when it is not there.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The full path of name in the System folder; "" when the folder cannot be had.
std::wstring SystemFolderPath(const wchar_t* name);

} // namespace platform
