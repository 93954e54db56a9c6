// The owner of a shell item list (SHGetSpecialFolderLocation), kept apart from Handles.h so that only
// the code that asks the shell pulls in its header.
#pragma once

#include "platform/Handles.h"

#include <shlobj.h>

namespace platform {

// Item lists come from the shell's allocator and go back to it.
using ItemIdList = UniqueHandle<NullIsEmpty<LPITEMIDLIST, ::CoTaskMemFree>>;

} // namespace platform
