#include "platform/FileHolders.h"

#include "platform/Handles.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cwchar>

using namespace platform;

namespace {

// What the stand-in manager answers, and what it was asked.
struct Script {
    DWORD start = ERROR_SUCCESS;
    DWORD registration = ERROR_SUCCESS;
    // One answer per RmGetList call; after the last, the last again.
    std::vector<DWORD> answers = {ERROR_SUCCESS};
    std::vector<RM_PROCESS_INFO> holders;
    // What it saw.
    std::wstring registered;
    int lists = 0;
    int ends = 0;
    DWORD endedSession = 0;
};
Script* script = nullptr;
constexpr DWORD kSession = 7;

DWORD WINAPI StartSession(DWORD* session, DWORD, WCHAR key[]) {
    key[0] = L'k';
    *session = kSession;
    return script->start;
}

DWORD WINAPI RegisterResources(DWORD, UINT files, LPCWSTR names[], UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) {
    if (files == 1)
        script->registered = names[0];
    return script->registration;
}

// As RmGetList: the count needed always; the list when it fits, or ERROR_MORE_DATA.
DWORD WINAPI GetList(DWORD session, UINT* needed, UINT* count, RM_PROCESS_INFO list[], LPDWORD reasons) {
    if (session != kSession)
        return ERROR_INVALID_HANDLE;
    const std::size_t call = static_cast<std::size_t>(script->lists++);
    const DWORD answer = script->answers[std::min(call, script->answers.size() - 1)];
    *needed = static_cast<UINT>(script->holders.size());
    *reasons = 0;
    if (answer == ERROR_MORE_DATA || answer != ERROR_SUCCESS)
        return answer;
    if (*count < script->holders.size())
        return ERROR_MORE_DATA;
    std::copy(script->holders.begin(), script->holders.end(), list);
    *count = static_cast<UINT>(script->holders.size());
    return ERROR_SUCCESS;
}

DWORD WINAPI EndSession(DWORD session) {
    ++script->ends;
    script->endedSession = session;
    return ERROR_SUCCESS;
}

const RestartManagerFunctions kStandIn = {StartSession, RegisterResources, GetList, EndSession};

// A holder as the manager lists it. Its start time matches no process, so the name is the manager's.
RM_PROCESS_INFO Listed(const wchar_t* name, DWORD id, DWORD session, const wchar_t* service = L"") {
    RM_PROCESS_INFO info = {};
    info.Process.dwProcessId = id;
    info.Process.ProcessStartTime = {1, 1};
    std::wcsncpy(info.strAppName, name, CCH_RM_MAX_APP_NAME);
    std::wcsncpy(info.strServiceShortName, service, CCH_RM_MAX_SVC_NAME);
    info.ApplicationType = *service != L'\0' ? RmService : RmMainWindow;
    info.TSSessionId = session;
    return info;
}

struct Holder {
    std::wstring executable;
    DWORD processId;
    DWORD session;
    std::wstring service;
};

struct Case {
    const char* name;
    Script script;
    std::vector<Holder> expected;
    int lists; // RmGetList calls
    int ends;  // RmEndSession calls
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Answers : public ::testing::TestWithParam<Case> {};

// Every answer of the manager, and what it makes of the holders; the session it started is ended
// whatever happened after the start.
TEST_P(Answers, GiveTheHoldersOrNone) {
    Script played = GetParam().script;
    script = &played;
    const RestartManagerScope standIn(&kStandIn);
    const std::wstring path = L"C:\\Program Files\\tsal\\tesalo.exe";

    const std::vector<FileHolder> holders = FileHolders(path);

    ASSERT_EQ(holders.size(), GetParam().expected.size());
    for (std::size_t i = 0; i < holders.size(); ++i) {
        EXPECT_EQ(holders[i].executable, GetParam().expected[i].executable);
        EXPECT_EQ(holders[i].processId, GetParam().expected[i].processId);
        EXPECT_EQ(holders[i].session, GetParam().expected[i].session);
        EXPECT_EQ(holders[i].service, GetParam().expected[i].service);
    }
    EXPECT_EQ(played.lists, GetParam().lists);
    EXPECT_EQ(played.ends, GetParam().ends);
    if (played.ends != 0) {
        EXPECT_EQ(played.registered, path);
        EXPECT_EQ(played.endedSession, kSession);
    }
    script = nullptr;
}

Script Holding(std::vector<RM_PROCESS_INFO> holders, std::vector<DWORD> answers = {ERROR_SUCCESS}) {
    Script s;
    s.holders = std::move(holders);
    s.answers = std::move(answers);
    return s;
}

Script Failing(DWORD start, DWORD registration) {
    Script s = Holding({Listed(L"tesalo.exe", 4411, 2)});
    s.start = start;
    s.registration = registration;
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    FileHolders, Answers,
    ::testing::Values(Case{"nobody", Holding({}), {}, 1, 1},
                      Case{"one", Holding({Listed(L"tesalo.exe", 4411, 2)}), {{L"tesalo.exe", 4411, 2, L""}}, 2, 1},
                      Case{"several, in the manager's order",
                           Holding({Listed(L"a.exe", 1, 1), Listed(L"b.exe", 2, 3)}),
                           {{L"a.exe", 1, 1, L""}, {L"b.exe", 2, 3, L""}},
                           2,
                           1},
                      Case{"a service in session 0",
                           Holding({Listed(L"svchost.exe", 900, 0, L"Spooler")}),
                           {{L"svchost.exe", 900, 0, L"Spooler"}},
                           2,
                           1},
                      // The list grew between the count and the list: asked again with the size it said.
                      Case{"more data, then the list",
                           Holding({Listed(L"a.exe", 1, 1)}, {ERROR_MORE_DATA, ERROR_MORE_DATA, ERROR_SUCCESS}),
                           {{L"a.exe", 1, 1, L""}},
                           3,
                           1},
                      Case{"more data at every try", Holding({Listed(L"a.exe", 1, 1)}, {ERROR_MORE_DATA}), {}, 3, 1},
                      Case{"the list fails", Holding({Listed(L"a.exe", 1, 1)}, {ERROR_ACCESS_DENIED}), {}, 1, 1},
                      Case{"the file is not taken", Failing(ERROR_SUCCESS, ERROR_BAD_PATHNAME), {}, 0, 1},
                      Case{"no session", Failing(ERROR_SESSION_CREDENTIAL_CONFLICT, ERROR_SUCCESS), {}, 0, 0}));

TEST(FileHolders, NoneWithoutTheManager) {
    Script played = Holding({Listed(L"tesalo.exe", 4411, 2)});
    script = &played;
    {
        const RestartManagerScope missing(nullptr);
        EXPECT_TRUE(FileHolders(L"C:\\Program Files\\tsal\\tesalo.exe").empty());
    }
    EXPECT_EQ(played.lists, 0);
    script = nullptr;
}

// A process still running as the one the manager named is told by its executable's own name, not by
// the manager's description of it.
TEST(FileHolders, ALiveProcessByItsExecutable) {
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user));
    RM_PROCESS_INFO self = Listed(L"Platform tests", ::GetCurrentProcessId(), 1);
    self.Process.ProcessStartTime = created;
    Script played = Holding({self, Listed(L"Gone program", ::GetCurrentProcessId(), 1)});
    script = &played;
    const RestartManagerScope standIn(&kStandIn);

