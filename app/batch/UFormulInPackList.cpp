/*
 * Records batch forms as a flat list of links in which a null previous form opens a chain. Two
 * cursors walk it: CurrentPackIndex marks a chain and CurrentIndex the link reached within it.
 * After Clear, Next finds nothing until PackOf, First or FirstPack has placed them.
 */
#include "app/batch/UFormulInPackList.h"

#include <algorithm>

void TFormulInPackList::Clear()
{
    FItems.clear();
    CurrentIndex = CurrentPackIndex = -1;
}

void TFormulInPackList::AddFirst(TFormulData* fd)
{
    // Only the last link is compared, so announcing the same head twice in a row keeps one link.
    if (!FItems.empty() && FItems.back().NextFormul == fd) return;
    FItems.push_back({nullptr, fd});
}

void TFormulInPackList::AddNext(TFormulData* fd)
{
    if (!FItems.empty() && FItems.back().NextFormul == fd) return;
    // On an empty list the form becomes a head, as there is nothing to link back to.
    FItems.push_back({FItems.empty() ? nullptr : FItems.back().NextFormul, fd});
}

bool TFormulInPackList::PackOf(TFormulData* fd)
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[size_t(i)].NextFormul == fd) {
            CurrentIndex = CurrentPackIndex = i;
            return true;
        }
    return false;
}

bool TFormulInPackList::Next(TFormulData*& fd)
{
    if (CurrentIndex < 0 || CurrentIndex >= Count()) return false;
    TFormulData* x = FItems[size_t(CurrentIndex)].NextFormul;
    // With links A, A-B, B-C and the cursor on A, successive calls give B, then C, then false; fd
    // is left alone on false.
    for (int i = CurrentIndex + 1; i < Count(); ++i)
        if (FItems[size_t(i)].PrevFormul == x) {
            CurrentIndex = i;
            fd = FItems[size_t(i)].NextFormul;
            return true;
        }
    return false;
}

bool TFormulInPackList::First(TFormulData*& fd)
{
    if (FItems.empty()) return false;
    if (CurrentPackIndex < 0) CurrentPackIndex = 0;
    CurrentIndex = CurrentPackIndex;
    fd = FItems[size_t(CurrentIndex)].NextFormul;
    return true;
}

bool TFormulInPackList::FirstPack()
{
    CurrentIndex = CurrentPackIndex = 0;
    return !FItems.empty();
}

bool TFormulInPackList::NextPack()
{
    for (int i = CurrentPackIndex + 1; i < Count(); ++i)
        if (!FItems[size_t(i)].PrevFormul) {
            CurrentPackIndex = i;
            CurrentIndex = i - 1;
            return true;
        }
    return false;
}

bool TFormulInPackList::IsMember(const TFormulData* fd) const
{
    return std::any_of(FItems.begin(), FItems.end(),
                       [fd](const TRFormulInPackList& l) { return l.PrevFormul && l.NextFormul == fd; });
}

bool TFormulInPackList::Contains(const TFormulData* fd) const
{
    return std::any_of(FItems.begin(), FItems.end(), [fd](const TRFormulInPackList& l) { return l.NextFormul == fd; });
}

bool TFormulInPackList::InEarlierChain(const TFormulData* fd) const
{
    auto lastHead = std::find_if(FItems.rbegin(), FItems.rend(), [](const TRFormulInPackList& l) { return !l.PrevFormul; });
    if (lastHead == FItems.rend()) return false;
    // For chains A, B and C, D the last head C is link 2; base() points one past it, so the range
    // ends before link 2 and holds just A and B.
    const auto end = lastHead.base() - 1;   // the last head's link itself is not earlier
    return std::any_of(FItems.begin(), end, [fd](const TRFormulInPackList& l) { return l.NextFormul == fd; });
}

TFormulData* TFormulInPackList::LastHead() const
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (!it->PrevFormul) return it->NextFormul;
    return nullptr;
}
