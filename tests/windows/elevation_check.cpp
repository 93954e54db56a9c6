// Tells the bundle's runner whether it runs as an elevated administrator: exit code 0 when it does,
// 1 (with the reason on its output) when it does not. With User Account Control an administrator's
// programs run with a filtered token, where the Administrators group is present but only for deny:
// CheckTokenMembership answers for the token as it is, so it tells the two apart.
#include <windows.h>

#include <cstdio>

int main() {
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
