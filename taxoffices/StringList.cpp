#include "taxoffices/StringList.h"

#include "taxoffices/Text.h"
#include "taxoffices/TextFile.h"

#include <algorithm>
#include <numeric>

namespace urvena {

TStringList_* TStringList_::copyOf(const TStringList_& other)
{
    TStringList_* list = create();
    other.copySettingsTo(*list);
    list->FStrings = other.FStrings;
    list->FObjects.assign(other.FStrings.size(), 0);
    return list;
}

void TStringList_::copySettingsTo(TStringList_& other) const
{
    other.FCaseSensitive = FCaseSensitive;
    other.FSorted = FSorted;
    other.FDuplicates = FDuplicates;
    other.FNameValueSeparator = FNameValueSeparator;
    other.FDelimiter = FDelimiter;
    other.FQuoteChar = FQuoteChar;
    other.FStrictDelimiter = FStrictDelimiter;
    other.FOwnsObjects = FOwnsObjects;
}

void TStringList_::commit(TStringList_& scratch)
{
    Changing();
    FStrings.swap(scratch.FStrings);
    FObjects.swap(scratch.FObjects);
    Changed();
}

// ---- notifications -------------------------------------------------------------------------------

void TStringList_::Changing()
{
    if (FUpdateCount == 0 && FOnChanging.callback) FOnChanging.callback(FOnChanging.context, asInterface());
}

void TStringList_::Changed()
{
    if (FUpdateCount == 0 && FOnChange.callback) FOnChange.callback(FOnChange.context, asInterface());
}

void TStringList_::BeginUpdate()
{
    if (FUpdateCount == 0) Changing();
    ++FUpdateCount;
}

void TStringList_::EndUpdate()
{
    if (FUpdateCount == 0) return; // unpaired: nothing to end
    if (--FUpdateCount == 0) Changed();
}

// ---- comparing and finding -----------------------------------------------------------------------

int TStringList_::compare(std::u16string_view a, std::u16string_view b) const
{
    return comparePolish(a, b, FCaseSensitive);
}

bool TStringList_::Find(std::u16string_view s, int& index) const
{
    if (!FSorted) {
        index = IndexOf(s);
        if (index >= 0) return true;
        index = Count();
        return false;
    }
    // The binary search ends on the first of equal lines when duplicates are accepted.
    bool found = false;
    int low = 0, high = Count() - 1;
    while (low <= high) {
        const int i = (low + high) / 2;
        const int c = compare(FStrings[i], s);
        if (c < 0) {
            low = i + 1;
        } else {
            high = i - 1;
            if (c == 0) {
                found = true;
                if (FDuplicates != dupAccept_) low = i;
            }
        }
    }
    index = low;
    return found;
}

int TStringList_::IndexOf(std::u16string_view s) const
{
    if (FSorted) {
        int index = 0;
        return Find(s, index) ? index : slNotFound;
    }
    for (int i = 0; i < Count(); ++i)
        if (sameText(FStrings[i], s)) return i;
    return slNotFound;
}

int TStringList_::IndexOfName(std::u16string_view name) const
{
    for (int i = 0; i < Count(); ++i) {
        const auto& s = FStrings[i];
        const auto p = s.find(FNameValueSeparator);
        if (p != std::u16string::npos && sameText(std::u16string_view(s).substr(0, p), name)) return i;
    }
    return slNotFound;
}

int TStringList_::IndexOfObject(Object object) const
{
    const auto it = std::find(FObjects.begin(), FObjects.end(), object);
    return it == FObjects.end() ? slNotFound : static_cast<int>(it - FObjects.begin());
}

// ---- changing the lines --------------------------------------------------------------------------

// A change of existing lines between the notifications. The indexes are checked again after
// OnChanging, which may have changed the list; an index out of range refuses the change.
template <class Change>
int TStringList_::changeAt(std::initializer_list<int> indexes, Change change)
{
    const auto valid = [&] {
        return std::all_of(indexes.begin(), indexes.end(), [&](int i) { return validIndex(i); });
    };
    if (!valid()) return slErrIndex;
    Changing();
    if (!valid()) return slErrIndex;
    change();
    Changed();
    return slOk;
}

// A notification may have changed the list: the index is kept within it. Gives where the line went.
int TStringList_::insertItem(int index, std::u16string s, Object object)
{
    Changing();
    index = index < 0 ? Count() : std::clamp(index, 0, Count());   // < 0: at the end as the list is now
    FStrings.insert(FStrings.begin() + index, std::move(s));
    FObjects.insert(FObjects.begin() + index, object);
    Changed();
    return index;
}

int TStringList_::AddObject(std::u16string s, Object object)
{
    int index = Count();
    if (FSorted && Find(s, index)) {
        if (FDuplicates == dupIgnore_) return index;
        if (FDuplicates == dupError_) return slErrDuplicate;
    }
    if (!FSorted) return insertItem(-1, std::move(s), object);
    // OnChanging may change a sorted list: the place (and whether the line is there already) is found
    // again on the list as it is then.
    BeginUpdate();
    const bool present = Find(s, index);
    int result = index;
    if (present && FDuplicates == dupError_)
        result = slErrDuplicate;
    else if (!present || FDuplicates == dupAccept_)
        result = insertItem(index, std::move(s), object);
    EndUpdate();
    return result;
}

int TStringList_::AddStrings(const std::vector<std::u16string>& lines) { return rebuild(true, lines); }

int TStringList_::replaceAll(std::vector<std::u16string> lines) { return rebuild(false, std::move(lines)); }

// The scratch list is built apart from this one, so lines may have been this list's own (they are a
// copy by then). Each line is moved into it, never copied a second time.
int TStringList_::rebuild(bool keepLines, std::vector<std::u16string> lines)
{
    TStringList_ scratch;
    copySettingsTo(scratch);
    if (keepLines) {
        scratch.FStrings = FStrings;
        scratch.FObjects = FObjects;
    }
    if (!FSorted && scratch.FStrings.empty()) {   // every line taken as it comes: no search, no shifting
        scratch.FStrings = std::move(lines);
        scratch.FObjects.assign(scratch.FStrings.size(), 0);
    } else {
        for (auto& line : lines) {
            const int r = scratch.Add(std::move(line));
            if (r < 0) return r;
        }
    }
    commit(scratch);
    return slOk;
}

void TStringList_::Clear()
{
    if (FStrings.empty()) return;
    Changing();
    FStrings.clear();
    FObjects.clear();
    Changed();
}

int TStringList_::Delete(int index)
{
    return changeAt({index}, [&] {
        FStrings.erase(FStrings.begin() + index);
        FObjects.erase(FObjects.begin() + index);
    });
}

int TStringList_::Exchange(int index1, int index2)
{
    return changeAt({index1, index2}, [&] {
        std::swap(FStrings[index1], FStrings[index2]);
        std::swap(FObjects[index1], FObjects[index2]);
    });
}

int TStringList_::InsertObject(int index, std::u16string s, Object object)
{
    if (FSorted) return slErrSorted;
    if (index < 0 || index > Count()) return slErrIndex;
    insertItem(index, std::move(s), object);
    return slOk;
}

// Refused whole on a sorted list, before anything is taken out, so the line is never lost.
int TStringList_::Move(int curIndex, int newIndex)
{
    if (FSorted) return slErrSorted;
    if (!validIndex(curIndex) || !validIndex(newIndex)) return slErrIndex;
    if (curIndex == newIndex) return slOk;
    BeginUpdate();
    if (!validIndex(curIndex)) { // changed by the notification
        EndUpdate();
        return slErrIndex;
    }
    std::u16string s = FStrings[curIndex];
    const Object object = FObjects[curIndex];
    Delete(curIndex);
    insertItem(newIndex, std::move(s), object);
    EndUpdate();
    return slOk;
}

int TStringList_::RemoveObject(Object object)
{
    const int index = IndexOfObject(object);
    if (index >= 0) Delete(index);
    return index;
}

void TStringList_::Sort()
{
    if (!FSorted) sortLines(); // a sorted list is kept in order already
}

void TStringList_::sortLines()
{
    if (Count() < 2) return;
    Changing();
    std::vector<std::size_t> order(FStrings.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return compare(FStrings[a], FStrings[b]) < 0; });
    std::vector<std::u16string> strings;
    std::vector<Object> objects;
    strings.reserve(order.size());
    objects.reserve(order.size());
    for (const auto i : order) {
        strings.push_back(std::move(FStrings[i]));
        objects.push_back(FObjects[i]);
    }
    FStrings.swap(strings);
    FObjects.swap(objects);
    Changed();
}

