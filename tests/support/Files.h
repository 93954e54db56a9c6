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
// Byte by byte, the letters A to Z only: for a test that matches paths it spelled itself against what
// the program or the system gives back, where only the case of ASCII letters can differ. The program
// compares paths as Windows does (platform::SamePath); this would also lower trail bytes.
std::string LowerAscii(std::string text);
bool IsFolder(const std::string& path);
// The same through the wide \\?\ form, which also sees paths longer than MAX_PATH.
bool IsFolderW(const std::string& path);
std::wstring Widen(const std::string& text); // from the ANSI code page
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadText(const std::string& path);
// Copies a file, making the target's folders first.
void CopyFileTo(const std::string& source, const std::string& target);

// Makes link a Unix symbolic link to target (relative to link's folder, with forward slashes, as ln
// takes it): the only link Wine shows Windows code. A link to a folder lists as a folder and a reparse
// point; a link to a file shows as the file itself; every open reaches what it leads to, and deleting
// one deletes that. Windows code cannot make one under Wine, nor move one (that moves its target): the
// host's own ln makes it, started through Wine's \\?\unix\ path, inside the test's fenced prefix.
// Fails the test when the link does not appear.
void MakeLink(const std::string& link, const std::string& target);

// Every file and folder below folder (a path ending in a backslash), one line each with its
// attributes and size, sorted, names in UTF-8; a folder that is a link is listed, not entered, and
// the folder skip (with its backslash) is left out. Two listings are equal when nothing there changed.
std::string TreeListing(const std::string& folder, const std::string& skip = "");

// Holds a file open without delete sharing, as a running program holds its files.
platform::FileHandle HoldOpen(const std::string& path);

} // namespace fixture
