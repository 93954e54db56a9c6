// Files and folders in the test's prefix: made, read, listed and held open.
#pragma once
#include <windows.h>

#include "platform/Handles.h"

#include <string>
#include <vector>

namespace fixture {

// A fresh, empty folder for the running test, ending in a backslash: C:\untsal-test\<suite>.<test>\.
std::string ScratchFolder();
void MakeFolder(const std::string& path); // parents included
void MakeFile(const std::string& path, const std::string& content = "x", DWORD attributes = 0);
void SetAttributes(const std::string& path, DWORD attributes);
DWORD Attributes(const std::string& path); // INVALID_FILE_ATTRIBUTES when missing
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// The same through the wide \\?\ form, which also sees paths longer than MAX_PATH.
bool IsFolderW(const std::string& path);
std::wstring Widen(const std::string& text); // from the ANSI code page
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadText(const std::string& path);
// Copies a file, making the target's folders first.
void CopyFileTo(const std::string& source, const std::string& target);

// Holds a file open without delete sharing, as a running program holds its files.
platform::FileHandle HoldOpen(const std::string& path);

} // namespace fixture
