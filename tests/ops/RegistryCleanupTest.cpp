#include "ops/RegistryCleanup.h"

#include "ops/Profiles.h"
#include "ops/RemovalCheck.h"
#include "ops/Traces.h"

#include "classlib/Registry.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

using namespace u_Define;
using namespace std::string_literals;

namespace {

const std::string kProduct = "테살로";
const std::string kClassesKey = "Software\\Classes\\CLSID";
const std::string kControlClassId = "{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}";
const std::string kControlKey = kClassesKey + "\\" + kControlClassId;
const std::string kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string kProductUninstallKey = kUninstallKey + "\\" + kProduct;

const std::string kCertificatesKey = "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates";
const std::string kCertificateKey = kCertificatesKey + "\\C31F0E8A6B927D54E0A3B7F1962C8D4E5A07B13F";
const std::string kTrustDatabase =
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database";
const std::string kTrustKeys[] = {kTrustDatabase + "\\0", kTrustDatabase + "\\1"};

// Every subkey and value name below key, as "sub\" and "sub\=name" lines, sorted.
std::vector<std::string> Tree(HKEY root, const std::string& key) {
    std::vector<std::string> lines;
    for (const auto& value : fixture::ValueNames(root, key))
        lines.push_back("=" + value);
    for (const auto& sub : fixture::SubkeyNames(root, key)) {
        lines.push_back(sub + "\\");
        for (const auto& line : Tree(root, key + "\\" + sub))
            lines.push_back(sub + "\\" + line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::string> Without(std::vector<std::string> names, const std::string& name) {
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    return names;
}

// The product's entries as its installer leaves them: the control's class registration with
// nested subkeys, the start-up value and the uninstall entry, one of its subkeys named in Korean.
void InstallProductEntries() {
    const HKEY machine = HKEY_LOCAL_MACHINE;
    fixture::SetString(machine, kControlKey, "", kProduct + " Control");
    fixture::SetString(machine, kControlKey + "\\InprocServer32", "",
                       "C:\\windows\\Downloaded Program Files\\tsal.ocx");
    fixture::SetString(machine, kControlKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    fixture::MakeKey(machine, kControlKey + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}");
    fixture::MakeKey(machine, kControlKey + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}");
    fixture::SetString(machine, kControlKey + "\\Version", "", "1.0");
    fixture::SetString(machine, kRunKey, kProduct, "\"C:\\Program Files\\tsal\\tesalo.exe\"");
    fixture::SetString(machine, kProductUninstallKey, "DisplayName", kProduct);
    fixture::SetString(machine, kProductUninstallKey, "UninstallString", "C:\\windows\\untsal.exe");
    fixture::SetDword(machine, kProductUninstallKey + "\\구성 요소\\" + kProduct, "설치됨", 1);
}

// Entries beside the product's, with names close to its own.
void InstallNeighbours() {
    const HKEY machine = HKEY_LOCAL_MACHINE;
    fixture::SetString(machine, kClassesKey + "\\{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F09}\\InprocServer32", "",
                       "other.dll");
    fixture::SetString(machine, kRunKey, "Other", "other.exe");
    fixture::SetString(machine, kRunKey, kProduct + " 도우미", "helper.exe");
    fixture::SetString(machine, kRunKey, "테살", "short.exe");
    fixture::SetString(machine, kUninstallKey + "\\" + kProduct + "2\\sub", "DisplayName", kProduct + "2");
    fixture::SetString(machine, kUninstallKey + "\\Other", "DisplayName", "Other");
}

// --- RemoveRegistryEntries ---

TEST(RemoveRegistryEntries, RemovesTheProductsEntriesAndNothingBeside) {
    InstallProductEntries();
    InstallNeighbours();
    const auto classes = fixture::SubkeyNames(HKEY_LOCAL_MACHINE, kClassesKey);
    const auto neighbour = Tree(HKEY_LOCAL_MACHINE, kClassesKey + "\\{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F09}");
    const auto run = fixture::ValueNames(HKEY_LOCAL_MACHINE, kRunKey);
    const auto uninstall = Tree(HKEY_LOCAL_MACHINE, kUninstallKey);

    EXPECT_NO_THROW(RemoveRegistryEntries());

    EXPECT_FALSE(fixture::KeyExists(HKEY_LOCAL_MACHINE, kControlKey));
    EXPECT_EQ(fixture::SubkeyNames(HKEY_LOCAL_MACHINE, kClassesKey), Without(classes, kControlClassId));
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, kClassesKey + "\\{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F09}"), neighbour);
    EXPECT_EQ(fixture::ValueNames(HKEY_LOCAL_MACHINE, kRunKey), Without(run, kProduct));
    EXPECT_FALSE(fixture::KeyExists(HKEY_LOCAL_MACHINE, kProductUninstallKey));
    std::vector<std::string> uninstallLeft;
    std::copy_if(uninstall.begin(), uninstall.end(), std::back_inserter(uninstallLeft),
                 [](const std::string& line) { return line.rfind(kProduct + "\\", 0) != 0; });
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, kUninstallKey), uninstallLeft);
}

TEST(RemoveRegistryEntries, MissingEntriesLeaveTheParentKeysInPlaceEmpty) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "only in the Wine sandbox: it deletes the machine's whole Run and Uninstall keys";
    fixture::DeleteKeyTree(HKEY_LOCAL_MACHINE, kRunKey);
    fixture::DeleteKeyTree(HKEY_LOCAL_MACHINE, kUninstallKey);
    ASSERT_FALSE(fixture::KeyExists(HKEY_LOCAL_MACHINE, kRunKey));
    const auto classes = fixture::SubkeyNames(HKEY_LOCAL_MACHINE, kClassesKey);

