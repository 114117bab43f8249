// The list interface of the built Urvena.D32, called by name as a host calls it: sorted finding and
// adding under each duplicates setting, comma text, files, and the lists the lookups hand out.
#include "LibraryFixture.h"
#include "taxoffices/Text.h"
#include "taxoffices/TextFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace urvena;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::u16string>;

// Drives the list interface through its exported C functions, with small helpers that hold a
// reference, call a method by name and copy texts out before freeing them. The tests set a list
// up, change it and compare its comma text or its lines. They cover sorting and duplicates, the
// quoting rules, Windows-1250 files including links and refused targets, and notifications that
// change the list while a change is under way. Settings go in before the step that depends on
// them, and notifications are registered last, so that the set-up does not trigger them.
class StringLists : public UrvenaLibrary {
protected:
    // Holds one reference: a new empty list, or the list an export hands out.
    class List {
    public:
        // The maker is any export that stores a list through a pointer. The member is already null
        // at this point, so there is no earlier list to release.
        explicit List(const char* maker = "IStringList_Create") { fn<void (*)(IStringList**)>(maker)(&p_); }
        ~List() { fn<int32_t (*)(IStringList*)>("IStringList_Release")(p_); }
        // A copy would release the same reference a second time.
        List(const List&) = delete;
        List& operator=(const List&) = delete;
        // Lets a List stand where the helpers expect the raw pointer. Where the argument type is
        // deduced no conversion takes place, so such calls need a cast.
        operator IStringList*() const { return p_; }

    private:
        IStringList* p_ = nullptr;
    };

    template <class... Args>
    static int32_t call(const char* method, IStringList* l, Args... args)
    {
        // The function type is built from the argument types exactly as passed, so callers must
        // cast to the export's own types: a bool has to go in as int32_t, and a null notification
        // needs its full type.
        return fn<int32_t (*)(IStringList*, Args...)>((std::string("IStringList_") + method).c_str())(l, args...);
    }

    static std::u16string text(const char* method, IStringList* l)
    {
        char16_t* out = nullptr;
        fn<void (*)(char16_t**, IStringList*)>((std::string("IStringList_") + method).c_str())(&out, l);
        // Taken over into a string before the library's buffer is freed; null reads as empty.
        std::u16string s = out ? out : u"";
        fn<void (*)(char16_t*)>("UrvenaFreeWS")(out);
        return s;
    }

    static Lines lines(IStringList* l)
    {
        char16_t** array = nullptr;
        int32_t count = 0;
        fn<void (*)(char16_t***, int32_t*, IStringList*)>("IStringList_ToStringArray")(&array, &count, l);
        // Copies every string before the array is released, so the result does not depend on the
        // library's memory.
        Lines out(array, array + count);
        fn<void (*)(void*)>("UrvenaFreeArray")(array);
        return out;
    }

    static void setLines(IStringList* l, const Lines& ls)
    {
        call("Clear", l);
        // Adds line by line, so the comma-text parser has no part in setting up the tests that
        // check it.
        for (const auto& s : ls) call("Add", l, s.c_str());
    }
};

std::u16string u(const char* utf8) { return fromUtf8(utf8); }

// A fresh folder of its own for each test, removed afterwards.
class TempFolder {
public:
    TempFolder()
    {
        std::string t = (fs::temp_directory_path() / "urvena_stringlist_XXXXXX").string();
        // mkdtemp replaces the X's in place, hence the writable buffer. On failure the path stays
        // empty.
        path_ = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The overload with an error code does not throw for a file system error, which matters
        // inside a destructor.
        fs::remove_all(path_, ec);
    }
    fs::path operator/(const char* name) const { return fs::path(path_) / name; }
    fs::path path() const { return path_; }

private:
    std::string path_;
};

