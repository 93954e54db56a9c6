// Emptying a large folder tree: the tree deleter against the command interpreter's "rd /s /q".
//
//   bench_tree make FOLDER    makes the tree: 1,000 folders in three levels below FOLDER, 20 files
//                             in each and in FOLDER (20,020), some hidden, read-only or system,
//                             folders included
//   bench_tree ours FOLDER    DeleteFolderFiles, then RemoveFolderOrQueue, as the removal does with
//                             the install folder: the walk by handle from FOLDER's parent
//                                                   -> "ours MS LEFT"
//   bench_tree before FOLDER  the same by the path walk it replaced (bench/PathWalk.h)
//                                                   -> "before MS LEFT"
//   bench_tree rd FOLDER      cmd /c rd /s /q FOLDER -> "rd MS LEFT"
//   bench_tree cmd            cmd /c rem, the command interpreter's own start and end -> "cmd MS"
//   bench_tree chain FOLDER   makes a chain of folders below FOLDER as deep as the walk goes (FOLDER
//                             one below its parent, the walk's root, and 255 below it), a file at
//                             the bottom, and empties and removes it as "ours" does
//                                                   -> "chain MS LEFT OPENS"
//   bench_tree makechain FOLDER   only makes that chain (for "ours" of another build)
//
// LEFT counts the entries still below FOLDER afterwards: 0 when the whole tree went.
#include "bench/BenchSupport.h"
#include "bench/PathWalk.h"
#include "ops/Files.h"
#include "platform/FileWalk.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kTopFolders = 10;
constexpr int kMiddleFolders = 9;   // in each top folder
constexpr int kLeafFolders = 10;    // in each middle folder: 10 + 90 + 900 = 1,000 folders
constexpr int kFilesPerFolder = 20; // 20,000 files
constexpr char kContent[] = "a file of the product, about a hundred bytes long, standing in for a real one.....\r\n";

// Every tenth file read-only, every tenth hidden, every fiftieth system; every twentieth folder
// hidden and every twenty-fifth read-only.
DWORD FileAttributes(int index) {
    DWORD attributes = 0;
    if (index % 10 == 3)
        attributes |= FILE_ATTRIBUTE_READONLY;
    if (index % 10 == 7)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (index % 50 == 11)
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    return attributes;
}

