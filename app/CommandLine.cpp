#include "app/CommandLine.h"

#include "platform/KoreanText.h"

#include <string_view>
#include <vector>

namespace app {

namespace {

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Splits the arguments as the C runtime of Windows does for argv: blanks separate them, double quotes
// group blanks into one argument and are dropped, and backslashes count only before a quote (2n of
// them give n and the quote groups; 2n+1 give n and a literal quote).
std::vector<std::wstring> SplitArguments(const wchar_t* text) {
    std::vector<std::wstring> arguments;
    const wchar_t* p = text;
    // The program's name ends at its closing quote or at the first blank, whatever backslashes it holds.
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p != L'\0' && !IsBlank(*p))
            ++p;
    }
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (*p == L'\0')
            return arguments;
        std::wstring argument;
        bool quoted = false;
        while (*p != L'\0' && (quoted || !IsBlank(*p))) {
            if (*p == L'\\') {
                std::size_t backslashes = 0;
                while (*p == L'\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        argument += L'"';
                        ++p;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
            } else if (*p == L'"') {
                quoted = !quoted;
                ++p;
            } else {
                argument += *p++;
            }
        }
        arguments.push_back(std::move(argument));
    }
}

wchar_t Upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameSwitch(const std::wstring& name, const wchar_t* known) {
    std::size_t i = 0;
    for (; i < name.size() && known[i] != L'\0'; ++i) {
        if (Upper(name[i]) != known[i])
            return false;
    }
    return i == name.size() && known[i] == L'\0';
}

constexpr const wchar_t* kSilentSwitches[] = {L"S", L"SILENT", L"VERYSILENT", L"QUIET", L"Q"};

bool IsDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// One or more characters up to the next backslash, starting at from; npos when there is none or
// the name is empty.
std::size_t EndOfName(const std::wstring& path, std::size_t from) {
    const std::size_t end = path.find(L'\\', from);
    return end == from ? std::wstring::npos : end;
}

// Digits alone, from TIMEOUT_LEAST_SECONDS to TIMEOUT_MOST_SECONDS; 0 for anything else.
unsigned TimeoutSeconds(const std::wstring& text) {
    unsigned seconds = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9' || seconds > TIMEOUT_MOST_SECONDS)
            return 0;
        seconds = seconds * 10 + static_cast<unsigned>(c - L'0');
    }
    return seconds >= TIMEOUT_LEAST_SECONDS && seconds <= TIMEOUT_MOST_SECONDS ? seconds : 0;
}

} // namespace

bool IsLogPath(const std::wstring& path) {
    for (const wchar_t c : path) {
        if (c < 0x20 || c == 0x7F || std::wstring_view(L"<>|*?\"").find(c) != std::wstring_view::npos)
            return false;
    }
    std::size_t rest = 0; // where the folders and the file's name begin
    if (path.size() > 3 && IsDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
        rest = 3;
    } else if (path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') {
        // \\server\share\: the server "." is the device namespace, not a computer.
        const std::size_t serverEnd = EndOfName(path, 2);
        if (serverEnd == std::wstring::npos || path.compare(2, serverEnd - 2, L".") == 0)
            return false;
        const std::size_t shareEnd = EndOfName(path, serverEnd + 1);
        if (shareEnd == std::wstring::npos)
            return false;
        rest = shareEnd + 1;
    } else {
        return false;
    }
    // A file's name at the end, and no stream of a file or folder on the way.
    return rest < path.size() && path.back() != L'\\' && path.find(L':', rest) == std::wstring::npos;
}

