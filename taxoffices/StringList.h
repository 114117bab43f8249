#pragma once
// TStringList_: the reference-counted list of UTF-16 lines that the library hands out as
// IStringList. New lists are unsorted, case-insensitive, accept duplicates, use "=" between name and
// value, "," as delimiter and the double quote as quote character, and own no objects. The object
// frees itself when its last reference is released.
//
// Nothing here throws to report a refused operation: the methods that can be refused give one of the
// negative StringListResult values (out of memory still throws; the exports catch it).
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "taxoffices/Urvena.h" // IStringList (the host's name of a TStringList_), TDuplicates_

namespace urvena {

// Results of refused operations; the same numbers as the ISTRINGLIST_ constants of Urvena.h.
enum StringListResult : int {
    slOk = 0,
    slNotFound = -1,
    slErrIndex = -2,
    slErrDuplicate = -3,
    slErrSorted = -4,
    slErrFile = -5,
    slErrArgument = -6,
    slErrFailed = -7,
};

// A change notification: a host function with its own context pointer.
struct TNotifyEvent_ {
    IStringListNotify callback = nullptr;
    void* context = nullptr;
};

class TStringList_ {
public:
    using Object = std::intptr_t;

    // Made with one reference, held by the creator.
    static TStringList_* create() { return new TStringList_(); }
    // A new list (one reference) with the lines and settings of another, without its objects and
    // notifications.
    static TStringList_* copyOf(const TStringList_& other);

    int AddRef() { return ++FRefCount; }
    int Release()
    {
        const int left = --FRefCount;
        if (left == 0) delete this;
        return left;
    }
    IStringList* asInterface() { return reinterpret_cast<IStringList*>(this); }

    void BeginUpdate();
    void EndUpdate();

    // Index of the line; on a sorted list the line goes to its place, and an existing equal line
    // gives that line's index (dupIgnore_) or slErrDuplicate (dupError_).
    int Add(std::u16string s) { return AddObject(std::move(s), 0); }
    int AddObject(std::u16string s, Object object);
    // Appends the texts of the other list (it may be this one). All or nothing: a refused line
    // leaves the list unchanged.
    int AddStrings(const TStringList_& other) { return AddStrings(other.FStrings); }
    int AddStrings(const std::vector<std::u16string>& lines);
    void Clear();
    int Count() const { return static_cast<int>(FStrings.size()); }
    int Delete(int index);
    int Exchange(int index1, int index2);
    int Insert(int index, std::u16string s) { return InsertObject(index, std::move(s), 0); }
    int InsertObject(int index, std::u16string s, Object object);
    int Move(int curIndex, int newIndex);
    void Sort();

    // Binary search of a sorted list: true when found; index is where s is or would be inserted.
    // An unsorted list is searched line by line (index = Count when absent).
    bool Find(std::u16string_view s, int& index) const;
    int IndexOf(std::u16string_view s) const;
    int IndexOfName(std::u16string_view name) const;
    int IndexOfObject(Object object) const;
    int RemoveObject(Object object);

    // Line at index; an index out of range gives the empty text (and object 0).
    std::u16string GetStrings(int index) const;
    int SetStrings(int index, std::u16string s);
    Object GetObjects(int index) const { return validIndex(index) ? FObjects[index] : 0; }
    int SetObjects(int index, Object object);
    std::u16string GetName(int index) const;
    std::u16string GetValueFromIndex(int index) const;
    int SetValueFromIndex(int index, std::u16string_view value);
    std::u16string GetValue(std::u16string_view name) const;
    int SetValue(std::u16string_view name, std::u16string_view value);

    std::u16string GetText() const;
    int SetText(std::u16string_view text);
    std::u16string GetDelimitedText() const { return delimitedText(FDelimiter, FQuoteChar); }
    int SetDelimitedText(std::u16string_view text) { return replaceAll(parseDelimited(text, FDelimiter, FQuoteChar)); }
    std::u16string GetCommaText() const { return delimitedText(u',', u'"'); }
    int SetCommaText(std::u16string_view text) { return replaceAll(parseDelimited(text, u',', u'"')); }