std::string bytesOf(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(StringLists, FindAndAddOnASortedListFollowTheDuplicatesSetting)
{
    const struct {
        TDuplicates_ duplicates;
        bool caseSensitive;
        const char16_t* sorted; // "b,c,B,a,b" sorted (also by Sort); duplicates always stay
        const char16_t* find;
        int32_t found, index;   // Find: -1 found; where the text is (the first of equals with dupAccept_)
        const char16_t* add;
        int32_t added;          // Add's result
        const char16_t* after;
    } cases[] = {
        {dupAccept_, false, u"a,b,B,b,c", u"b", -1, 1, u"B", 1, u"a,B,b,B,b,c"},
        {dupIgnore_, false, u"a,b,B,b,c", u"b", -1, 2, u"B", 2, u"a,b,B,b,c"},
        {dupError_, false, u"a,b,B,b,c", u"B", -1, 2, u"B", ISTRINGLIST_ERR_DUPLICATE, u"a,b,B,b,c"},
        {dupError_, false, u"a,b,B,b,c", u"ab", 0, 1, u"ab", 1, u"a,ab,b,B,b,c"},
        {dupAccept_, true, u"a,b,b,B,c", u"b", -1, 1, u"A", 1, u"a,A,b,b,B,c"},
        {dupIgnore_, true, u"a,b,b,B,c", u"b", -1, 2, u"b", 2, u"a,b,b,B,c"},
        {dupError_, true, u"a,b,b,B,c", u"C", 0, 5, u"c", ISTRINGLIST_ERR_DUPLICATE, u"a,b,b,B,c"},
        {dupError_, true, u"a,b,b,B,c", u"C", 0, 5, u"C", 5, u"a,b,b,B,c,C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toUtf8(c.sorted)) + " find " + toUtf8(c.find) + " add " + toUtf8(c.add));
        List unsorted, sorted;
        // The same input goes to two lists, one ordered by Sort and one by the sorted setting, so
        // both ways must agree. The casts give the loop plain pointers, since a List cannot be
        // copied.
        for (IStringList* l : {static_cast<IStringList*>(unsorted), static_cast<IStringList*>(sorted)}) {
            call("SetCommaText", l, u"b,c,B,a,b");
            call("SetCaseSensitive", l, int32_t(c.caseSensitive));
            EXPECT_EQ(call("SetDuplicates", l, int32_t(c.duplicates)), ISTRINGLIST_OK);
        }
        call("Sort", unsorted);
        EXPECT_EQ(text("GetCommaText", unsorted), c.sorted);
        // Sort orders the lines once and does not switch the sorted setting on.
        EXPECT_EQ(call("GetSorted", unsorted), 0);
        call("SetSorted", sorted, int32_t(1));
        EXPECT_EQ(text("GetCommaText", sorted), c.sorted);

        // A value Find cannot return, so a call that leaves the index unwritten shows up.
        int32_t index = -99;
        EXPECT_EQ(call("Find", sorted, c.find, &index), c.found);
        // For a missing text this is the place where it would be inserted.
        EXPECT_EQ(index, c.index);
        // IndexOf tells nothing about the insertion place: a missing text gives -1.
        EXPECT_EQ(call("IndexOf", sorted, c.find), c.found ? c.index : -1);
        EXPECT_EQ(call("Add", sorted, c.add), c.added);
        EXPECT_EQ(text("GetCommaText", sorted), c.after);
    }
}

TEST_F(StringLists, SortingFollowsThePolishAlphabet)
{
    // Polish letters follow their base letter: "ab" before "ąb", "lis" before "łoś", and ź before
    // ż at the end. Case decides only between otherwise equal words: "osa" comes before "Osa", yet
    // "Ósmy" before "óśmy", because s against ś settles it first. In the last row the digits and
    // the underscore precede the letters, and Á, which is not Polish, follows b.
    const struct {
        const char* lines;
        bool caseSensitive;
        const char* sorted;
    } cases[] = {
        {"żaba,zebra,łoś,lis,ćma,cel,ąb,ab", false, "ab,ąb,cel,ćma,lis,łoś,zebra,żaba"},
        {"Źdźbło,źle,Żuk,zając,ZEBRA", false, "zając,ZEBRA,Źdźbło,źle,Żuk"},
        {"Ósmy,osa,óśmy,Osa", true, "osa,Osa,Ósmy,óśmy"},
        {"b,10,Á,_,a", false, "10,_,a,b,Á"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        List l;
        call("SetCaseSensitive", l, int32_t(c.caseSensitive));
        call("SetCommaText", l, u(c.lines).c_str());
        call("SetSorted", l, int32_t(1));
        EXPECT_EQ(text("GetCommaText", l), u(c.sorted));
    }
}

TEST_F(StringLists, FindOnAnUnsortedListSearchesEveryLine)
{
    List l;
    call("SetCommaText", l, u"c,a,b");
    int32_t index = -99;
    // "B" finds the "b" at index 2, since a new list disregards case.
    EXPECT_EQ(call("Find", l, u"B", &index), -1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(call("Find", l, u"d", &index), 0);
    // A missing text gives the line count, 3, which is where an unsorted list would append it.
    EXPECT_EQ(index, 3);
}

TEST_F(StringLists, CommaTextRoundTripKeepsQuotesBlanksAndEmptyLines)
{
    // A line is quoted when it holds a blank, a tab, a comma or a quote, and inner quotes are
    // doubled. A single empty line is written as two quotes, to tell it from an empty list, while
    // two empty lines need just the comma. With the strict delimiter, blanks no longer call for
    // quotes, but commas and quotes still do.
    const struct {
        Lines lines;
        bool strict;
        std::u16string text;
    } cases[] = {
        {{u"a", u"b"}, false, u"a,b"},
        {{}, false, u""},
        {{u""}, false, u"\"\""},
        {{u"", u""}, false, u","},
        {{u"", u"a", u""}, false, u",a,"},
        {{u"a b", u" lead", u"trail "}, false, u"\"a b\",\" lead\",\"trail \""},
        {{u"say \"hi\"", u"x,y", u"\""}, false, u"\"say \"\"hi\"\"\",\"x,y\",\"\"\"\""},
        {{u"tab\there", u"k=v"}, false, u"\"tab\there\",k=v"},
        {{u("Zażółć gęślą"), u("jaźń")}, false, u("\"Zażółć gęślą\",jaźń")},
        {{u"a b", u" c ", u""}, true, u"a b, c ,"},
        {{u"x\"y", u"p,q"}, true, u"\"x\"\"y\",\"p,q\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        List l, back;
        setLines(l, c.lines);
        call("SetStrictDelimiter", l, int32_t(c.strict));
        // The reading list needs the same setting as the writing one: without it, the strict text
        // "a b, c ," would be split at its blanks too.
        call("SetStrictDelimiter", back, int32_t(c.strict));
        EXPECT_EQ(text("GetCommaText", l), c.text);
        EXPECT_EQ(call("SetCommaText", back, c.text.c_str()), ISTRINGLIST_OK);
        EXPECT_EQ(lines(back), c.lines);
    }
}

TEST_F(StringLists, CommaTextIsReadAsWrittenByHand)
{
    // Without the strict setting a blank separates lines as a comma does, and blanks around a
    // comma are dropped; with it they belong to the line. A trailing comma adds an empty line, an
    // unclosed quote runs to the end of the text, and text directly after a closing quote starts a
    // new line.
    const struct {
        std::u16string text;
        bool strict;
        Lines lines;
    } cases[] = {
        {u" a , b ", false, {u"a", u"b"}},
        {u"a b", false, {u"a", u"b"}},
        {u" a , b ", true, {u" a ", u" b "}},
        {u"a,", false, {u"a", u""}},
        {u"\"open", false, {u"open"}},
        {u"\"a\"b,c", false, {u"a", u"b", u"c"}},
        {u"\"a\"\"\"", false, {u"a\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toUtf8(c.text));
        List l;
        call("SetStrictDelimiter", l, int32_t(c.strict));
        call("SetCommaText", l, c.text.c_str());
        EXPECT_EQ(lines(l), c.lines);
    }
}

TEST_F(StringLists, SaveAndLoadRoundTripPolishLettersInWindows1250)
{
    const struct {
        Lines saved;
        std::string bytes; // the file: Windows-1250, CR LF
        Lines loaded;
    } cases[] = {
        {{u("Zażółć gęślą jaźń"), u("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"), u"", u("klucz=wartość")},
         "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\nZA\xAF\xD3\xA3\xC6 G\xCA\x8CL\xA5 JA\x8F\xD1\r\n\r\n"
         "klucz=warto\x9C\xE6\r\n",
         {u("Zażółć gęślą jaźń"), u("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"), u"", u("klucz=wartość")}},
        // Outside the code page: "?" as a conversion to it gives; the euro sign is in it.
        {{u("Ж€ñ")}, "?\x80?\r\n", {u("?€?")}},
        {{}, "", {}},
    };
    TempFolder dir;
    const auto file = dir / "lista.txt";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        List l, back;
        setLines(l, c.saved);
        // The same file is written in each round, so a shorter list must also replace the longer
        // content left by the round before. The last round leaves a file of zero bytes.
        ASSERT_EQ(call("SaveToFile", l, fromUtf8(file.string()).c_str()), ISTRINGLIST_OK);
        EXPECT_EQ(bytesOf(file), c.bytes);
        // A line already in the list shows that loading replaces the content and does not append
        // to it.
        call("Add", back, u"stara linia");
        EXPECT_EQ(call("LoadFromFile", back, fromUtf8(file.string()).c_str()), ISTRINGLIST_OK);
        EXPECT_EQ(lines(back), c.loaded);
    }
    // Only the saved file is left: no temporary names.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST_F(StringLists, LoadTakesEveryLineBreakAndSaveKeepsTheTargetsPermissions)
{
    TempFolder dir;
    const auto file = dir / "zapis.txt";
    // Mixes LF, CR and CR LF, has an empty line and ends without a break. CR LF counts as one
    // break, so five lines result; byte A5 is "Ą". The temporary stream is closed at the end of
    // the statement, so the file is complete before it is loaded.
    std::ofstream(file, std::ios::binary) << "a\nb\rc\r\n\n\xA5";
    ::chmod(file.c_str(), 0640);
    List l;
    ASSERT_EQ(call("LoadFromFile", l, fromUtf8(file.string()).c_str()), ISTRINGLIST_OK);
    EXPECT_EQ(lines(l), (Lines{u"a", u"b", u"c", u"", u("Ą")}));
    ASSERT_EQ(call("SaveToFile", l, fromUtf8(file.string()).c_str()), ISTRINGLIST_OK);
    // Every break is written as CR LF, and the last line gets one too although it had none.
    EXPECT_EQ(bytesOf(file), "a\r\nb\r\nc\r\n\r\n\xA5\r\n");
    // Saving over an existing file keeps its mode, 0640 as set above, and does not fall back to
    // the default of a new file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(StringLists, AFileThatCannotBeReadOrWrittenGivesAnErrorAndChangesNothing)
{
    TempFolder dir;
    const auto folder = dir / "folder";
    fs::create_directory(folder);
    const auto pipe = dir / "pipe";
    // A plain open of a FIFO for reading waits for a writer, so a load that did not refuse it
    // would hang the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto missing = dir / "missing.txt";
    const auto inMissingFolder = dir / "missing/list.txt";
    // One byte over the limit, kept sparse: refused before anything is read.
    TempFolder bigDir;
    const auto tooLarge = bigDir / "big.txt";
    std::ofstream(tooLarge, std::ios::binary).put('a');
    fs::resize_file(tooLarge, kMaxTextFileBytes + 1);

    List l;
    call("SetCommaText", l, u"zostaje,bez zmian");
    const Lines before = lines(l);
    // A NUL byte: a host would read the line only up to it.
    const auto withNul = bigDir / "nul.txt";
    // The explicit length carries the text past the NUL, where a plain literal would stop; the
    // seven bytes end with the CR. The file lies in the second folder so that the entry count at
    // the end stays at two.
    std::ofstream(withNul, std::ios::binary) << std::string("a\r\nb\0c\r\n", 7);
    for (const fs::path& p : {missing, folder, pipe, tooLarge, withNul, fs::path()}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(call("LoadFromFile", l, fromUtf8(p.string()).c_str()), ISTRINGLIST_ERR_FILE);
        // A refused load leaves the old lines in place, so the list must not be cleared before the
        // file has been accepted.
        EXPECT_EQ(lines(l), before);
    }
    EXPECT_EQ(call("LoadFromFile", l, static_cast<const char16_t*>(nullptr)), ISTRINGLIST_ERR_FILE);
    // A folder, a name inside a folder that does not exist and an empty name are refused for
    // saving.
    for (const fs::path& p : {folder, inMissingFolder, fs::path()}) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(call("SaveToFile", l, fromUtf8(p.string()).c_str()), ISTRINGLIST_ERR_FILE);
    }
    EXPECT_TRUE(fs::is_directory(folder));
    // Nothing may have been written inside the folder either.
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2); // folder, pipe
}

// A name that is a symbolic link is written through onto the file the links lead to, the links staying
// links. What is not a regular file at the end of the name, and a link leading nowhere, is refused with
// nothing created or replaced.
TEST_F(StringLists, SaveWritesThroughLinksAndRefusesWhatIsNotARegularFile)
{
    TempFolder dir;
    const auto target = dir / "target.txt";
    const auto folder = dir / "folder";
    const auto special = dir / "special";   // a device node when run as root, else a FIFO
    fs::create_directory(folder);
    const bool root = ::geteuid() == 0;
    // Creating a device node needs root, so other users get a FIFO, which is just as little a
    // regular file.
    ASSERT_EQ(root ? ::mknod(special.c_str(), S_IFCHR | 0666, makedev(1, 3)) : ::mkfifo(special.c_str(), 0600), 0);
    // lstat looks at the name itself without following links, so it would notice if a save had put
    // a regular file in the node's place.
    const auto isSpecial = [&] {
        struct stat st {};
        return ::lstat(special.c_str(), &st) == 0 && (root ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
    };
    const struct {
        const char* what;
        // A relative target is resolved from the link's own folder. A link may be made before its
        // target exists, so a chain can list its first link first.
        std::vector<std::pair<const char*, std::string>> links;   // made in order: name, what it holds
        const char* saveAt;
        bool written;   // into target.txt
    } cases[] = {
        {"a link to a file", {{"link.txt", "target.txt"}}, "link.txt", true},
        {"a chain to a file", {{"link.txt", "middle"}, {"middle", (dir / "target.txt").string()}}, "link.txt", true},
        {"a dangling link", {{"link.txt", "gone.txt"}}, "link.txt", false},
        {"a link to a folder", {{"link.txt", "folder"}}, "link.txt", false},
        {"a link to a device or FIFO", {{"link.txt", "special"}}, "link.txt", false},
        {"a chain to a folder", {{"link.txt", "middle"}, {"middle", "folder"}}, "link.txt", false},
        {"a chain to a device or FIFO", {{"link.txt", "middle"}, {"middle", "special"}}, "link.txt", false},
        {"a device or FIFO itself", {}, "special", false},
        {"a loop", {{"link.txt", "link.txt"}}, "link.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh in each round, so the content afterwards tells whether this round's save
        // reached it.
        std::ofstream(target, std::ios::binary) << "stary\r\n";
        for (const auto& [name, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0);
        List l;
        call("SetCommaText", l, u"nowy");
        EXPECT_EQ(call("SaveToFile", l, fromUtf8((dir / c.saveAt).string()).c_str()),
                  c.written ? ISTRINGLIST_OK : ISTRINGLIST_ERR_FILE);
        EXPECT_EQ(bytesOf(target), c.written ? "nowy\r\n" : "stary\r\n");
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
            // The link must still hold the same text: a save that renamed a new file over the link
            // would have destroyed it.
            EXPECT_EQ(fs::read_symlink(dir / name).string(), to) << name;
        }
        EXPECT_TRUE(isSpecial());
        EXPECT_TRUE(fs::is_empty(folder));
        // Saving through the dangling link must not create the file it names.
        EXPECT_FALSE(fs::exists(dir / "gone.txt"));
        // Removes the links themselves, not what they lead to, so the next round can reuse the
        // names.
        for (const auto& [name, to] : c.links) fs::remove(dir / name);
        // Nothing else was left: no temporary names.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
    }
}

// A NUL as quote character or name-value separator would cut the texts made with it: refused as
// the NUL delimiter is, the setting left as it was.
TEST_F(StringLists, ANulSeparatorOrQuoteIsRefused)
{
    // Each name completes both an IStringList_Get and an IStringList_Set export.
    for (const char* setting : {"Delimiter", "QuoteChar", "NameValueSeparator"}) {
        SCOPED_TRACE(setting);
        List l;
        call("SetCommaText", l, u"\"x y\",z");
        const auto get = [&] {
            return fn<char16_t (*)(IStringList*)>((std::string("IStringList_Get") + setting).c_str())(l);
        };
        const char16_t before = get();
        EXPECT_EQ(call((std::string("Set") + setting).c_str(), l, char16_t(0)), ISTRINGLIST_ERR_ARGUMENT);
        EXPECT_EQ(get(), before);
        // The text still comes out quoted and comma-separated, so the refused NUL took no effect
        // anywhere in the writing.
        EXPECT_EQ(text("GetDelimitedText", l), u"\"x y\",z");
        // No line has the name "y", so the pair is appended as a new last line, joined with the
        // separator that was kept.
        EXPECT_EQ(call("SetValue", l, u"y", u"2"), ISTRINGLIST_OK);
        EXPECT_EQ(lines(l).back(), u"y=2");
    }
}

// Add gives where the line stands, also when the notification before the change changed the list.
TEST_F(StringLists, AddGivesWhereTheLineStandsAfterTheNotificationChangedTheList)
{
    // Static because a lambda without captures is needed for conversion to a plain function
    // pointer; the notifications reach the list through this variable.
    static IStringList* target = nullptr;
    const IStringListNotify clear = [](void*, IStringList*) {
        // Takes the notification off first, because the change it makes itself would otherwise
        // call it again without end.
        call("SetOnChanging", target, IStringListNotify(nullptr), static_cast<void*>(nullptr));
        call("Clear", target);
    };
    const IStringListNotify addA0 = [](void*, IStringList*) {
        call("SetOnChanging", target, IStringListNotify(nullptr), static_cast<void*>(nullptr));
        call("Add", target, u"a0");
    };
    // The index has to be settled after the notification has run. Unsorted, "bb" would have gone
    // to 3, but with "a0" appended it stands at 4; sorted, "a0" moves it from 2 to 3. After a
    // clear it is the first line, at 0.
    const struct {
        bool sorted;
        IStringListNotify changing;
        int32_t added;
        const char16_t* after;
    } cases[] = {
        {false, clear, 0, u"bb"},
        {false, addA0, 4, u"a,b,c,a0,bb"},
        {true, clear, 0, u"bb"},
        {true, addA0, 3, u"a,a0,b,bb,c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sorted ? "sorted " : "unsorted ") + toUtf8(c.after));
        List l;
        target = l;
        call("SetCommaText", l, u"a,b,c");
        call("SetSorted", l, int32_t(c.sorted));
        // Registered after the set-up: it removes itself when it first fires, so an earlier change
        // would have used it up before Add.
        call("SetOnChanging", l, c.changing, static_cast<void*>(nullptr));
        EXPECT_EQ(call("Add", l, u"bb"), c.added);
        EXPECT_EQ(text("GetCommaText", l), c.after);
    }
}

TEST_F(StringLists, AChangedListDoesNotChangeTheLookupsNorTheNextList)
{
    const std::string boleslawiec = "Urząd Skarbowy w Bolesławcu";
    const std::string head = "Naczelnik Urzędu Skarbowego w Bolesławcu";
    {
        List all("listaUS"), offices("listaKodowUS"), heads("listaKodowNaczelnikowUS");
        for (IStringList* l : {static_cast<IStringList*>(all), static_cast<IStringList*>(offices),
                               static_cast<IStringList*>(heads)}) {
            // The three lists are changed in one value, then in their whole text, then in their
            // order, so that any data shared with the directory would show.
            call("SetValueFromIndex", l, int32_t(0), u"9999");
            call("SetText", l, fromUtf8(boleslawiec + "=9999\r\n" + head + "=9999").c_str());
            call("Sort", l);
        }
        char16_t* value = nullptr;
        fn<void (*)(char16_t**, IStringList*, const char16_t*)>("IStringList_GetValue")(
            &value, offices, fromUtf8(boleslawiec).c_str());
        // The change did reach the caller's own list, so the unchanged lookups below mean
        // something.
        EXPECT_EQ(std::u16string(value), u"9999");
        fn<void (*)(char16_t*)>("UrvenaFreeWS")(value);
        EXPECT_EQ(wide("DajKodUSWgNazwyUSWS", boleslawiec), u"0202");
        EXPECT_EQ(wide("DajKodUSWgNazwyNaczelnikaUSWS", head), u"0202");
        // The directory holds the title in capitals, hence the conversion of the expected text.
        EXPECT_EQ(wide("DajNaczelnikaUSWgKoduWS", "0202"), upper(u(head.c_str())));
    }
    // Asks the same export again after the changed lists have been released; the list must come
    // with its 400 lines and the original first value.
    List offices("listaKodowUS");
    EXPECT_EQ(call("Count", offices), 400);
    char16_t* value = nullptr;
    fn<void (*)(char16_t**, IStringList*, int32_t)>("IStringList_GetValueFromIndex")(&value, offices, 0);
    EXPECT_EQ(std::u16string(value), u"0202");
    fn<void (*)(char16_t*)>("UrvenaFreeWS")(value);
}

// A notification that empties the list while lines are being changed: the change is refused
// rather than made at an index the list no longer has.
TEST_F(StringLists, ANotificationThatChangesTheListLeavesNoStaleIndex)
{
    static IStringList* target = nullptr;
    // Index 2 is valid when each call is made, with three lines in the list, but no longer after
    // the notification. The index therefore has to be checked again before the change is carried
    // out.
    const struct {
        const char* method;
        int32_t (*change)(IStringList*);
    } cases[] = {
        {"Delete", [](IStringList* l) { return call("Delete", l, int32_t(2)); }},
        {"Exchange", [](IStringList* l) { return call("Exchange", l, int32_t(0), int32_t(2)); }},
        {"SetStrings", [](IStringList* l) { return call("SetStrings", l, int32_t(2), u"x"); }},
        {"SetObjects", [](IStringList* l) { return call("SetObjects", l, int32_t(2), intptr_t(7)); }},
        {"Move", [](IStringList* l) { return call("Move", l, int32_t(0), int32_t(2)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        List l;
        target = l;
        call("SetCommaText", l, u"a,b,c");
        const IStringListNotify clear = [](void*, IStringList*) {
            // Unregistered before clearing, so that the clear does not notify again.
            call("SetOnChanging", target, IStringListNotify(nullptr), static_cast<void*>(nullptr));
            call("Clear", target);
        };
        call("SetOnChanging", l, clear, static_cast<void*>(nullptr));
        EXPECT_EQ(c.change(l), ISTRINGLIST_ERR_INDEX);
        EXPECT_EQ(call("Count", l), 0);
    }
}

// Appending is all or nothing: a line the sorted list refuses leaves it as it was, unnotified.
TEST_F(StringLists, AddStringsRefusedByADuplicateChangesNothing)
{
    static int changes = 0;
    // The static counter outlives the test body, so a repeated run in the same process has to
    // start it from zero.
    changes = 0;
    List l, source;
    call("SetCommaText", l, u"a,b");
    call("SetSorted", l, int32_t(1));
    call("SetDuplicates", l, int32_t(dupError_));
    // Registered once the list is set up, so the counter sees nothing but the AddStrings calls.
    call("SetOnChange", l, IStringListNotify([](void*, IStringList*) { ++changes; }), static_cast<void*>(nullptr));
    // "B" equals the "b" already in the list when case is disregarded. It stands between two lines
    // that could be added, so adding as far as possible would leave "c" behind.
    call("SetCommaText", source, u"c,B,d");
    EXPECT_EQ(call("AddStrings", l, static_cast<IStringList*>(source)), ISTRINGLIST_ERR_DUPLICATE);
    EXPECT_EQ(text("GetCommaText", l), u"a,b");
    EXPECT_EQ(changes, 0);
    call("SetCommaText", source, u"d,c");
    EXPECT_EQ(call("AddStrings", l, static_cast<IStringList*>(source)), ISTRINGLIST_OK);
    EXPECT_EQ(text("GetCommaText", l), u"a,b,c,d");
    // Two lines were added with one notification for the whole call.
    EXPECT_EQ(changes, 1);
}

} // namespace