    EXPECT_NO_THROW(RemoveRegistryEntries());

    for (const auto& key : {kRunKey, kUninstallKey}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(fixture::KeyExists(HKEY_LOCAL_MACHINE, key));
        EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, key), std::vector<std::string>{});
    }
    EXPECT_EQ(fixture::SubkeyNames(HKEY_LOCAL_MACHINE, kClassesKey), classes);
}

// As for a user who may read HKEY_LOCAL_MACHINE but not change it. The same names directly below
// HKEY_LOCAL_MACHINE stand for whatever a deletion would hit if it went on without an open key.
TEST(RemoveRegistryEntries, KeysWithoutFullAccessStayUntouched) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "only in the Wine sandbox: it shuts machine keys every program uses for everyone";
    InstallProductEntries();
    fixture::SetString(HKEY_LOCAL_MACHINE, kControlClassId + "\\sub", "", "decoy");
    fixture::SetString(HKEY_LOCAL_MACHINE, kProduct, "", "decoy");
    fixture::SetString(HKEY_LOCAL_MACHINE, "", kProduct, "decoy");
    for (const auto& key : {kClassesKey, kRunKey, kUninstallKey})
        fixture::DenyFullAccess(HKEY_LOCAL_MACHINE, key);
    const auto control = Tree(HKEY_LOCAL_MACHINE, kControlKey);
    const auto run = fixture::ValueNames(HKEY_LOCAL_MACHINE, kRunKey);
    const auto uninstall = Tree(HKEY_LOCAL_MACHINE, kUninstallKey);
    const auto machine = fixture::SubkeyNames(HKEY_LOCAL_MACHINE, "");
    const auto machineValues = fixture::ValueNames(HKEY_LOCAL_MACHINE, "");

    EXPECT_NO_THROW(RemoveRegistryEntries());

    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, kControlKey), control);
    EXPECT_EQ(fixture::ValueNames(HKEY_LOCAL_MACHINE, kRunKey), run);
    EXPECT_EQ(Tree(HKEY_LOCAL_MACHINE, kUninstallKey), uninstall);
    EXPECT_EQ(fixture::SubkeyNames(HKEY_LOCAL_MACHINE, ""), machine);
    EXPECT_EQ(fixture::ValueNames(HKEY_LOCAL_MACHINE, ""), machineValues);
    EXPECT_TRUE(fixture::KeyExists(HKEY_LOCAL_MACHINE, kControlClassId + "\\sub"));
}

// --- RemovePublisherTrust ---

struct Value {
    std::string name;
    DWORD type;
    std::string data;
};

Value Text(const std::string& name, const std::string& text, DWORD type = REG_SZ) {
    return {name, type, text + '\0'};
}