TCommandLine ParseCommandLine(const wchar_t* commandLine) {
    TCommandLine result;
    bool silent = false, usage = false, log = false, suppressBoxes = false, timeout = false;
    std::wstring suppressBoxesAsGiven;
    // Only the first refusal is kept: it is the one a reader mends first.
    const auto refuse = [&result](const std::wstring& argument, TRefusalReason why) {
        if (result.Refusal.Why == TRefusalReason::None)
            result.Refusal = {argument, why};
    };
    for (const std::wstring& argument : SplitArguments(commandLine ? commandLine : L"")) {
        if (argument.empty() || (argument[0] != L'/' && argument[0] != L'-')) {
            refuse(argument, TRefusalReason::BareWord);
            continue;
        }
        const std::size_t equals = argument.find(L'=');
        const std::wstring name = argument.substr(1, equals == std::wstring::npos ? std::wstring::npos : equals - 1);
        bool* seen = nullptr;
        if (SameSwitch(name, L"LOG")) {
            seen = &log;
        } else if (SameSwitch(name, L"ALLUSERS")) {
            seen = &result.AllUsers;
        } else if (SameSwitch(name, L"NORESTART")) {
            seen = &result.NoRestart;
        } else if (SameSwitch(name, L"REPORT")) {
            seen = &result.Report;
        } else if (SameSwitch(name, L"TIMEOUT")) {
            seen = &timeout;
        } else if (SameSwitch(name, L"SUPPRESSMSGBOXES")) {
            seen = &suppressBoxes;
            suppressBoxesAsGiven = argument;
        } else if (name == L"?") {
            seen = &usage;
        } else {
            for (const wchar_t* known : kSilentSwitches) {
                if (SameSwitch(name, known))
                    seen = &silent;
            }
        }
        if (seen == nullptr) {
            refuse(argument, TRefusalReason::UnknownSwitch);
            continue;
        }
        if (equals != std::wstring::npos && seen != &log && seen != &timeout) {
            refuse(argument, TRefusalReason::TakesNoValue);
            continue;
        }
        // A switch given twice is a mistake in the deployment's command; taking either copy could be
        // the wrong guess, so the run does nothing and says so. The silent switch is the exception:
        // packagers write the spellings of several installers side by side (/S /VERYSILENT), and
        // every copy asks for the same.
        if (*seen && seen != &silent) {
            refuse(argument, TRefusalReason::GivenTwice);
            continue;
        }
        *seen = true;
        if (seen == &log) {
            if (equals == std::wstring::npos)
                refuse(argument, TRefusalReason::LogWithoutPath);
            else if (!IsLogPath(argument.substr(equals + 1)))
                refuse(argument, TRefusalReason::LogPathRefused);
            else
                result.LogPath = argument.substr(equals + 1);
        }
        if (seen == &timeout) {
            const unsigned seconds = equals == std::wstring::npos ? 0 : TimeoutSeconds(argument.substr(equals + 1));
            if (seconds == 0)
                refuse(argument, TRefusalReason::TimeoutRefused);
            else
                result.TimeoutSeconds = seconds;
        }
    }
    // Installers take /SUPPRESSMSGBOXES only beside their silent switch and ignore it alone; here
    // alone it would leave the confirmation box up before a deployment that asked for no box, and
    // taking it as /S would remove without the confirmation nobody waived. Refused: the deployment
    // learns at once that /S is missing.
    if (suppressBoxes && !silent)
        refuse(suppressBoxesAsGiven, TRefusalReason::OnlyWithSilent);
    // Asking for the usage wins over everything else that was understood: nothing is removed then.
    if (result.Refusal.Why != TRefusalReason::None)
        result.Mode = TRunMode::Invalid;
    else if (usage)
        result.Mode = TRunMode::Usage;
    else if (silent)
        result.Mode = TRunMode::Silent;
    return result;
}

std::string RefusalText(const TRefusal& refusal) {
    const char* why = "";
    switch (refusal.Why) {
    case TRefusalReason::None:
        break;
    case TRefusalReason::BareWord:
        why = "not a switch (a switch starts with / or -)";
        break;
    case TRefusalReason::UnknownSwitch:
        why = "an unknown switch";
        break;
    case TRefusalReason::GivenTwice:
        why = "a switch given twice";
        break;
    case TRefusalReason::LogWithoutPath:
        why = "/LOG needs =path";
        break;
    case TRefusalReason::LogPathRefused:
        why = "the log needs a whole path to a file, from a drive (C:\\...) or a share (\\\\server\\share\\...), "
              "without < > | * ? \" or a control character, and no colon but the drive's";
        break;
    case TRefusalReason::TakesNoValue:
        why = "this switch takes no =value";
        break;
    case TRefusalReason::OnlyWithSilent:
        why = "only with /S (or /SILENT, /VERYSILENT, /QUIET, /Q)";
        break;
    case TRefusalReason::TimeoutRefused:
        why = "/TIMEOUT needs =seconds, a whole number from 1 to 86400";
        break;
    }
    return "the command line is not understood at \"" + platform::Utf8FromWide(refusal.Argument) + "\": " + why +
           "; nothing was removed";
}

} // namespace app
