#pragma once
// Text helpers of the directory library: Windows-1250 both ways, Polish-aware upper-casing,
// trimming, UTF-8 for the command-line tool.
#include <string>
#include <string_view>

namespace urvena {

// Windows-1250 bytes to UTF-16 (every byte maps to one code unit).
std::u16string from1250(std::string_view bytes);
// UTF-16 to Windows-1250; characters outside the code page become '?'.
std::string to1250(std::u16string_view text);

// Upper case of Latin letters (ASCII, Latin-1, Latin Extended-A: all Polish letters).
char16_t upperChar(char16_t c);
std::u16string upper(std::u16string_view text);
// The same for Windows-1250 text.
std::string upper1250(std::string_view text);

// Removes blanks and control characters (code <= 32) at both ends.
std::u16string trim(std::u16string_view text);

std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);

} // namespace urvena
