// Security descriptors as Windows gives them, for the files and folders a test plants: Wine stores
// none and makes one up that lets the running account do everything.
#pragma once

#include "platform/FolderSecurity.h"
#include "platform/Handles.h"

#include <string>
#include <utility>
#include <vector>

namespace fixture {

// TrustedInstaller, the owner of the system's own folders.
#define UNTSAL_TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// C:\Program Files (and the Windows folder's own folders) as Windows 10 and 11 install it.
inline const std::wstring kSystemFolderSddl =
    L"O:" UNTSAL_TI L"G:" UNTSAL_TI L"D:PAI(A;;FA;;;" UNTSAL_TI L")(A;CIIO;GA;;"
    L";" UNTSAL_TI L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)("
    L"A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;"
    L";0x1200a9;;;BU)"
    L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)"
    L"(A;OICIIO;GXGR;;;S-1-15-2-2)";
// A folder or file an installer made below it: owned by Administrators, every entry inherited.
inline const std::wstring kInstalledSddl =
    L"O:BAG:SYD:AI(A;ID;FA;;;" UNTSAL_TI L")(A;CIIOID;GA;;;" UNTSAL_TI L")(A;ID;0x1301bf;;;SY)"
    L"(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)"
    L"(A;OICIIOID;GA;;;CO)";

// A reader of descriptors (platform::SecurityReaderScope) that gives what a handle has open the SDDL
// listed for its path (compared ignoring case), and kInstalledSddl to every other path. Fails the test
// for an SDDL it cannot read.
platform::SecurityReader DescriptorsByPath(std::vector<std::pair<std::string, std::wstring>> descriptors);

// This process's own token, opened to query, duplicate and act as (OpenProcessToken). Fails the test
// when it cannot be opened.
platform::TokenHandle OwnToken();

} // namespace fixture
