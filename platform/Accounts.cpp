#include "platform/Accounts.h"

#include "platform/Handles.h"

#include <sddl.h>

namespace platform {

const std::array<Sid, 3>& SystemAccounts() {
    static const std::array<Sid, 3> accounts = [] {
        constexpr const wchar_t* kText[] = {
            L"S-1-5-18",
            L"S-1-5-32-544",
            L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
        };
        std::array<Sid, 3> sids;
        for (std::size_t i = 0; i < sids.size(); ++i) {
            LocalPtr<void> sid;
            if (::ConvertStringSidToSidW(kText[i], sid.put()) && sid)
                sids[i].assign(static_cast<BYTE*>(sid.get()),
                               static_cast<BYTE*>(sid.get()) + ::GetLengthSid(sid.get()));
        }
        return sids;
    }();
    return accounts;
}

bool SameSid(const Sid& left, const Sid& right) {
    return !left.empty() && !right.empty() &&
           ::EqualSid(const_cast<BYTE*>(left.data()), const_cast<BYTE*>(right.data()));
}

std::string SidText(const Sid& sid) {
    if (sid.empty())
        return {};
    LocalPtr<char> text;
    if (!::ConvertSidToStringSidA(const_cast<BYTE*>(sid.data()), text.put()) || !text)
        return {};
    return text.get();
}

} // namespace platform