// Writes the values in their order, and makes sure the registry lists them in that order too: the
// scan goes by the registry's order (Windows lists values as they were made, Wine by name).
void WriteValues(const std::string& key, const std::vector<Value>& values) {
    std::vector<std::string> names;
    fixture::MakeKey(HKEY_CURRENT_USER, key);
    for (const auto& value : values) {
        fixture::SetValue(HKEY_CURRENT_USER, key, value.name, value.type, value.data.data(),
                          static_cast<DWORD>(value.data.size()));
        names.push_back(value.name);
    }
    ASSERT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, key), names) << "listed in another order than made";
}

TEST(RemovePublisherTrust, DeletesTheFirstValueWhoseTextIsThePublisherInEachKey) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"two matches", {Text("1 first", "Merova"), Text("2 second", "Merova")}, {"2 second"}},
        {"near misses",
         {Text("1 lower", "merova"), Text("2 blank", "Merova "), Text("3 short", "Merov"), Text("Merova", "other")},
         {"1 lower", "2 blank", "3 short", "Merova"}},
        {"expandable text matches",
         {Text("1 expandable", "Merova", REG_EXPAND_SZ), Text("2 plain", "Merova")},
         {"2 plain"}},
        {"bytes after a nul", {Text("1 other", "x"), {"2 junk", REG_SZ, "Merova\0junk\0"s}}, {"1 other"}},
        {"empty binary before the match", {{"1 empty", REG_BINARY, ""}, Text("2 match", "Merova")}, {"1 empty"}},
        {"Korean names", {Text("1 " + kProduct, kProduct), Text(kProduct + " 게시자", "Merova")}, {"1 " + kProduct}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::DeleteKeyTree(HKEY_CURRENT_USER, kTrustDatabase);
        for (const auto& key : kTrustKeys)
            WriteValues(key, c.values);

        EXPECT_NO_THROW(RemovePublisherTrust());

        for (const auto& key : kTrustKeys)
            EXPECT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, key), c.left) << key;
    }
}

TEST(RemovePublisherTrust, MissingKeysAreSkippedAndNotCreated) {
    WriteValues(kTrustKeys[1], {Text("1 other", "x"), Text("2 match", "Merova")});
    ASSERT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kTrustKeys[0]));
    ASSERT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kCertificatesKey));

    EXPECT_NO_THROW(RemovePublisherTrust());

    EXPECT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, kTrustKeys[1]), std::vector<std::string>{"1 other"});
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kTrustKeys[0]));
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kCertificatesKey));
}

TEST(RemovePublisherTrust, TheCertificateGoesWithItsSubkeysAndTheStoreStays) {
    const std::string blob = "\x03\x00\x00\x00\x01\x00\x00\x00\x14\x00\x00\x00"s;
    fixture::SetValue(HKEY_CURRENT_USER, kCertificateKey, "Blob", REG_BINARY, blob.data(),
                      static_cast<DWORD>(blob.size()));
    fixture::SetDword(HKEY_CURRENT_USER, kCertificateKey + "\\Properties\\Extra", "Flags", 1);
    fixture::MakeKey(HKEY_CURRENT_USER, kCertificateKey + "\\Properties\\" + kProduct);
    const std::string otherCertificate = kCertificatesKey + "\\0123456789ABCDEF0123456789ABCDEF01234567";
    fixture::SetValue(HKEY_CURRENT_USER, otherCertificate + "\\sub", "Blob", REG_BINARY, blob.data(),
                      static_cast<DWORD>(blob.size()));
    const auto other = Tree(HKEY_CURRENT_USER, otherCertificate);

    EXPECT_NO_THROW(RemovePublisherTrust());

    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kCertificateKey));
    EXPECT_TRUE(fixture::KeyExists(HKEY_CURRENT_USER, kCertificatesKey));
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, otherCertificate), other);
}

