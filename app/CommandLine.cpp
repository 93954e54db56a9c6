#include "app/CommandLine.h"

#include <vector>

namespace app {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Splits the arguments as the C runtime of Windows does for argv: blanks separate them, double quotes
// group blanks into one argument and are dropped, and backslashes count only before a quote (2n of
// them give n and the quote groups; 2n+1 give n and a literal quote). Scanning bytes is safe in code
// page 949: neither its lead nor its trail bytes take the values of a blank, a quote or a backslash.
std::vector<std::string> SplitArguments(const char* text) {
    std::vector<std::string> arguments;
    const char* p = text;
    // The program's name ends at its closing quote or at the first blank, whatever backslashes it holds.
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"')
            ++p;
        if (*p == '"')
            ++p;
    } else {
        while (*p != '\0' && !IsBlank(*p))
            ++p;
    }
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (*p == '\0')
            return arguments;
        std::string argument;
        bool quoted = false;
        while (*p != '\0' && (quoted || !IsBlank(*p))) {
            if (*p == '\\') {
                std::size_t backslashes = 0;
                while (*p == '\\') {
                    ++backslashes;
                    ++p;
                }
                if (*p == '"') {
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++p;
                    }
                } else {
                    argument.append(backslashes, '\\');
                }
            } else if (*p == '"') {
                quoted = !quoted;
                ++p;
            } else {
                argument += *p++;
            }
        }
        arguments.push_back(std::move(argument));
    }
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameSwitch(const std::string& name, const char* known) {
    std::size_t i = 0;
    for (; i < name.size() && known[i] != '\0'; ++i) {
        if (Upper(name[i]) != known[i])
            return false;
    }
    return i == name.size() && known[i] == '\0';
}

constexpr const char* kSilentSwitches[] = {"S", "SILENT", "VERYSILENT", "QUIET", "Q"};

} // namespace

TCommandLine ParseCommandLine(const char* commandLine) {
    TCommandLine result;
    bool silent = false, usage = false, log = false;
    const TCommandLine invalid{TRunMode::Invalid, "", false};
    for (const std::string& argument : SplitArguments(commandLine ? commandLine : "")) {
        if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-'))
            return invalid;
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(1, equals == std::string::npos ? std::string::npos : equals - 1);
        // A switch given twice is a mistake in the deployment's command; taking either copy could
        // be the wrong guess, so the run does nothing and says so in its exit code.
        bool* seen = nullptr;
        if (SameSwitch(name, "LOG")) {
            if (equals == std::string::npos || equals + 1 == argument.size())
                return invalid;
            result.LogPath = argument.substr(equals + 1);
            seen = &log;
        } else if (equals != std::string::npos) {
            return invalid;
        } else if (SameSwitch(name, "ALLUSERS")) {
            seen = &result.AllUsers;
        } else if (name == "?") {
            seen = &usage;
        } else {
            for (const char* known : kSilentSwitches) {
                if (SameSwitch(name, known))
                    seen = &silent;
            }
            if (seen == nullptr)
                return invalid;
        }
        if (*seen)
            return invalid;
        *seen = true;
    }
    // Asking for the usage wins over everything else that was understood: nothing is removed then.
    if (usage)
        result.Mode = TRunMode::Usage;
    else if (silent)
        result.Mode = TRunMode::Silent;
    return result;
}

} // namespace app
