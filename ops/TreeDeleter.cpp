#include "ops/Files.h"

#include "classlib/Application.h"
#include "platform/Accounts.h"

namespace u_Define {

namespace {

// "C:\" is 3 characters: a drive root is never emptied.
constexpr std::size_t kShortestFolder = 4;

} // namespace

// Part of the work is the walker's (platform/FileWalk.h): one walk, each entry reached and deleted
// through its own handle, each sub-folder emptied once and then removed. What is this unit's: which folders are
// refused, the window messages between entries, and what becomes of an entry that stays.
void DeleteFolderFiles(const TPlace& folder, TLeftovers leftovers) {
    if (folder.Path.find(L':') == std::wstring::npos || folder.Path.size() < kShortestFolder)
        return;
    // A link on the way, or the folder itself a link (made by anyone who can write where it lies: the
    // Start menu is the user's own), ends the walk: emptying it would empty its target, with this
    // program's rights.
    const platform::FolderWalk walk(folder.Root, folder.Path, platform::FolderUse::Look);
    if (!walk.Step() || walk.LastFolder() == nullptr) // nothing below the root: the system's own folder
        return;
    // While the thread acts as a user in their places, no window message is handled: whatever a
    // message leads to (a repaint, a close request, a message another program sent) would run as that
    // user, or be answered on their behalf. The window waits until the user's places are done.
    platform::EmptyFolder(walk.Folder(),
                          {[](const std::wstring&) {
                               if (!platform::ThreadActsAsAnotherUser())
                                   classlib::Application.ProcessMessages();
                           },
                           [leftovers](const platform::WalkedFolder& in, const platform::ListedEntry& entry,
                                       const platform::WalkStep& why) { LeaveEntry(in, entry, why, leftovers); }});
}

} // namespace u_Define