// Run by an administrator for the user at the desktop: the trust goes from that user's hive, and the
// administrator's own (HKEY_CURRENT_USER) is left as it is. The other user's hive is planted under a
// made-up SID, as Windows loads a logged-on user's hive below HKEY_USERS.
TEST(RemovePublisherTrust, AnotherUsersHiveIsCleanedAndTheCurrentUsersLeft) {
    const std::string otherUser = "S-1-5-21-1111111111-2222222222-3333333333-1001";
    const auto plant = [](HKEY root, const std::string& under) {
        fixture::SetString(root, under + kCertificateKey, "Blob", "certificate");
        fixture::SetString(root, under + kCertificatesKey + "\\0123456789ABCDEF0123456789ABCDEF01234567", "Blob",
                           "other");
        for (const auto& key : kTrustKeys) {
            fixture::SetString(root, under + key, "1 other", "x");
            fixture::SetString(root, under + key, "2 match", "Merova");
        }
    };
    plant(HKEY_USERS, otherUser + "\\");
    plant(HKEY_CURRENT_USER, "");
    const auto certificates = Tree(HKEY_CURRENT_USER, kCertificatesKey);
    const auto trustDatabase = Tree(HKEY_CURRENT_USER, kTrustDatabase);
    platform::RegistryKey otherRoot;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_USERS, otherUser.c_str(), 0, KEY_READ, otherRoot.put()), ERROR_SUCCESS);

    EXPECT_NO_THROW(RemovePublisherTrust(otherRoot.get()));

    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, otherUser + "\\" + kCertificateKey));
    EXPECT_EQ(fixture::SubkeyNames(HKEY_USERS, otherUser + "\\" + kCertificatesKey),
              std::vector<std::string>{"0123456789ABCDEF0123456789ABCDEF01234567"});
    for (const auto& key : kTrustKeys)
        EXPECT_EQ(fixture::ValueNames(HKEY_USERS, otherUser + "\\" + key), std::vector<std::string>{"1 other"}) << key;
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, kCertificatesKey), certificates) << "the current user's certificates changed";
    EXPECT_EQ(Tree(HKEY_CURRENT_USER, kTrustDatabase), trustDatabase) << "the current user's trust database changed";
}

// A value that holds data but no text ends the removal with the registry error, which the removal
// window shows. What went before it is gone; nothing after it is looked at.
TEST(RemovePublisherTrust, AValueThatIsNotTextEndsTheRemovalWithTheRegistryError) {
    struct Case {
        const char* what;
        std::vector<Value> first;
        std::vector<Value> second;
        std::string error;
        std::vector<std::string> firstLeft;
        std::vector<std::string> secondLeft;
    };
    const std::string dword = "\x01\x00\x00\x00"s;
    const Case cases[] = {
        {"in the first key",
         {{"1 개수", REG_DWORD, dword}, Text("2 match", "Merova")},
         {Text("match", "Merova")},
         "Invalid data type for '1 개수'",
         {"1 개수", "2 match"},
         {"match"}},
        {"in the second key",
         {Text("match", "Merova")},
         {{"1 list", REG_MULTI_SZ, "Merova\0\0"s}, Text("2 match", "Merova")},
         "Invalid data type for '1 list'",
         {},
         {"1 list", "2 match"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::DeleteKeyTree(HKEY_CURRENT_USER, kTrustDatabase);
        fixture::SetString(HKEY_CURRENT_USER, kCertificateKey + "\\sub", "", "x");
        WriteValues(kTrustKeys[0], c.first);
        WriteValues(kTrustKeys[1], c.second);

        std::string error;
        try {
            RemovePublisherTrust();
        } catch (const classlib::ERegistryException& e) {
            error = e.what();
        }

        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, kCertificateKey));
        EXPECT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, kTrustKeys[0]), c.firstLeft);
        EXPECT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, kTrustKeys[1]), c.secondLeft);
    }
}

} // namespace

namespace {

bool KeyInView(const std::string& key, REGSAM view) {
    platform::RegistryKey opened;
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, opened.put()) == ERROR_SUCCESS;
}

