// What the system names a file or folder held open by: the path it reaches it by, and how many names
// (hard links) it has. Asked of the handle, never of a path, so that the answer is about what is held.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The path the system reaches what handle holds by, every link on the way resolved, below its volume's
// root ("\Users\x", FileNameInformation); "" when it cannot tell, and then error says why. Cheap enough
// for every entry of a walk: GetFinalPathNameByHandleW adds a drive letter's lookup and normalisation
// that cost a tree of 20,000 files under Wine a fifth more time than all the rest of its walk. Under Wine
// it shows a link's target, as the other does.
std::wstring FinalPath(HANDLE handle, DWORD& error);

// The same with the volume as the caller would write it, "C:\..." or "\\server\share\..."
// (GetFinalPathNameByHandleW): for a path given by a user, where the drive or share matters as well (a
// link to another volume, a mapped or subst drive, a DFS namespace); "" when it cannot be had.
std::wstring FinalPathWithVolume(HANDLE handle);

// How many names the file handle holds has (FileStandardInfo: NumberOfLinks); 0 when that cannot be read,
// and then GetLastError says why.
DWORD NameCount(HANDLE handle);

} // namespace platform
