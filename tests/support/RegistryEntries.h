// Registry keys and values made, read and locked in the test's prefix.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace fixture {

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size);
void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text,
               DWORD type = REG_SZ);
void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value);
void MakeKey(HKEY root, const std::string& key);
bool KeyExists(HKEY root, const std::string& key);
bool ValueExists(HKEY root, const std::string& key, const std::string& name);
void DeleteKeyTree(HKEY root, const std::string& key);
std::vector<std::string> ValueNames(HKEY root, const std::string& key);
std::vector<std::string> SubkeyNames(HKEY root, const std::string& key);
// Leaves the key readable but refuses it to anyone who asks for full access (KEY_ALL_ACCESS), as
// HKEY_LOCAL_MACHINE is refused to a user without administrator rights.
void DenyFullAccess(HKEY root, const std::string& key);
// Makes key of root a registry link to target, a key path below HKEY_LOCAL_MACHINE, as any user can
// in their own hive (REG_OPTION_CREATE_LINK, then the REG_LINK value "SymbolicLinkValue"). The keys
// above it are made as needed.
void MakeRegistryLink(HKEY root, const std::string& key, const std::string& target);
// True while key of root is still a registry link (opened as itself, REG_OPTION_OPEN_LINK).
bool IsRegistryLink(HKEY root, const std::string& key);
// Every key and value below key of root, in the view given (0, KEY_WOW64_32KEY or KEY_WOW64_64KEY):
// one line a key and one a value with its type and data in hex, sorted, names in UTF-8. Two listings
// are equal when nothing there changed.
std::string RegistryListing(HKEY root, const std::string& key, REGSAM view = 0);
// The paths queued for deletion at the next start of Windows (PendingFileRenameOperations), in the
// order queued, as Windows keeps them ("\\??\\C:\\..."). A queued rename fails the test.
std::vector<std::string> QueuedDeletions();

} // namespace fixture
