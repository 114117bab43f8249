#pragma once
// Text helpers of the directory library: Windows-1250 both ways, Polish-aware upper-casing,
// trimming, UTF-8 for the command-line tool.
#include <string>
#include <string_view>
#include <vector>

namespace urvena {

// Windows-1250 bytes to UTF-16 (every byte maps to one code unit).
std::u16string from1250(std::string_view bytes);
char16_t from1250(char byte);
// UTF-16 to Windows-1250; characters outside the code page become '?'.
std::string to1250(std::u16string_view text);

// Upper case of Latin letters (ASCII, Latin-1, Latin Extended-A: all Polish letters).
char16_t upperChar(char16_t c);
std::u16string upper(std::u16string_view text);
// The same for Windows-1250 text.
std::string upper1250(std::string_view text);

// Order of texts in the Polish alphabet (a ą b c ć d e ę f g h i j k l ł m n ń o ó p q r s ś t u v w
// x y z ź ż): other ASCII characters come before the letters, other characters after them, each by
// its code. Without case sensitivity upper and lower case are equal; with it a lower-case letter comes
// first. Negative, zero or positive.
int comparePolish(std::u16string_view a, std::u16string_view b, bool caseSensitive);

// Removes blanks and control characters (code <= 32) at both ends.
std::u16string trim(std::u16string_view text);

// Lines of a text broken at CR LF, a lone CR or a lone LF; a break at the very end adds no empty line.
std::vector<std::u16string> splitLines(std::u16string_view text);

std::u16string fromUtf8(std::string_view text);
std::string toUtf8(std::u16string_view text);

} // namespace urvena
