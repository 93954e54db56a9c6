// What the bundle's runner asks of the Windows it runs on:
//   bundle_check elevated   exit code 0 when this runs as an elevated administrator; 1, with the
//                           reason on its output, when not
//   bundle_check codepage   prints the system's ANSI code page (the tests expect 949)
// With User Account Control an administrator's programs run with a filtered token, where the
// Administrators group is present but only for deny: CheckTokenMembership answers for the token as it
// is, so it tells the two apart.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

int Elevated() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &administrators)) {
        std::printf("cannot name the Administrators group, error %lu\n", ::GetLastError());
        return 1;
    }
    BOOL member = FALSE;
    const BOOL asked = ::CheckTokenMembership(nullptr, administrators, &member);
    ::FreeSid(administrators);
    if (!asked) {
        std::printf("cannot read this process's groups, error %lu\n", ::GetLastError());
        return 1;
    }
    if (!member) {
        std::printf("not elevated: start the runner with \"Run as administrator\"\n");
        return 1;
    }
    std::printf("elevated\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "elevated") == 0)
        return Elevated();
    if (argc == 2 && std::strcmp(argv[1], "codepage") == 0) {
        std::printf("%u\n", ::GetACP());
        return 0;
    }
    std::printf("usage: bundle_check elevated | codepage\n");
    return 2;
}