void TStringList_::SetSorted(bool value)
{
    if (value == FSorted) return;
    if (value) Sort();
    FSorted = value;
}

void TStringList_::SetCaseSensitive(bool value)
{
    if (value == FCaseSensitive) return;
    FCaseSensitive = value;
    if (FSorted) sortLines(); // the order depends on the comparison: sort again
}

// ---- lines, objects, names and values ------------------------------------------------------------

std::u16string TStringList_::GetStrings(int index) const
{
    return validIndex(index) ? FStrings[index] : std::u16string();
}

int TStringList_::SetStrings(int index, std::u16string s)
{
    if (FSorted) return slErrSorted;
    return changeAt({index}, [&] { FStrings[index] = std::move(s); });
}

int TStringList_::SetObjects(int index, Object object)
{
    return changeAt({index}, [&] { FObjects[index] = object; });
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

// A value sets or adds the line "name=value"; an empty value deletes the named line.
int TStringList_::SetValue(std::u16string_view name, std::u16string_view value)
{
    const int i = IndexOfName(name);
    if (value.empty()) return i < 0 ? slOk : Delete(i);
    if (FSorted) return slErrSorted;
    std::u16string line = std::u16string(name) + FNameValueSeparator + std::u16string(value);
    if (i < 0) {
        Add(std::move(line)); // an unsorted list takes every line
        return slOk;
    }
    return SetStrings(i, std::move(line));
}

// A value replaces the line's value (a negative index adds a line); an empty value deletes the line.
int TStringList_::SetValueFromIndex(int index, std::u16string_view value)
{
    if (value.empty()) return index < 0 ? slOk : Delete(index);
    if (FSorted) return slErrSorted;
    if (index < 0) {
        Add(FNameValueSeparator + std::u16string(value));
        return slOk;
    }
    if (!validIndex(index)) return slErrIndex;
    return SetStrings(index, GetName(index) + FNameValueSeparator + std::u16string(value));
}

// ---- texts ---------------------------------------------------------------------------------------

std::u16string TStringList_::GetText() const
{
    std::u16string out;
    for (const auto& s : FStrings) {
        out += s;
        out += u"\r\n";
    }
    return out;
}

int TStringList_::SetText(std::u16string_view text) { return replaceAll(splitLines(text)); }

// A line is quoted when it holds the quote or the delimiter, or (unless the delimiter is strict) a
// blank or control character; a quote inside is doubled. One empty line is written as two quotes.
std::u16string TStringList_::delimitedText(char16_t delimiter, char16_t quote) const
{
    if (Count() == 1 && FStrings[0].empty()) return std::u16string(2, quote);
    std::u16string out;
    for (int i = 0; i < Count(); ++i) {
        const auto& s = FStrings[i];
        const bool quoted = std::any_of(s.begin(), s.end(), [&](char16_t c) {
            return c == quote || c == delimiter || (!FStrictDelimiter && c <= u' ');
        });
        if (i > 0) out += delimiter;
        if (!quoted) {
            out += s;
            continue;
        }
        out += quote;
        for (const char16_t c : s) {
            if (c == quote) out += quote;
            out += c;
        }
        out += quote;
    }
    return out;
}

// The reverse of delimitedText. Unless the delimiter is strict, blanks and control characters
// around items are skipped and also end an unquoted item. A delimiter at the end adds an empty line.
std::vector<std::u16string> TStringList_::parseDelimited(std::u16string_view text, char16_t delimiter,
                                                         char16_t quote) const
{
    const bool strict = FStrictDelimiter;
    std::size_t p = 0;
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : char16_t(0); };
    const auto skipBlanks = [&] {
        if (!strict)
            while (p < text.size() && text[p] >= 1 && text[p] <= u' ') ++p;
    };
    std::vector<std::u16string> lines;
    skipBlanks();
    while (p < text.size()) {
        std::u16string s;
        if (text[p] == quote) {
            ++p;
            while (p < text.size()) {
                if (text[p] == quote) {
                    ++p;
                    if (at(p) != quote) break; // the closing quote; a doubled one stands for itself
                }
                s += text[p++];
            }
        } else {
            const std::size_t start = p;
            while (p < text.size() && text[p] != delimiter && (strict || text[p] > u' ')) ++p;
            s.assign(text.substr(start, p - start));
        }
        lines.push_back(std::move(s));
        skipBlanks();
        if (at(p) == delimiter) {
            if (p + 1 == text.size()) lines.emplace_back();
            ++p;
            skipBlanks();
        }
    }
    return lines;
}

// ---- files ---------------------------------------------------------------------------------------

// The lines are made as the file is read, each piece converted at once, so the whole file is never
// held a second time as bytes or as one long text. A NUL byte refuses the file: a host reads the line
// only up to it, and would see a line other than the one the file holds.
int TStringList_::LoadFromFile(const std::string& path)
{
    std::vector<std::u16string> lines;
    std::u16string line;
    bool inLine = false;       // a line has begun (it may still be empty)
    bool afterCr = false;      // the last character was CR: an LF right after it ends nothing more
    const bool read = readTextFile(path, [&](const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char byte = data[i];
            if (byte == '\0') return false;
            if (byte == '\n' && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = byte == '\r';
            if (byte == '\r' || byte == '\n') {
                lines.emplace_back(line);   // a copy of its own length, not of the buffer's
                line.clear();
                inLine = false;
                continue;
            }
            line += from1250(byte);
            inLine = true;
        }
        return true;
    });
    if (!read) return slErrFile;
    if (inLine) lines.push_back(std::move(line));
    return replaceAll(std::move(lines));
}

int TStringList_::SaveToFile(const std::string& path) const
{
    return writeFileReplacing(path, to1250(GetText())) ? slOk : slErrFile;
}

} // namespace urvena
