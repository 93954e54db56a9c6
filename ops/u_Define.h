// The removal operations: each removes one kind of trace of the product, or supplies one thing the
// removal stages need. None reports what it found or whether it succeeded.
#pragma once

#include <cstdint>
#include <string>

namespace u_Define {

// Folder codes for GetFolderPath. 240 to 255 are our own; every other code is a shell folder
// identifier (CSIDL_...) handed to the shell unchanged.
constexpr std::uint32_t FOLDER_WINDOWS = 240;
constexpr std::uint32_t FOLDER_WINDOWSDRIVE = 241;
constexpr std::uint32_t FOLDER_SYSTEM = 242;
constexpr std::uint32_t FOLDER_TEMP = 243;
constexpr std::uint32_t FOLDER_DOWNLOADEDPROGRAMS = 253;
constexpr std::uint32_t FOLDER_QUICKLAUNCH = 254;
constexpr std::uint32_t FOLDER_PROGRAMFILES = 255;

// The path of an existing folder ending in exactly one backslash, or "" when the folder does not
// exist or cannot be determined.
std::string GetFolderPath(std::uint32_t code);

// Deletes every file and subfolder inside folder (a path with a drive), whatever their attributes,
// and leaves folder itself. Lets the application handle its waiting messages between entries.
void DeleteFolderFiles(const std::string& folder);

// Ends every process started from exactly the file path, pausing 500 ms after each. True when the
// process list was walked to its end; every error is kept here.
bool TerminateProcessByPath(const std::string& path);

// Asks every Internet Explorer ("IEFrame") and Explorer folder ("CabinetWClass") window to close.
void CloseBrowserWindows();

// The product's class registration, start-up entry and uninstall entry under HKEY_LOCAL_MACHINE.
void RemoveRegistryEntries();

// The maker's certificate among the current user's trusted publishers and its entries in the
// software-publishing trust database. Raises the registry error for a value that is not text.
void RemovePublisherTrust();

// Unregisters the downloaded ActiveX control and deletes it with its companion files.
void RemoveActiveXControl();

// Set by RemoveActiveXControl at each call; live until the program ends.
extern std::string WindowsFolderPath;
extern std::string SystemFolderPath;

} // namespace u_Define