void SetInView(const std::string& key, const std::string& name, REGSAM view) {
    platform::RegistryKey made;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                made.put(), nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(made.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
}

bool ValueInView(const std::string& key, const std::string& name, REGSAM view) {
    platform::RegistryKey opened;
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, opened.put()) == ERROR_SUCCESS &&
           ::RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// 64-bit Windows keeps two views of HKEY_LOCAL_MACHINE\Software: a 32-bit installer writes to one, a
// 64-bit installer to the other. The product's names go from both, with their subkeys; the
// neighbours in both stay; and the look afterwards finds nothing of them.
TEST(RemoveRegistryEntries, BothViewsOfSixtyFourBitWindows) {
    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        SetInView(kControlKey + "\\InprocServer32", "ThreadingModel", view);
        SetInView(kRunKey, kProduct, view);
        SetInView(kRunKey, "메신저", view);
        SetInView(kProductUninstallKey + "\\Components", "main", view);
        SetInView(kUninstallKey + "\\메신저", "DisplayName", view);
    }
    ASSERT_TRUE(KeyInView("Software\\Wow6432Node\\Classes\\CLSID\\" + kControlClassId, KEY_WOW64_64KEY) ||
                KeyInView("Software\\Classes\\Wow6432Node\\CLSID\\" + kControlClassId, KEY_WOW64_64KEY))
        << "the 32-bit view is not where the test expects it";

    RemoveRegistryEntries();

    for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        const std::string name = view == KEY_WOW64_32KEY ? "32-bit view" : "64-bit view";
        EXPECT_FALSE(KeyInView(kControlKey, view)) << name;
        EXPECT_FALSE(ValueInView(kRunKey, kProduct, view)) << name;
        EXPECT_FALSE(KeyInView(kProductUninstallKey, view)) << name;
        EXPECT_TRUE(ValueInView(kRunKey, "메신저", view)) << name;
        EXPECT_TRUE(KeyInView(kUninstallKey + "\\메신저", view)) << name;
    }
    for (const auto& outcome : CheckRemoval({}))
        if (outcome.Trace.rfind("HKEY_LOCAL_MACHINE\\", 0) == 0) {
            EXPECT_EQ(outcome.State, TTraceState::Gone) << outcome.Trace;
        }
}

// What the look afterwards says of an entry that stays: where, in which view, and why.
TEST(RemoveRegistryEntries, AnEntryThatStaysIsNamedWithItsView) {
    SetInView(kRunKey, kProduct, KEY_WOW64_32KEY);
    const auto outcomes = CheckRemoval({});
    const auto stays = std::find_if(outcomes.begin(), outcomes.end(),
                                    [](const TTraceOutcome& outcome) { return outcome.State == TTraceState::Remains; });
    ASSERT_NE(stays, outcomes.end());
    EXPECT_EQ(stays->Trace, "HKEY_LOCAL_MACHINE\\" + kRunKey + " : " + kProduct + " (32비트)");
    EXPECT_EQ(std::count_if(outcomes.begin(), outcomes.end(),
                            [](const TTraceOutcome& outcome) { return outcome.State == TTraceState::Remains; }),
              1);
}

} // namespace

namespace {

// --- registry links ---

// A user makes a key of their own hive a registry link into HKEY_LOCAL_MACHINE where the removal
// looks for the product (a standard user may: REG_OPTION_CREATE_LINK, then the REG_LINK value). The
// removal runs as administrator or SYSTEM: following the link, it would delete what lies behind it.
// Each row puts the link in one place, in the current user's hive, in a hive loaded below
// HKEY_USERS, or (for the class registration) below HKEY_LOCAL_MACHINE; it leads into a sentinel key
// that holds, below the rest of the product's path, what the removal would take there: a value and a
// subkey. Afterwards the sentinel is as it was, the link is still a link, and the look names the
// product's entry as remaining, with why.
enum class LinkRoot { CurrentUser, LoadedHive, Machine };

struct LinkRow {
    const char* what;
    LinkRoot root;
    std::string link;    // the key made a link, below the root
    std::string product; // the key (or the key of the value) the removal takes, below the root
    std::string trace;   // what the look names, below the root's name
    const char* reason;  // why it remains
};

constexpr char kSentinel[] = "Software\\untsal-sentinel";
constexpr char kLoadedHive[] = "untsal-link-test";
const std::string kOtherSid = "S-1-5-21-1111111111-2222222222-3333333333-1002";

void PrintTo(const LinkRow& row, std::ostream* out) {
    *out << row.what;
}

class RegistryLink : public testing::TestWithParam<LinkRow> {};

TEST_P(RegistryLink, WhatItLeadsToStaysAndTheLookSaysWhy) {
    const LinkRow& row = GetParam();
    HKEY root = HKEY_CURRENT_USER;
    std::string rootName = "HKEY_CURRENT_USER\\";
    platform::RegistryKey hive;
    if (row.root == LinkRoot::Machine) {
        root = HKEY_LOCAL_MACHINE;
        rootName = "HKEY_LOCAL_MACHINE\\";
    } else if (row.root == LinkRoot::LoadedHive) {
        fixture::LoadHiveAndLeaveIt(kLoadedHive, fixture::MakeOtherProfile(kOtherSid, "link user").HiveFile);
        ASSERT_EQ(::RegOpenKeyExA(HKEY_USERS, kLoadedHive, 0, KEY_ALL_ACCESS, hive.put()), ERROR_SUCCESS);
        root = hive.get();
        rootName = std::string("HKEY_USERS\\") + kLoadedHive + "\\";
    }

    // Below the sentinel, what the removal would take if it followed the link.
    const bool trust = row.product.rfind(kTrustDatabase, 0) == 0;
    const std::string rest =
        row.product.size() > row.link.size() ? row.product.substr(row.link.size() + 1) + "\\" : std::string();
    const std::string behind = kSentinel + ("\\" + rest);
    if (trust)
        fixture::SetString(HKEY_LOCAL_MACHINE, behind, "match", "Merova");
    else
        fixture::SetString(HKEY_LOCAL_MACHINE, behind, "Blob", "certificate");
    fixture::SetString(HKEY_LOCAL_MACHINE, behind + "Properties", "Flags", "x");
    if (row.root == LinkRoot::Machine)
        fixture::SetString(root, row.product, "", "control");
    fixture::MakeRegistryLink(root, row.link, kSentinel);
    ASSERT_TRUE(fixture::IsRegistryLink(root, row.link));
    const std::string sentinel = fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel);

