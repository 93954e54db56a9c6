#include "ops/Files.h"

#include "classlib/Application.h"
#include "platform/Token.h"

namespace u_Define {

namespace {

// "C:\" is 3 characters: a drive root is never emptied.
constexpr std::size_t kShortestFolder = 4;

// Every entry below the folder deleted through its own handle when it is listed, every sub-folder
// emptied and then removed; what stays is left (LeaveEntry), what went meanwhile is not told.
class Emptying : public platform::TreeVisitor {
public:
    explicit Emptying(TLeftovers leftovers) : leftovers_(leftovers) {}

    // While the thread acts as a user in their places, no window message is handled: whatever a
    // message leads to (a repaint, a close request, a message another program sent) would run as that
    // user, or be answered on their behalf. The window waits until the user's places are done.
    void AtEntry() override {
        if (!platform::ThreadActsAsAnotherUser())
            classlib::Application.ProcessMessages();
    }
    void AtLeaf(const platform::WalkedFolder& in, const platform::ListedEntry& entry) override {
        Left(in, entry, in.Delete(entry, platform::ReadOnly::Goes));
    }
    void NotEntered(const platform::WalkedFolder& in, const platform::ListedEntry& entry,
                    const platform::WalkStep& why) override {
        Left(in, entry, why);
    }
    // A sub-folder is removed after what it holds, so that what stays of it is queued before it. One
    // held open elsewhere without delete sharing was still emptied, and stays with that error.
    void AfterFolder(const platform::WalkedFolder& in, const platform::ListedEntry& entry,
                     const platform::WalkedFolder& inner) override {
        Left(in, entry, inner.Remove(platform::ReadOnly::Goes));
    }

private:
    void Left(const platform::WalkedFolder& in, const platform::ListedEntry& entry, const platform::WalkStep& why) {
        if (!why && why.result != platform::WalkResult::Missing)
            LeaveEntry(in, entry, why, leftovers_);
    }

    TLeftovers leftovers_;
};

} // namespace

// One walk (platform/FileWalk.h), each entry reached and deleted through its own handle, each sub-folder
// emptied once and then removed (Emptying). Also this unit's: which folders are refused, the window
// messages between entries, and what becomes of an entry that stays.
void DeleteFolderFiles(const TPlace& folder, TLeftovers leftovers) {
    if (folder.Path.find(L':') == std::wstring::npos || folder.Path.size() < kShortestFolder)
        return;
    // A link on the way, or the folder itself a link (made by anyone who can write where it lies: the
    // Start menu is the user's own), ends the walk: emptying it would empty its target, with this
    // program's rights.
    const platform::FolderChain walk = platform::Reach(folder.Root, folder.Path);
    if (!walk.Step() || walk.Parent() == nullptr) // nothing below the root: the system's own folder
        return;
    Emptying emptying(leftovers);
    platform::WalkTree(walk.Target(), emptying);
}

} // namespace u_Define
