#include "taxoffices/StringList.h"

#include "taxoffices/Text.h"

namespace urvena {

bool TStringList_::sameText(std::u16string_view a, std::u16string_view b) const
{
    if (FCaseSensitive) return a == b;
    return a.size() == b.size() && upper(a) == upper(b);
}

std::u16string TStringList_::GetStrings(int index) const
{
    return validIndex(index) ? FStrings[index] : std::u16string();
}

std::u16string TStringList_::GetName(int index) const
{
    if (!validIndex(index)) return {};
    const auto& s = FStrings[index];
    const auto p = s.find(FNameValueSeparator);
    return p == std::u16string::npos ? std::u16string() : s.substr(0, p);
}

std::u16string TStringList_::GetValueFromIndex(int index) const
{
    if (!validIndex(index)) return {};
    const auto& s = FStrings[index];
    const auto p = s.find(FNameValueSeparator);
    return p == std::u16string::npos ? std::u16string() : s.substr(p + 1);
}

std::u16string TStringList_::GetValue(std::u16string_view name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? std::u16string() : GetValueFromIndex(i);
}

std::u16string TStringList_::GetText() const
{
    std::u16string out;
    for (const auto& s : FStrings) {
        out += s;
        out += u"\r\n";
    }
    return out;
}

int TStringList_::IndexOf(std::u16string_view s) const
{
    for (int i = 0; i < Count(); ++i)
        if (sameText(FStrings[i], s)) return i;
    return -1;
}

int TStringList_::IndexOfName(std::u16string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const auto& s = FStrings[i];
        const auto p = s.find(FNameValueSeparator);
        if (p != std::u16string::npos && sameText(std::u16string_view(s).substr(0, p), name)) return i;
    }
    return -1;
}

} // namespace urvena