    const std::vector<FileHolder> holders = FileHolders(L"C:\\x");

    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].executable, L"platform_tests.exe");
    // The same ID with another start time: the process named has ended, the ID is another's now.
    EXPECT_EQ(holders[1].executable, L"Gone program");
    script = nullptr;
}

// Wine's manager is a stub that names nobody, and a file nobody has open has no holder on Windows
// either: the real manager's path, bound from the System folder, comes back empty and the run goes on.
TEST(FileHolders, AFileNobodyHoldsHasNone) {
    const std::string file = fixture::ScratchFolder() + "free.txt";
    fixture::MakeFile(file);
    EXPECT_TRUE(FileHolders(fixture::Widen(file)).empty());
}

// Another program that holds the file open: on Windows the real manager names it by its executable,
// process and session. Wine's manager is a stub that names nobody.
TEST(FileHolders, AProgramThatHoldsTheFileIsNamed) {
    const std::string file = fixture::ScratchFolder() + "held.dat";
    fixture::MakeFile(file);
    fixture::ChildProcess holder = fixture::StartHoldingOpen(file);
    DWORD session = 0;
    ASSERT_TRUE(::ProcessIdToSessionId(holder.Id(), &session));

    const std::vector<FileHolder> holders = FileHolders(fixture::Widen(file));
    holder.Terminate();

    if (fixture::RunsUnderWine()) {
        EXPECT_TRUE(holders.empty());
        return;
    }
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].executable, L"product_standin.exe");
    EXPECT_EQ(holders[0].processId, holder.Id());
    EXPECT_EQ(holders[0].session, session);
    EXPECT_EQ(holders[0].service, L"");
}

} // namespace
