// Another user of the machine, logged off, as Windows keeps one: an entry in the list of profiles, a
// profile folder with a desktop and a Start menu, and a hive file. Wine has one user, so the test
// makes them up.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace fixture {

constexpr char PROFILE_LIST[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

struct OtherProfile {
    std::string Sid;
    std::string Folder;        // C:\users\<name>\ .
    std::string DesktopFolder; // both with a backslash
    std::string ProgramsFolder;
    std::string HiveFile; // <Folder>NTUSER.DAT
};

// Lists the user sid under ProfileList with the profile folder C:\users\<name> (written with
// %SystemDrive%, as Windows writes it), makes its Desktop and Start-menu folders, and writes its hive
// file with RegSaveKey from a scratch key holding the user's "User Shell Folders" (written with
// %USERPROFILE%) and whatever fill puts below the hive's root. Without a hive, no file is written.
enum class HiveFile { Written, Missing };
OtherProfile MakeOtherProfile(const std::string& sid, const std::string& name,
                              const std::function<void(HKEY root)>& fill = {}, HiveFile hive = HiveFile::Written);

// Loads the hive file below HKEY_USERS under name and leaves it loaded, as a run that was killed leaves
// the hives it loaded.
void LoadHiveAndLeaveIt(const std::string& name, const std::string& file);

} // namespace fixture
