// The removal operations: each removes one kind of trace of the product, or supplies one thing the
// removal stages need.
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

} // namespace u_Define
