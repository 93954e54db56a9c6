// A whole removal on a machine where nothing of the product is installed, timed inside the program's
// own code: the real removal window, built from its resources, runs RunRemoval once.
//
//   bench_run whole     -> "run MS PAUSE_MS": RunRemoval, then one Sleep(500) timed alone
//   bench_run stages    -> "stage NAME MS" for each stage's operations, called one by one as
//                          RunRemoval calls them (where the time goes)
//
// With nothing installed the only fixed pause is the one after the walk over the windows: no
// process is ended and no control is unregistered. The program's own work is MS less that pause.
// Each run is a fresh process: the program runs its removal once in its life, cold.
#include "app/Unit1.h"
#include "bench/BenchSupport.h"
#include "classlib/Application.h"
#include "ops/ActiveXControl.h"
#include "ops/Files.h"
#include "ops/Places.h"
#include "ops/Processes.h"
#include "ops/Profiles.h"
#include "ops/RegistryCleanup.h"
#include "platform/FileSystem.h"
#include "tests/product/Product.h"

#include <shlobj.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

constexpr DWORD kPause = 500;

// Any trace would add a pause of its own (an ended process, an unregistered control) or real work.
void RequireNothingInstalled() {
    for (const auto& item : product::Traces())
        if (item.present)
            bench::Fail("the prefix holds a trace of the product: " + item.label);
    if (::FindWindowA("IEFrame", nullptr) != nullptr || ::FindWindowA("CabinetWClass", nullptr) != nullptr)
        bench::Fail("a browser or Explorer window is open");
}

double TimedPause() {
    const bench::Stopwatch clock;
    ::Sleep(kPause);
    return clock.Milliseconds();
}

int Whole() {
    classlib::Application.Initialize();
    classlib::Application.CreateForm(frmRemTsal);
    const bench::Stopwatch clock;
    frmRemTsal->RunRemoval();
    const double elapsed = clock.Milliseconds();
    std::printf("run %.1f %.1f\n", elapsed, TimedPause());
    return 0;
}

void Stage(const char* name, const std::function<void()>& work) {
    const bench::Stopwatch clock;
    work();
    std::printf("stage %s %.1f\n", name, clock.Milliseconds());
}

int Stages() {
    using namespace u_Define;
    Stage("startup-window", [] {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
    });
    Stage("1-end-product", [] { TerminateProcessesByPath(ProductPrograms(ProgramFilesFolders())); });
    Stage("2-shortcut-menu", [] {
        const TProfileOwner owner = GetProfileOwner();
        const TUserProfile profile = ProfileOf(owner);
        TPlace place;
        if (ProfilePlace(profile, profile.DesktopFolder, "테살로.lnk", place) == TPlaceReach::Reached)
            EraseFileOrQueue(place, TLeftovers::Stay);
        if (ProfilePlace(profile, profile.ProgramsFolder, "테살로", place) == TPlaceReach::Reached) {
            DeleteFolderFiles(place);
            RemoveFolderOrQueue(place, TLeftovers::Stay);
        }
    });
    Stage("3-install-folder", [] {
        for (const std::string& folder : ProgramFilesFolders()) {
            DeleteFolderFiles(PlaceIn(folder, "tsal"), TLeftovers::QueueForRestart);
            RemoveFolderOrQueue(PlaceIn(folder, "tsal"), TLeftovers::QueueForRestart);
        }
    });
    Stage("4-browsers", [] { CloseBrowserWindows(); });
    Stage("5-registry", [] { RemoveRegistryEntries(); });
    Stage("6-activex", [] { RemoveActiveXControl(); });
    Stage("7-publisher", [] { RemovePublisherTrust(); });
    std::printf("stage pause %.1f\n", TimedPause());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command != "whole" && command != "stages") {
        std::fputs("usage: bench_run whole|stages\n", stderr);
        return 2;
    }
    RequireNothingInstalled();
    return command == "whole" ? Whole() : Stages();
}