    // Windows-1250 text, lines ended by CR LF; the path is UTF-8.
    int LoadFromFile(const std::string& path);
    int SaveToFile(const std::string& path) const;

    bool GetCaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool value);
    bool GetSorted() const { return FSorted; }
    void SetSorted(bool value);
    TDuplicates_ GetDuplicates() const { return FDuplicates; }
    void SetDuplicates(TDuplicates_ value) { FDuplicates = value; }
    char16_t GetDelimiter() const { return FDelimiter; }
    void SetDelimiter(char16_t value) { FDelimiter = value; }
    char16_t GetQuoteChar() const { return FQuoteChar; }
    void SetQuoteChar(char16_t value) { FQuoteChar = value; }
    char16_t NameValueSeparator() const { return FNameValueSeparator; }
    void SetNameValueSeparator(char16_t value) { FNameValueSeparator = value; }
    bool GetStrictDelimiter() const { return FStrictDelimiter; }
    void SetStrictDelimiter(bool value) { FStrictDelimiter = value; }
    bool GetOwnsObjects() const { return FOwnsObjects; }
    void SetOwnsObjects(bool value) { FOwnsObjects = value; }
    TNotifyEvent_ GetOnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent_ value) { FOnChange = value; }
    TNotifyEvent_ GetOnChanging() const { return FOnChanging; }
    void SetOnChanging(TNotifyEvent_ value) { FOnChanging = value; }

    bool validIndex(int index) const { return index >= 0 && index < Count(); }
    const std::vector<std::u16string>& lines() const { return FStrings; }
    const std::vector<Object>& objects() const { return FObjects; }

private:
    TStringList_() = default;
    ~TStringList_() = default;

    int compare(std::u16string_view a, std::u16string_view b) const;
    bool sameText(std::u16string_view a, std::u16string_view b) const { return compare(a, b) == 0; }
    int insertItem(int index, std::u16string s, Object object);
    // Puts the lines in order (stable), whatever the sorted setting.
    void sortLines();
    template <class Change>
    int changeAt(std::initializer_list<int> indexes, Change change);
    // Replaces every line, all or nothing, with the notifications of one change.
    int replaceAll(std::vector<std::u16string> lines);
    // New contents (the present lines and objects when kept, then the given lines) are built in a
    // scratch list with this one's settings, then taken over whole.
    int rebuild(bool keepLines, std::vector<std::u16string> lines);
    void copySettingsTo(TStringList_& other) const;
    void commit(TStringList_& scratch);
    std::u16string delimitedText(char16_t delimiter, char16_t quote) const;
    std::vector<std::u16string> parseDelimited(std::u16string_view text, char16_t delimiter, char16_t quote) const;
    void Changing();
    void Changed();

    std::atomic<int> FRefCount{1};
    std::vector<std::u16string> FStrings;
    std::vector<Object> FObjects; // one per line
    int FUpdateCount = 0;
    bool FCaseSensitive = false;
    bool FSorted = false;
    TDuplicates_ FDuplicates = dupAccept_;
    char16_t FNameValueSeparator = u'=';
    char16_t FDelimiter = u',';
    char16_t FQuoteChar = u'"';
    bool FStrictDelimiter = false;
    bool FOwnsObjects = false;
    TNotifyEvent_ FOnChange, FOnChanging;
};

// Holds one reference to a list.
class StringListRef {
public:
    StringListRef() : p_(TStringList_::create()) {}
    ~StringListRef() { p_->Release(); }
    StringListRef(const StringListRef&) = delete;
    StringListRef& operator=(const StringListRef&) = delete;
    TStringList_* get() const { return p_; }
    TStringList_* operator->() const { return p_; }
    TStringList_& operator*() const { return *p_; }

private:
    TStringList_* p_;
};

} // namespace urvena
