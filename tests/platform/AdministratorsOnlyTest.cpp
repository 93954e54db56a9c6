// The security the log and the guard are made with, read back entry by entry: Wine stores no
// security on files and does not check owners of kernel objects, so the descriptor itself is what
// can be seen here.
#include "platform/AdministratorsOnly.h"

#include <gtest/gtest.h>

namespace {

std::vector<BYTE> SidBytes(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

TEST(AdministratorsOnly, LetsInSystemAndAdministratorsAloneAndInheritsNothing) {
    const std::vector<BYTE> system = platform::WellKnownSid(WinLocalSystemSid);
    const std::vector<BYTE> administrators = platform::WellKnownSid(WinBuiltinAdministratorsSid);
    for (const bool withOwner : {true, false}) {
        SCOPED_TRACE(withOwner ? "with owner" : "without owner");
        platform::AdministratorsOnly security(FILE_ALL_ACCESS, withOwner);
        ASSERT_NE(security.Attributes(), nullptr);
        const PSECURITY_DESCRIPTOR descriptor = security.Attributes()->lpSecurityDescriptor;
        EXPECT_FALSE(security.Attributes()->bInheritHandle);

        PSID owner = nullptr;
        BOOL defaulted = TRUE;
        ASSERT_TRUE(::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        if (withOwner)
            EXPECT_EQ(owner != nullptr ? SidBytes(owner) : std::vector<BYTE>(), administrators);
        else
            EXPECT_EQ(owner, nullptr);

        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
        EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "the folder's entries would be added";

        PACL dacl = nullptr;
        BOOL present = FALSE;
        ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        ASSERT_TRUE(present);
        ASSERT_NE(dacl, nullptr) << "a null DACL lets everybody in";
        ASSERT_EQ(dacl->AceCount, 2u);
        std::vector<std::vector<BYTE>> granted;
        for (DWORD index = 0; index < dacl->AceCount; ++index) {
            void* entry = nullptr;
            ASSERT_TRUE(::GetAce(dacl, index, &entry));
            const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
            EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
            granted.push_back(SidBytes(const_cast<DWORD*>(&allowed->SidStart)));
        }
        EXPECT_EQ(granted, (std::vector<std::vector<BYTE>>{system, administrators}));
    }
}

} // namespace
