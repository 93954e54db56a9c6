// Whether two paths are written alike as Windows tells it for file names: character by character in
// UTF-16, each character taken in its capital form (the same table the file systems fold names
// with), nothing else normalised. Comparing code page 949 bytes with the letters A to Z lowered
// would also lower the second byte of a double-byte character (0x41 to 0x5A), and take two different
// Korean names for one.
#pragma once

#include <string>

namespace platform {

// True when left and right are equal but for the case of their letters (any script). Two spellings
// of one file that differ otherwise (a short 8.3 name, a link, "..") are different paths. False
// where the system lacks the comparison (before Windows Vista): two paths are never taken for one
// there.
bool SamePath(const std::wstring& left, const std::wstring& right);

} // namespace platform
