// The tree deleter as it was before it walked by handle: every call takes a path, and the system
// resolves the whole path again at each one. Kept here only to be measured beside the walker that
// replaced it, on the same machine in the same run: never part of the program.
#pragma once

#include <string>

namespace bench {

// Empties folder the way the program did: two passes over a search by path, attributes cleared by path
// before each deletion, a link only unlinked, window messages let through at every entry.
void PathWalkDeleteFolderFiles(const std::string& folder);

} // namespace bench