    TTraceOutcomes outcomes;
    if (row.root == LinkRoot::Machine) {
        EXPECT_NO_THROW(RemoveRegistryEntries());
        outcomes = CheckMachine();
    } else {
        EXPECT_NO_THROW(RemovePublisherTrust(root));
        TUserProfile profile;
        profile.Name = row.root == LinkRoot::LoadedHive ? kLoadedHive : "";
        profile.RegistryRoot = root;
        outcomes = CheckProfile(profile);
    }

    EXPECT_EQ(fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel), sentinel) << "changed through the link";
    EXPECT_TRUE(fixture::IsRegistryLink(root, row.link));
    const std::string trace = rootName + row.trace;
    const auto told = std::find_if(outcomes.begin(), outcomes.end(),
                                   [&](const TTraceOutcome& outcome) { return outcome.Trace == trace; });
    ASSERT_NE(told, outcomes.end()) << trace << " is not told";
    EXPECT_EQ(told->State, TTraceState::Remains);
    EXPECT_EQ(told->Reason, row.reason);
    EXPECT_EQ(RemovalEnd(outcomes), TRemovalEnd::Incomplete);
}

std::vector<LinkRow> LinkRows() {
    struct Place {
        const char* what;
        std::string link;
        std::string product;
        std::string trace;
        const char* reason;
    };
    const Place places[] = {
        {"the certificate", kCertificateKey, kCertificateKey, kCertificateKey, ReasonText(TReason::Link)},
        {"the certificate store", kCertificatesKey, kCertificateKey, kCertificateKey,
         ReasonText(TReason::LinkOnTheWay)},
        {"a key on the way", "Software\\Microsoft\\SystemCertificates", kCertificateKey, kCertificateKey,
         ReasonText(TReason::LinkOnTheWay)},
        {"the first trust database key", kTrustKeys[0], kTrustKeys[0], kTrustKeys[0] + " : Merova",
         ReasonText(TReason::LinkOnTheWay)},
    };
    std::vector<LinkRow> rows;
    for (const Place& place : places)
        for (const LinkRoot root : {LinkRoot::CurrentUser, LinkRoot::LoadedHive})
            rows.push_back({place.what, root, place.link, place.product, place.trace, place.reason});
    rows.push_back({"a key of the class registration", LinkRoot::Machine, kControlKey + "\\InprocServer32", kControlKey,
                    kControlKey + " (64비트)", ReasonText(TReason::LinkInside)});
    return rows;
}

// The test's name: its row number, the place and the root.
std::string RowName(const testing::TestParamInfo<LinkRow>& row) {
    std::string name = std::to_string(row.index) + "_";
    for (const char* c = row.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    const char* const roots[] = {"_CurrentUser", "_LoadedHive", "_Machine"};
    return name + roots[static_cast<int>(row.param.root)];
}

INSTANTIATE_TEST_SUITE_P(Places, RegistryLink, testing::ValuesIn(LinkRows()), RowName);

} // namespace
