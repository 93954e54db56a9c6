#include "platform/SystemProgram.h"

#include "platform/Handles.h"
#include "platform/SystemLibrary.h"

namespace platform {

namespace {

// After ending a program at its limit: long enough for Windows to close what it held.
constexpr DWORD kEndingMs = 2000;

std::wstring WithoutTrailingBackslash(std::wstring path) {
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

// The Windows folder of the system, not of a Terminal Server user's private copy.
std::wstring WindowsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(path, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? WithoutTrailingBackslash(std::wstring(path, length)) : std::wstring();
}

// A job that ends every process in it when its last handle closes, with this program's too.
JobHandle KillingJob() {
    JobHandle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job)
        return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return JobHandle();
    return job;
}

// Handles only the messages other threads have sent to this one; posted messages and input stay in
// the queue, so the caller's windows take no clicks meanwhile.
void HandleSentMessages() {
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// A program that sends a message to this thread's windows (a broadcast such as WM_SETTINGCHANGE, or
// a message to one of them) waits until this thread takes it. A plain WaitForSingleObject would
// then wait for the program while the program waits for us, until the limit runs out.
bool WaitAnsweringSentMessages(HANDLE process, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        HandleSentMessages();
        const DWORD elapsed = ::GetTickCount() - start; // unsigned: right across the counter's wrap
        // Every sent message ends a wait early; a program that keeps sending would hold a wait that
        // starts again after each one for as long as it likes. Past the limit the process is looked
        // at once more, without waiting, and that is the answer.
        if (elapsed >= timeoutMs)
            return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &process, FALSE, timeoutMs - elapsed, QS_SENDMESSAGE);
        if (woken != WAIT_OBJECT_0 + 1)
            return woken == WAIT_OBJECT_0; // ended; or the limit, or a failed wait
    }
}

} // namespace

std::wstring SystemEnvironment() {
    const std::wstring windows = WindowsFolder();
    const std::wstring system = WithoutTrailingBackslash(SystemFolderPath(L""));
    if (windows.empty() || system.empty())
        return {};
    const std::wstring temp = windows + L"\\Temp";
    std::wstring block;
    // Sorted by name, as Windows keeps an environment block.
    for (const std::wstring& entry : {L"PATH=" + system + L";" + windows, L"SystemRoot=" + windows, L"TEMP=" + temp,
                                      L"TMP=" + temp, L"windir=" + windows})
        block += entry + L'\0';
    return block + L'\0';
}

ProgramRun RunSystemProgramHidden(const wchar_t* program, const std::wstring& arguments, DWORD timeoutMs) {
    ProgramRun run;
    // By its full path and with the application name given: a bare name would be looked for in the
    // program's own folder and in the current folder first, which anybody may have put a copy in.
    const std::wstring path = SystemFolderPath(program);
    const std::wstring folder = SystemFolderPath(L"");
    std::wstring environment = SystemEnvironment();
    if (path.empty() || environment.empty()) {
        run.Error = ERROR_PATH_NOT_FOUND;
        return run;
    }
    const JobHandle job = KillingJob();
    if (!job) {
        run.Error = ::GetLastError();
        return run;
    }
    std::wstring commandLine = L"\"" + path + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(), folder.c_str(), &startup,
                          &started)) {
        run.Error = ::GetLastError();
        return run;
    }
    const ProcessHandle process(started.hProcess);
    const ThreadHandle thread(started.hThread);
    // Where a job of this program's own forbids nesting (Windows 7 and older), the program is not
    // assigned: it is ended before it ran a single instruction.
    if (!::AssignProcessToJobObject(job.get(), process.get()) ||
        ::ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        run.Error = ::GetLastError();
        ::TerminateProcess(process.get(), ERROR_CANCELLED);
        ::WaitForSingleObject(process.get(), kEndingMs);
        return run;
    }
    if (WaitAnsweringSentMessages(process.get(), timeoutMs)) {
        run.End = ProgramEnd::Ended;
        ::GetExitCodeProcess(process.get(), &run.ExitCode);
        return run;
    }
    run.End = ProgramEnd::LeftRunning;
    if (!::TerminateJobObject(job.get(), ERROR_TIMEOUT))
        run.Error = ::GetLastError();
    else if (::WaitForSingleObject(process.get(), kEndingMs) != WAIT_OBJECT_0)
        run.Error = ERROR_TIMEOUT;
    else
        run.End = ProgramEnd::Stopped;
    return run;
}

} // namespace platform
