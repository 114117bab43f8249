#pragma once
// The chains of forms merged into collective documents during a batch: each chain starts with a link
// without a previous form, each further member links to the member before it.
#include <cstddef>
#include <vector>

class TFormulData;

struct TRFormulInPackList {
    TFormulData* PrevFormul = nullptr;
    TFormulData* NextFormul = nullptr;
};

class TFormulInPackList {
public:
    void Clear();
    void AddFirst(TFormulData* fd);
    void AddNext(TFormulData* fd);
    bool PackOf(TFormulData* fd);
    bool Next(TFormulData*& fd);
    bool First(TFormulData*& fd);
    bool FirstPack();
    bool NextPack();
    // The form was merged into a chain after its head.
    bool IsMember(const TFormulData* fd) const;
    // The form is in the list, as a head or a member.
    bool Contains(const TFormulData* fd) const;
    // The form belongs to a chain finished before the last one begun (the chain being built is not one).
    bool InEarlierChain(const TFormulData* fd) const;
    // The head of the last chain begun, or none.
    TFormulData* LastHead() const;
    int Count() const { return int(FItems.size()); }
    const TRFormulInPackList& Items(int i) const { return FItems.at(size_t(i)); }
    int CurrentIndex = -1;
    int CurrentPackIndex = -1;

private:
    std::vector<TRFormulInPackList> FItems;
};
