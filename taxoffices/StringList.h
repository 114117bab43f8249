#pragma once
// TStringList_: the reference-counted list of UTF-16 lines that the library hands out as
// IStringList. New lists are unsorted, case-insensitive, accept duplicates and use "=" between
// name and value. The object frees itself when its last reference is released.
#include <atomic>
#include <string>
#include <vector>

namespace urvena {

class TStringList_ {
public:
    // Made with one reference, held by the creator.
    static TStringList_* create() { return new TStringList_(); }

    int AddRef() { return ++FRefCount; }
    int Release()
    {
        const int left = --FRefCount;
        if (left == 0) delete this;
        return left;
    }

    int Add(std::u16string s)
    {
        FStrings.push_back(std::move(s));
        return static_cast<int>(FStrings.size()) - 1;
    }
    void AddStrings(const TStringList_& other)
    {
        FStrings.insert(FStrings.end(), other.FStrings.begin(), other.FStrings.end());
    }
    void AddStrings(const std::vector<std::u16string>& other)
    {
        FStrings.insert(FStrings.end(), other.begin(), other.end());
    }
    void Clear() { FStrings.clear(); }
    int Count() const { return static_cast<int>(FStrings.size()); }
    bool validIndex(int index) const { return index >= 0 && index < Count(); }

    // Line at index; an index out of range gives the empty text.
    std::u16string GetStrings(int index) const;
    std::u16string GetName(int index) const;
    std::u16string GetValueFromIndex(int index) const;
    std::u16string GetValue(std::u16string_view name) const;
    std::u16string GetText() const;
    int IndexOf(std::u16string_view s) const;
    int IndexOfName(std::u16string_view name) const;

    bool GetCaseSensitive() const { return FCaseSensitive; }
    bool GetSorted() const { return FSorted; }
    char16_t NameValueSeparator() const { return FNameValueSeparator; }

    const std::vector<std::u16string>& lines() const { return FStrings; }

private:
    TStringList_() = default;
    ~TStringList_() = default;
    bool sameText(std::u16string_view a, std::u16string_view b) const;

    std::atomic<int> FRefCount{1};
    std::vector<std::u16string> FStrings;
    bool FCaseSensitive = false;
    bool FSorted = false;
    char16_t FNameValueSeparator = u'=';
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