DWORD FolderAttributes(int index) {
    DWORD attributes = 0;
    if (index % 20 == 9)
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (index % 25 == 4)
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

std::string Numbered(const char* prefix, int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%02d", prefix, n);
    return name;
}

class TreeMaker {
public:
    void Make(const std::string& folder, int level) {
        if (!::CreateDirectoryA(folder.c_str(), nullptr))
            bench::Fail("cannot create " + folder);
        const DWORD attributes = level > 0 ? FolderAttributes(folders_++) : 0;
        MakeFiles(folder);
        const int children = level == 0 ? kTopFolders : level == 1 ? kMiddleFolders : level == 2 ? kLeafFolders : 0;
        for (int i = 0; i < children; ++i)
            Make(folder + "\\" + Numbered("d", i), level + 1);
        // Set once the folder is filled, so that they cannot get in the way of making its entries.
        if (attributes != 0)
            ::SetFileAttributesA(folder.c_str(), attributes);
    }

private:
    void MakeFiles(const std::string& folder) {
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const std::string path = folder + "\\" + Numbered("f", i) + ".dat";
            {
                const platform::FileHandle file(
                    ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
                if (!file)
                    bench::Fail("cannot create " + path);
                DWORD written = 0;
                ::WriteFile(file.get(), kContent, sizeof kContent - 1, &written, nullptr);
            }
            if (const DWORD attributes = FileAttributes(files_++))
                ::SetFileAttributesA(path.c_str(), attributes);
        }
    }

    int files_ = 0;
    int folders_ = 0;
};

int Make(const std::string& folder) {
    ::CreateDirectoryA(folder.substr(0, folder.find_last_of('\\')).c_str(), nullptr);
    const bench::Stopwatch clock;
    TreeMaker().Make(folder, 0);
    // The root holds files too: 1,000 folders below it, 20,020 files in all.
    std::printf("made %ld %.1f\n", bench::CountEntries(folder), clock.Milliseconds());
    return 0;
}

int Ours(const std::string& folder) {
    const u_Define::TPlace place =
        u_Define::PlaceIn(folder.substr(0, folder.find_last_of('\\')), folder.substr(folder.find_last_of('\\') + 1));
    const bench::Stopwatch clock;
    u_Define::DeleteFolderFiles(place, u_Define::TLeftovers::QueueForRestart);
    u_Define::RemoveFolderOrQueue(place, u_Define::TLeftovers::QueueForRestart);
    const double elapsed = clock.Milliseconds();
    std::printf("ours %.1f %ld\n", elapsed, bench::CountEntries(folder));
    return 0;
}

// The chain is made by handle, one level at a time: its path is longer than any path the ANSI
// functions take.
void MakeChain(const std::string& folder) {
    ::CreateDirectoryA(folder.substr(0, folder.find_last_of('\\')).c_str(), nullptr);
    if (!::CreateDirectoryA(folder.c_str(), nullptr))
        bench::Fail("cannot create " + folder);
    std::wstring path = L"\\\\?\\" + std::wstring(folder.begin(), folder.end());
    for (int level = 1; level < platform::kDeepestFolder; ++level) {
        path += L"\\d";
        if (!::CreateDirectoryW(path.c_str(), nullptr))
            bench::Fail("cannot create level " + std::to_string(level));
    }
    if (!platform::FileHandle(::CreateFileW((path + L"\\bottom.dat").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)))
        bench::Fail("cannot create the file at the bottom");
}

int Chain(const std::string& folder) {
    MakeChain(folder);
    const u_Define::TPlace place =
        u_Define::PlaceIn(folder.substr(0, folder.find_last_of('\\')), folder.substr(folder.find_last_of('\\') + 1));
    const std::uint64_t opens = platform::WalkerOpens();
    const bench::Stopwatch clock;
    u_Define::DeleteFolderFiles(place, u_Define::TLeftovers::QueueForRestart);
    u_Define::RemoveFolderOrQueue(place, u_Define::TLeftovers::QueueForRestart);
    const double elapsed = clock.Milliseconds();
    std::printf("chain %.1f %ld %llu\n", elapsed, bench::CountEntries(folder),
                static_cast<unsigned long long>(platform::WalkerOpens() - opens));
    return 0;
}

int Before(const std::string& folder) {
    const bench::Stopwatch clock;
    bench::PathWalkDeleteFolderFiles(folder);
    ::RemoveDirectoryA(folder.c_str());
    const double elapsed = clock.Milliseconds();
    std::printf("before %.1f %ld\n", elapsed, bench::CountEntries(folder));
    return 0;
}

double RunCommand(const std::string& command) {
    const bench::Stopwatch clock;
    const platform::ProcessHandle process = bench::Start("\"" + bench::SystemFolder() + "cmd.exe\" /c " + command);
    if (!bench::Finish(process, 600000))
        bench::Fail("cmd did not end: " + command);
    return clock.Milliseconds();
}

int Rd(const std::string& folder) {
    const double elapsed = RunCommand("rd /s /q \"" + folder + "\"");
    std::printf("rd %.1f %ld\n", elapsed, bench::CountEntries(folder));
    return 0;
}

int Cmd() {
    std::printf("cmd %.1f\n", RunCommand("rem"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "cmd")
        return Cmd();
    if (argc == 3 && command == "make")
        return Make(argv[2]);
    if (argc == 3 && command == "ours")
        return Ours(argv[2]);
    if (argc == 3 && command == "makechain") {
        MakeChain(argv[2]);
        return 0;
    }
    if (argc == 3 && command == "chain")
        return Chain(argv[2]);
    if (argc == 3 && command == "before")
        return Before(argv[2]);
    if (argc == 3 && command == "rd")
        return Rd(argv[2]);
    std::fputs("usage: bench_tree make|ours|before|rd|chain FOLDER | cmd\n", stderr);
    return 2;
}
