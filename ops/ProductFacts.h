// Everything the removal knows of the product: the names, paths and registry entries it leaves on a
// machine. Each is looked for exactly as written here; taking another product off starts in this
// file. Texts are code page 949, as every text of the program.
#pragma once

namespace u_Define::product {

// --- files and folders ---

// The product's name: its desktop shortcut's base name, its Start-menu folder, its start-up value and
// its uninstall entry.
inline constexpr char kName[] = "테살로";
// Appended to kName on the current user's desktop.
inline constexpr char kShortcutExtension[] = ".lnk";
// The install folder, directly below the Program Files folder.
inline constexpr char kInstallFolder[] = "tsal";
// The product's program, in the install folder.
inline constexpr char kProgram[] = "tesalo.exe";
// The downloaded ActiveX control, below the Windows folder; its installation information file lies
// beside it under the same name.
inline constexpr char kControl[] = "Downloaded Program Files\\zidoveza.ocx";
// The control's installer, in the System folder.
inline constexpr char kControlInstaller[] = "zidoveza.exe";
// The product's data file, in the System folder.
inline constexpr char kDataFile[] = "테살로.sui";

// --- registry, below HKEY_LOCAL_MACHINE ---

// Holds the control's class registration, the key kControlClassId.
inline constexpr char kClassesKey[] = "Software\\Classes\\CLSID\\";
inline constexpr char kControlClassId[] = "{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}";
// Holds the start-up value kName.
inline constexpr char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
// Holds the uninstall entry, the key kName.
inline constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// --- registry, below the user's hive ---

// The trusted publishers' certificate store: the maker's certificate is the key kCertificateThumbprint.
inline constexpr char kCertificatesKey[] = "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\";
inline constexpr char kCertificateThumbprint[] = "C31F0E8A6B927D54E0A3B7F1962C8D4E5A07B13F";
// The two keys of the software-publishing trust database that may name the maker.
inline constexpr const char* kTrustDatabaseKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\0",
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\1",
};
// The maker's name, the text of its value in a trust-database key.
inline constexpr char kPublisherName[] = "Merova";

} // namespace u_Define::product
