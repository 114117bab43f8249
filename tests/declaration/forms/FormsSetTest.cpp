// The set of filled forms: the input-file reader, the field value encoding, the links between main
// forms and sub-forms, the Modified flags and the typed readings.
#include "declaration/forms/ZestawFormularzy.h"
#include "platform/Clock.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"
#include "support/TestSupport.h"
#include "support/ScopedState.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// One form section holding the given lines, loaded; the form is the set's first.
class OneForm : public ::testing::Test {
protected:
    TFormulData* load(const QStringList& entries)
    {
        QStringList lines{QStringLiteral("[FORM_1]"), QStringLiteral("symbol=PCC-3")};
        lines += entries;
        set.LoadFromStrings(lines);
        return set.Items(0);
    }
    TZestawFormularzy set;
};

} // namespace

// A row loads one line as the single field of a form and compares the parsed symbol, value, type
// and visible text. The key loses its P in either case, so p12 gives "12" and P7a gives "7a".
TEST_F(OneForm, FieldValueEncoding)
{
    // hasValue tells a missing value from a text: "P10=VV=x" and "P15=" have no value, though
    // AsString reads as empty. When visible is false, valueVisible repeats the value, since
    // ValueVisible falls back to it.
    struct Case {
        const char* line;
        const char* symbol;
        bool hasValue;
        QString value;
        TDataType type;
        bool visible;
        QString valueVisible;
    };
    // The type follows the characters, not a successful parse: "0101" is Bits, "123" and even
    // "1.2.3" are Float, while a comma or a minus leaves Text. The marker ",VV=" in any letter
    // case splits value from visible text and commas on either side stay, so "a,b,VV=c,d" gives
    // "a,b" and "c,d"; "VVx=1" is no marker. An empty visible text counts as none. Quotes are
    // stripped and doubled ones halved. U+0163 becomes CR LF and U+02D9 a blank. Literals are
    // split after some \x escapes because a following hex digit would join the escape.
    const Case cases[] = {
        {"P1=123", "1", true, "123", dt_Float, false, "123"},
        {"P2=0101", "2", true, "0101", dt_Bits, false, "0101"},
        {"P3=0", "3", true, "0", dt_Bits, false, "0"},
        {"P4=-5", "4", true, "-5", dt_Text, false, "-5"},
        {"P5=1.2.3", "5", true, "1.2.3", dt_Float, false, "1.2.3"},
        {"P6=1,5,VV=1,50 zł", "6", true, "1,5", dt_Text, true, "1,50 zł"},
        {"P7=abc,VV=Abc Def", "7", true, "abc", dt_Text, true, "Abc Def"},
        {"P8=a,b", "8", true, "a,b", dt_Text, false, "a,b"},
        {"P9=\"a,b\"", "9", true, "a,b", dt_Text, false, "a,b"},
        {"P10=VV=x", "10", false, "", dt_Text, true, "x"},
        {"P11=abc,VV=", "11", true, "abc", dt_Text, false, "abc"},
        {"p12=x", "12", true, "x", dt_Text, false, "x"},
        {"P13=\"say \"\"hi\"\"\",vv=Hi", "13", true, "say \"hi\"", dt_Text, true, "Hi"},
        {"P14=a,b,VV=c,d", "14", true, "a,b", dt_Text, true, "c,d"},
        {"P15=", "15", false, "", dt_Text, false, ""},
        {"P16=x,", "16", true, "x,", dt_Text, false, "x,"},
        {"P17=linia 1\xc5\xa3linia\xcb\x99" "2", "17", true, "linia 1\r\nlinia 2", dt_Text, false, "linia 1\r\nlinia 2"},
        {"P7a=  Łódź  ", "7a", true, "Łódź", dt_Text, false, "Łódź"},
        {"P18=vv=", "18", false, "", dt_Text, false, ""},
        {"P19=Vv=a=b", "19", false, "", dt_Text, true, "a=b"},
        {"P20=VVx=1", "20", true, "VVx=1", dt_Text, false, "VVx=1"},
        {"P21=a\xcb\x99" "b", "21", true, "a b", dt_Text, false, "a b"},
        {"P22=\xc5\xa3" "x,VV=y", "22", true, "\r\nx", dt_Text, true, "y"},
    };
    // A fresh set for each row keeps Field(0) the field of that row's line.
    for (const Case& c : cases) {
        TZestawFormularzy one;
        one.LoadFromStrings({QStringLiteral("[FORM_1]"), QString::fromUtf8(c.line)});
        ASSERT_EQ(one.Count(), 1);
        // The assertion has to stop the test here, before Field(0) is read from a form that may
        // have no field.
        ASSERT_EQ(one.Items(0)->FieldCount(), 1) << c.line;
        const TFormulField* f = one.Items(0)->Field(0);
        EXPECT_EQ(f->Symbol(), QString::fromLatin1(c.symbol)) << c.line;
        EXPECT_EQ(f->HasValue(), c.hasValue) << c.line;
        EXPECT_EQ(f->AsString(), c.value) << c.line;
        EXPECT_EQ(f->DataType(), c.type) << c.line;
        EXPECT_EQ(f->existValueVisible(), c.visible) << c.line;
        EXPECT_EQ(f->ValueVisible(), c.valueVisible) << c.line;
    }
}

// Entries count as form data when they stand under a header that starts with FORM_, in any letter
// case; the rest of the name need not be a number. The underscore matters: "[ FORMULARZ ]" begins
// with FORM too, yet makes no form.
TEST(FormsReader, IniRulesHeaderKeysAndFieldKeys)
{
    // Near misses surround the valid entries. A field key is P followed by a digit, so Q1, P, PX
    // and Pa1 create nothing, and a line without an equals sign is passed over. The P1 lines
    // before the first header, under FORMULARZ and under Other must not reach the form either.
    const QStringList lines = {
        QStringLiteral("P1=before any section"),
        QStringLiteral("  [ FORMULARZ ]  "),
        QStringLiteral("P1=not a form"),
        QStringLiteral("[form_a]"),
        QStringLiteral("; comment"),
        QStringLiteral(""),
        QStringLiteral("\tSYMBOL = PCC-3 \t"),
        QStringLiteral("alias=PCC3"),
        QStringLiteral("ID=1"),
        QStringLiteral("Type=PCC-3 (6)"),
        QStringLiteral("Korekta=1"),
        QStringLiteral("PackID=7"),
        QStringLiteral("DIGXNameZ=PCC3Z"),
        QStringLiteral("line without equals"),
        QStringLiteral("Q1=x"),
        QStringLiteral("P=x"),
        QStringLiteral("PX=x"),
        QStringLiteral("Pa1=x"),
        QStringLiteral("P20=a"),
        QStringLiteral("P1=b"),
        QStringLiteral("[Other]"),
        QStringLiteral("P1=ignored"),
    };
    TZestawFormularzy set;
    set.LoadFromStrings(lines);
    ASSERT_EQ(set.Count(), 1);
    const TFormulData* f = set.Items(0);
    // The line was written with a tab, capitals and blanks around the equals sign: keys match
    // without case, and key and value are both trimmed.
    EXPECT_EQ(f->ProjectSymbol(), QStringLiteral("PCC-3"));
    EXPECT_EQ(f->AliasSymbol(), QStringLiteral("PCC3"));
    EXPECT_EQ(f->UserShortCaption(), QStringLiteral("PCC-3"));   // no "name": the symbol
    EXPECT_EQ(f->ShortCaption(), QStringLiteral("PCC-3"));
    EXPECT_EQ(f->ID(), QStringLiteral("1"));
    EXPECT_EQ(f->TypeID(), QStringLiteral("PCC-3 (6)"));
    EXPECT_TRUE(f->Korekta());
    // No digxname entry was given, so the project symbol stands in; the DIGXNameZ entry is a
    // separate value and does not fill this one.
    EXPECT_EQ(f->DigXName(), QStringLiteral("PCC-3"));
    // Of the many P lines just P20 and P1 qualify. Field order matters to code that walks by
    // index, and it is not sorted by number.
    ASSERT_EQ(f->FieldCount(), 2);
    EXPECT_EQ(f->Field(0)->Symbol(), QStringLiteral("20"));   // file order
    EXPECT_EQ(f->Field(1)->Symbol(), QStringLiteral("1"));
    EXPECT_TRUE(set.Modified());   // loading sets the captions; the start-up clears the flags
}

// Forms of one kind repeat their field symbols; each field keeps the symbol as its own line wrote it.
TEST(FormsReader, FieldSymbolsKeepTheirLetterCaseFromFormToForm)
{
    TZestawFormularzy set;
    set.LoadFromStrings({QStringLiteral("[FORM_1]"), QStringLiteral("P1a=x"), QStringLiteral("P2=y"),
                         QStringLiteral("[FORM_2]"), QStringLiteral("p1A=z"), QStringLiteral("P2=w")});
    ASSERT_EQ(set.Count(), 2);
    EXPECT_EQ(set.Items(0)->Field(0)->Symbol(), QStringLiteral("1a"));
    EXPECT_EQ(set.Items(1)->Field(0)->Symbol(), QStringLiteral("1A"));
    // Changing a symbol in one form must not reach the form that repeats it. If the two P2 fields
    // shared one changeable text, the second form would now read "3".
    set.Items(0)->Field(1)->SetSymbol(QStringLiteral("3"));
    EXPECT_EQ(set.Items(1)->Field(1)->Symbol(), QStringLiteral("2"));
    EXPECT_EQ(set.Items(1)->Field(1)->AsString(), QStringLiteral("w"));
}

// The text is read as an integer and compared with 1, so "01" is a correction while "2" is not.
// Text that is no number, and an empty entry, give false instead of an error.
TEST(FormsReader, KorektaNeedsTheIntegerOne)
{
    for (const auto& [text, korekta] : std::vector<std::pair<QString, bool>>{
             {QStringLiteral("1"), true}, {QStringLiteral("01"), true}, {QStringLiteral("2"), false},
             {QStringLiteral("tak"), false}, {QString(), false}}) {
        TZestawFormularzy set;
        set.LoadFromStrings({QStringLiteral("[FORM_1]"), QStringLiteral("Korekta=") + text});
        EXPECT_EQ(set.Items(0)->Korekta(), korekta) << text.toStdString();
    }
}

// An MDID names the ID of the form's main form. Linking happens as a form is added and looks at
// the forms already in the set, so the order of adding decides which links exist.
TEST(FormsReader, SubFormsLinkToTheirMainForms)
{
    const QStringList lines = {
        QStringLiteral("[FORM_3]"), QStringLiteral("symbol=ZAL"), QStringLiteral("alias=ZAL"),
        QStringLiteral("ID=3"), QStringLiteral("MDID=1"),
        QStringLiteral("[FORM_4]"), QStringLiteral("symbol=ZAL2"), QStringLiteral("ID=4"), QStringLiteral("MDID=5"),
        QStringLiteral("[FORM_5]"), QStringLiteral("symbol=ZAL3"), QStringLiteral("ID=5"), QStringLiteral("MDID=1"),
        QStringLiteral("[FORM_1]"), QStringLiteral("symbol=PCC-3"), QStringLiteral("alias=PCC"), QStringLiteral("ID=1"),
        QStringLiteral("[FORM_6]"), QStringLiteral("symbol=X"), QStringLiteral("ID=6"), QStringLiteral("MDID=99"),
    };
    TZestawFormularzy set;
    set.LoadFromStrings(lines);
    ASSERT_EQ(set.Count(), 5);
    // Main forms first, then sub-forms, each in file order.
    QStringList order;
    for (int i = 0; i < set.Count(); ++i) order << set.Items(i)->ID();
    // The file order is 3, 4, 5, 1, 6. Form 1 has no MDID and is added first; then come 3, 4, 5
    // and 6. That is why 3 and 5 find form 1, while 4 looks for 5 one step too early.
    EXPECT_EQ(order, QStringList({"1", "3", "4", "5", "6"}));

    TFormulData* main = set.Items(0);
    ASSERT_EQ(main->SubDataCount(), 2);   // 3 and 5, listed before the main form, are linked
    EXPECT_EQ(main->SubData(0)->ID(), QStringLiteral("3"));
    EXPECT_EQ(main->SubDataAlias(0), QStringLiteral("ZAL"));
    // The alias was stored as "ZAL" and is asked for as "zal": the lookup ignores case. It returns
    // the very object held by the set, not a copy.
    EXPECT_EQ(main->SubDataByAlias(QStringLiteral("zal")), set.Items(1));
    EXPECT_EQ(main->SubDataByID(QStringLiteral("5")), set.Items(3));
    EXPECT_EQ(main->SubDataByID(QStringLiteral("4")), nullptr);
    // The link can be followed from both ends: the sub-form lists its main form under that form's
    // own alias.
    EXPECT_EQ(set.Items(1)->MainDatabyAlias(QStringLiteral("PCC")), main);
    // 4 names 5, which comes after it in the file: not linked; 6 names no form.
    EXPECT_EQ(set.Items(2)->MainDataCount(), 0);
    EXPECT_EQ(set.Items(3)->SubDataCount(), 0);
    EXPECT_EQ(set.Items(4)->MainDataCount(), 0);

    // A destroyed form leaves the lists of the forms linked to it.
    TZestawFormularzy loose;
    auto a = std::make_unique<TFormulData>();
    auto b = std::make_unique<TFormulData>();
    b->SetAliasSymbol(QStringLiteral("B"));
    // AddSubData returns the position of the new link, and -1 for a null pointer, which adds no
    // entry. The link is a plain pointer and does not own the form, so b stays with its
    // unique_ptr.
    EXPECT_EQ(a->AddSubData(b.get()), 0);
    EXPECT_EQ(a->AddSubData(nullptr), -1);
    // Destroying b must take its entry out of a's list; otherwise a would keep a dangling pointer.
    b.reset();
    EXPECT_EQ(a->SubDataCount(), 0);
}

// IDs need not be unique. A sub-form is linked to both main forms that carry the ID it names, and
// can itself be the main form of another sub-form.
TEST(FormsReader, SubFormsLinkToEveryMainFormOfTheirIdAndRepeatedSectionsContinue)
{
    TZestawFormularzy set;
    set.LoadFromStrings({QStringLiteral("[FORM_1]"), QStringLiteral("symbol=A"), QStringLiteral("ID=7"),
                         QStringLiteral("[form_2]"), QStringLiteral("symbol=ZAL"), QStringLiteral("ID=8"), QStringLiteral("MDID=7"),
                         QStringLiteral("[FORM_3]"), QStringLiteral("symbol=B"), QStringLiteral("ID=7"),
                         // the same section again, in other letters: its entries join the first
                         QStringLiteral("[Form_2]"), QStringLiteral("P1=dopisane"),
                         QStringLiteral("[FORM_4]"), QStringLiteral("symbol=ZAL2"), QStringLiteral("ID=9"), QStringLiteral("MDID=8")});
    // Five headers make four forms, since "[Form_2]" continues "[form_2]". The two forms without
    // an MDID come first, so the positions are A, B, ZAL, ZAL2, although ZAL stands before B in
    // the file.
    ASSERT_EQ(set.Count(), 4);
    TFormulData* a = set.Items(0);
    TFormulData* b = set.Items(1);
    TFormulData* zal = set.Items(2);
    EXPECT_EQ(zal->ProjectSymbol(), QStringLiteral("ZAL"));
    // With false as the second argument GetField does not create a missing field but returns null,
    // so the pointer is checked before the next line uses it.
    ASSERT_NE(zal->GetField(QStringLiteral("1"), false), nullptr);
    EXPECT_EQ(zal->GetField(QStringLiteral("1"), false)->AsString(), QStringLiteral("dopisane"));
    // Both forms of ID 7 list the attachment, in the order they were added.
    EXPECT_EQ(a->SubDataByID(QStringLiteral("8")), zal);
    EXPECT_EQ(b->SubDataByID(QStringLiteral("8")), zal);
    ASSERT_EQ(zal->MainDataCount(), 2);
    EXPECT_EQ(zal->MainData(0), a);
    EXPECT_EQ(zal->MainData(1), b);
    // A sub-form of a sub-form added before it.
    EXPECT_EQ(zal->SubDataByID(QStringLiteral("9")), set.Items(3));

    // A form added later finds the forms of the set, also after the set was emptied and filled again.
    set.Clear();
    set.LoadFromStrings({QStringLiteral("[FORM_1]"), QStringLiteral("ID=7")});
    auto late = std::make_unique<TFormulData>();
    // The ID and MDID are set before the form is handed over, because AddFormulData reads them to
    // make the links.
    late->SetID(QStringLiteral("10"));
    late->SetMDID(QStringLiteral("7"));
    // The plain pointer is taken before the move, which leaves late empty. From then on the set
    // owns the form.
    TFormulData* added = late.get();
    EXPECT_EQ(set.AddFormulData(std::move(late)), 1);
    EXPECT_EQ(set.Items(0)->SubDataByID(QStringLiteral("10")), added);
}

// A main form must hear of the destruction of whichever form its entry currently points to. After
// a replacement that is the second form, no longer the first.
TEST(FormsReader, ReplacingALinkMovesTheDestructionNotice)
{
    TFormulData main;
    auto first = std::make_unique<TFormulData>();
    auto second = std::make_unique<TFormulData>();
    first->SetAliasSymbol(QStringLiteral("Z1"));
    main.AddSubData(first.get());
    // Replacing swaps the target but keeps the alias recorded when the entry was added: position 0
    // still answers to "Z1", though second was given no alias.
    main.SetSubData(0, second.get());
    main.SetSubData(0, nullptr);   // does nothing
    EXPECT_EQ(main.SubData(0), second.get());
    EXPECT_EQ(main.SubDataAlias(0), QStringLiteral("Z1"));
    // The entry disappears although it was created for first, which shows that the notice now
    // comes from second.
    second.reset();
    EXPECT_EQ(main.SubDataCount(), 0);
}

// Modified is answered from below: a changed field makes its form and its set report a change.
// Clearing goes down the same path to the fields, but setting true does not.
TEST(FormsReader, ModifiedFlags)
{
    TZestawFormularzy set;
    set.LoadFromStrings({QStringLiteral("[FORM_1]"), QStringLiteral("symbol=A"), QStringLiteral("P1=x")});
    // Loading leaves the set modified, so the flags are cleared before single changes can be
    // observed.
    set.SetModified(false);
    EXPECT_FALSE(set.Modified());
    TFormulData* f = set.Items(0);
    f->Field(0)->SetAsString(QStringLiteral("x"));   // same value: no change
    EXPECT_FALSE(set.Modified());
    f->Field(0)->SetAsString(QStringLiteral("y"));
    EXPECT_TRUE(f->Field(0)->Modified());
    EXPECT_TRUE(set.Modified());
    set.SetModified(false);
    EXPECT_FALSE(f->Field(0)->Modified());

    // The form has no name entry, so its caption was taken from the symbol "A". Setting the same
    // text again is no change.
    f->SetUserShortCaption(QStringLiteral("A"));   // unchanged
    EXPECT_FALSE(f->Modified());
    f->SetUserShortCaption(QStringLiteral("A (1/2)"));
    EXPECT_TRUE(f->Modified());
    set.SetModified(false);

    EXPECT_EQ(f->GetField(QStringLiteral("9"), false), nullptr);
    EXPECT_FALSE(f->Modified());
    // Unlike GetField with false, GetField_ creates the missing field. That counts as a change to
    // the form even while the new field has no value.
    TFormulField* created = f->GetField_(QStringLiteral("9"));
    EXPECT_FALSE(created->HasValue());
    EXPECT_EQ(created->DataType(), dt_Text);
    EXPECT_TRUE(f->Modified());
    EXPECT_EQ(f->GetField(QStringLiteral("1"), false), f->Field(0));
    // Asking for an unknown field gives a QVariant holding an empty string, and no error.
    EXPECT_EQ(f->GetFieldValue(QStringLiteral("nope")), QVariant(QString()));
    // SetFieldValue creates the field when the form lacks it. Names are accepted with or without
    // the leading P and in either case: "P20" and "p20" reach one field, just as "1" reached the
    // field loaded from P1.
    f->SetFieldValue(QStringLiteral("P20"), QStringLiteral("v"));
    EXPECT_EQ(f->GetField(QStringLiteral("p20"), false)->AsString(), QStringLiteral("v"));

    set.SetModified(false);
    set.SetModified(true);   // only the set's own flag
    EXPECT_FALSE(f->Modified());
    EXPECT_TRUE(set.Modified());
}

// The flag hides the package values in the getters without erasing them. PackID and DigXNameZ read
// as empty while it is set and return unchanged once it is cleared. DigXName gives the project
// symbol until a name of its own is set.
TEST(FormsReader, PackageValuesFollowTheNoCollectiveFlag)
{
    TFormulData f;
    f.SetProjectSymbol(QStringLiteral("PIT-11"));
    f.SetPackID(QStringLiteral("P1"));
    f.SetDigXNameZ(QStringLiteral("PIT11Z"));
    f.SetBezPakietowZbiorczych(true);
    EXPECT_EQ(f.PackID(), QString());
    EXPECT_EQ(f.DigXNameZ(), QString());
    f.SetBezPakietowZbiorczych(false);
    EXPECT_EQ(f.PackID(), QStringLiteral("P1"));
    EXPECT_EQ(f.DigXNameZ(), QStringLiteral("PIT11Z"));
    EXPECT_EQ(f.DigXName(), QStringLiteral("PIT-11"));
    f.SetDigXName(QStringLiteral("PIT11_27"));
    EXPECT_EQ(f.DigXName(), QStringLiteral("PIT11_27"));
}

// --- typed readings ----------------------------------------------------------------------------------------

namespace {
// The type is set after the text, so the reading under test sees the requested type whatever
// storing the text did to it. The symbol 12 is the field number that appears in the expected error
// messages.
TFormulField fieldWith(const QString& text, TDataType type = dt_Text)
{
    TFormulField f(QStringLiteral("12"));
    f.SetAsString(text);
    f.SetDataType(type);
    return f;
}

// Runs fn and returns the message of the AppError it throws; an empty result means that none was
// thrown. Exceptions of other types pass through and fail the test.
template <typename Fn> QString errorOf(Fn fn)
{
    try {
        fn();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}
} // namespace

// Amounts are held as whole ten-thousandths, so "12,5" becomes 125000. Comma and dot both work as
// the decimal separator.
TEST(TypedReadings, Currency)
{
    struct Case { const char* text; qint64 value; };
    // A tie goes to the even neighbour: 0,00005 is half a unit and gives 0, 0,00015 is one and a
    // half and gives 2. Just above the tie, 0,000051 gives 1. Outer blanks are ignored and an
    // empty text is zero.
    const Case good[] = {
        {"12,5", 125000}, {"12.5", 125000}, {"", 0}, {"-3", -30000}, {"0,00005", 0}, {"0,00015", 2},
        {"0,000051", 1}, {"1234567,8912", 12345678912}, {" 7 ", 70000},
    };
    for (const Case& c : good) EXPECT_EQ(fieldWith(QString::fromUtf8(c.text)).AsCurrency().value, c.value) << c.text;
    // A second comma, an inner blank, an exponent, and a sign or dot without digits are refused.
    // The message quotes the text as it was entered.
    for (const char* bad : {"1,234,5", "12 345", "abc", "1e3", "-", "."}) {
        TFormulField f = fieldWith(QString::fromUtf8(bad));
        EXPECT_EQ(errorOf([&] { f.AsCurrency(); }),
                  QStringLiteral("W polu 12 kwota \"%1\" ma nieprawidłowy format").arg(QString::fromUtf8(bad)));
        EXPECT_EQ(f.AsString(), QString::fromUtf8(bad));   // left unchanged
    }
    TFormulField none(QStringLiteral("1"));
    EXPECT_EQ(none.AsCurrency().value, 0);
}

// AsFloat takes the dot but not the comma, unlike AsCurrency. Both AsFloat and AsNumber refuse an
// empty text, which AsCurrency and AsDate read as 0.
TEST(TypedReadings, FloatAndNumber)
{
    EXPECT_DOUBLE_EQ(fieldWith(QStringLiteral("12.25")).AsFloat(), 12.25);
    EXPECT_EQ(errorOf([] { fieldWith(QStringLiteral("12,25")).AsFloat(); }),
              QStringLiteral("W polu 12 liczba \"12,25\" ma nieprawidłowy format"));
    EXPECT_FALSE(errorOf([] { fieldWith(QString()).AsFloat(); }).isEmpty());

    TFormulField none(QStringLiteral("3"));
    // A field that was never given a value reads as 0, whereas one set to an empty text raises an
    // error a few lines below.
    EXPECT_EQ(none.AsNumber(), 0);
    EXPECT_EQ(fieldWith(QStringLiteral("-42")).AsNumber(), -42);
    EXPECT_EQ(fieldWith(QStringLiteral("9223372036854775807")).AsNumber(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(errorOf([] { fieldWith(QStringLiteral("12a")).AsNumber(); }),
              QStringLiteral("W polu 12 numer \"12a\" ma nieprawidłowy format"));
    EXPECT_FALSE(errorOf([] { fieldWith(QString()).AsNumber(); }).isEmpty());
    // One above the largest qint64 has to be an error; wrapping round would turn it into a
    // negative number.
    EXPECT_FALSE(errorOf([] { fieldWith(QStringLiteral("9223372036854775808")).AsNumber(); }).isEmpty());
}

TEST(TypedReadings, Dates)
{
    // The clock is fixed in 2026 because a date without a year, such as "15-03", takes the current
    // year; with the real clock the expected value would change from year to year.
    auto clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 6, 1), QTime(9, 0)));
    testsupport::ScopedClock clockGuard(clock);
    auto serial = [](int y, int m, int d) { return DelphiTime::fromDate(QDate(y, m, d)); };
    struct Case { const char* text; TDataType type; double value; };
    // The field type chooses the reading. For Float and Number the size decides: 7 is a month of
    // 2000, giving 1 July 2000; 2020 is a year, giving its 1 January; 44000 is already a day
    // serial, and .5 adds half a day. For Date and Text the order is day-month-year, with single
    // digits allowed and a two-digit 21 read as 2021.
    const Case good[] = {
        {"2020", dt_Float, serial(2020, 1, 1)},
        {"7", dt_Float, serial(2000, 7, 1)},
        {"44000", dt_Float, 44000},
        {"44000.5", dt_Number, 44000.5},
        {"15-03-2021", dt_Date, serial(2021, 3, 15)},
        {"15-03-2021", dt_Text, serial(2021, 3, 15)},
        {"5-3-2021", dt_Text, serial(2021, 3, 5)},
        {"15-03", dt_Text, serial(2026, 3, 15)},
        {"15-03-21", dt_Text, serial(2021, 3, 15)},
        {"", dt_Text, 0},
    };
    for (const Case& c : good) EXPECT_DOUBLE_EQ(fieldWith(QString::fromLatin1(c.text), c.type).AsDate(), c.value) << c.text;
    // Numbers that fit none of the readings, such as 13 and 123, are refused, as are a day that
    // does not exist and the year-first order.
    for (const auto& [text, type] : std::vector<std::pair<QString, TDataType>>{
             {QStringLiteral("abc"), dt_Text}, {QStringLiteral("31-02-2021"), dt_Text},
             {QStringLiteral("2021-03-15"), dt_Text}, {QStringLiteral("123"), dt_Float},
             {QStringLiteral("13"), dt_Float}, {QStringLiteral("4400x"), dt_Float}}) {
        EXPECT_EQ(errorOf([&] { fieldWith(text, type).AsDate(); }),
                  QStringLiteral("W polu 12 data \"%1\" ma nieprawidłowy format").arg(text))
            << text.toStdString();
    }
}

TEST(TypedReadings, BitsBooleanAndTypedSetters)
{
    // The character at position i, counted from 0, sets bit i, so "0101" sets bits 1 and 3.
    const TBits bits = fieldWith(QStringLiteral("0101")).AsBits();
    EXPECT_EQ(bits.count(), 2u);
    EXPECT_TRUE(bits.test(1));
    EXPECT_TRUE(bits.test(3));
    EXPECT_TRUE(fieldWith(QStringLiteral("1")).AsBits().none());   // the first character is not looked at
    // Of 300 ones, position 0 is skipped and positions past 255 are dropped, which leaves bits 1
    // to 255.
    const TBits last = fieldWith(QString(300, QLatin1Char('1'))).AsBits();
    EXPECT_EQ(last.count(), 255u);

    // AsBoolean looks at whether there is text, not at what it says, so "0" reads as true.
    EXPECT_TRUE(fieldWith(QStringLiteral("0")).AsBoolean());
    EXPECT_FALSE(fieldWith(QString()).AsBoolean());

    TFormulField f(QStringLiteral("5"));
    f.SetAsBoolean(true);
    EXPECT_EQ(f.AsString(), QStringLiteral("1"));
    // The amount is written with a dot and without trailing zeros: 123450 ten-thousandths become
    // "12.345", which AsCurrency reads back to the same number.
    f.SetAsCurrency(Currency{123450});
    EXPECT_EQ(f.AsString(), QStringLiteral("12.345"));
    EXPECT_EQ(f.AsCurrency().value, 123450);
    f.SetAsNumber(-7);
    EXPECT_EQ(f.AsString(), QStringLiteral("-7"));
    EXPECT_EQ(f.AsNumber(), -7);
    f.SetAsFloat(0.1);
    EXPECT_DOUBLE_EQ(f.AsFloat(), 0.1);
    // Dates are stored as padded day-month-year text, the form AsDate reads, so the serial
    // survives the round trip.
    f.SetAsDate(DelphiTime::fromDate(QDate(2024, 2, 29)));
    EXPECT_EQ(f.AsString(), QStringLiteral("29-02-2024"));
    EXPECT_DOUBLE_EQ(f.AsDate(), DelphiTime::fromDate(QDate(2024, 2, 29)));

    f.SetModified(false);
    // The same date gives the same text, and the flag follows the stored text, so nothing is
    // marked.
    f.SetAsDate(DelphiTime::fromDate(QDate(2024, 2, 29)));
    EXPECT_FALSE(f.Modified());
    f.SetValueVisible(QStringLiteral("29 lutego"));
    EXPECT_TRUE(f.existValueVisible());
    EXPECT_EQ(f.ValueVisible(), QStringLiteral("29 lutego"));
}

// The visible-text setter marks and sets only when the stored text changes; a field without a visible
// text keeps reading its value after an empty one is set.
TEST(FormulField, SettingTheVisibleTextMarksOnlyAChange)
{
    // line is loaded first and set is the visible text then given to its field. modified is
    // expected of both the field and its form.
    struct Case {
        const char* line;
        const char* set;
        bool modified, visible;
        const char* valueVisible;
    } cases[] = {
        {"P1=12", "", false, false, "12"},
        {"P1=", "", false, false, ""},
        {"P1=12,VV=", "", false, false, "12"},
        {"P1=12", "12 zł", true, true, "12 zł"},
        {"P1=12,VV=12 zł", "12 zł", false, true, "12 zł"},
        {"P1=12,VV=12 zł", "dwanaście", true, true, "dwanaście"},
        {"P1=12,VV=12 zł", "", true, true, ""},
    };
    // Loading "VV=" stores no visible text, so setting an empty one afterwards changes nothing and
    // "12" is still read. Emptying an existing text differs: from "12 zł" to "" is a change, and
    // the field then has an empty visible text which is read instead of the value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " <- \"" + c.set + "\"");
        TZestawFormularzy set;
        set.LoadFromStrings({QStringLiteral("[FORM_1]"), QString::fromUtf8(c.line)});
        TFormulData* form = set.Items(0);
        // Loading has marked the form, so the flag is cleared here; otherwise the rows that expect
        // no change could not pass.
        form->SetModified(false);
        TFormulField* f = form->Field(0);
        f->SetValueVisible(QString::fromUtf8(c.set));
        EXPECT_EQ(f->Modified(), c.modified);
        EXPECT_EQ(form->Modified(), c.modified);
        EXPECT_EQ(f->existValueVisible(), c.visible);
        EXPECT_EQ(f->ValueVisible(), QString::fromUtf8(c.valueVisible));
    }
}

// --- the input file --------------------------------------------------------------------------------------

TEST(InputFile, EncodingsAndLineEnds)
{
    // The text mixes CR LF, LF and CR on purpose: three breaks, hence four lines whatever the
    // encoding.
    const QString text = QStringLiteral("[FORM_1]\r\nname=Umowa sprzedaży\nP1=Zażółć\rP2=gęślą jaźń");
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    // The bytes are put together from each 16-bit unit by shifting, so both orders come out right
    // whatever the byte order of the machine running the test.
    for (QChar c : text) {
        utf16le.append(static_cast<char>(c.unicode() & 0xff)).append(static_cast<char>(c.unicode() >> 8));
        utf16be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xff));
    }
    // The Unicode forms are recognised by their byte order mark. Bytes without one are read as
    // Windows-1250.
    const std::pair<const char*, QByteArray> encodings[] = {
        {"cp1250", CodePage1250::fromUnicode(text)},
        {"utf8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf16le", utf16le},
        {"utf16be", utf16be},
    };
    for (const auto& [name, bytes] : encodings) {
        const QStringList lines = DecodeInputText(bytes);
        ASSERT_EQ(lines.size(), 4) << name;
        TZestawFormularzy set;
        set.LoadFromStrings(lines);
        ASSERT_EQ(set.Count(), 1) << name;
        EXPECT_EQ(set.Items(0)->UserShortCaption(), QStringLiteral("Umowa sprzedaży")) << name;
        EXPECT_EQ(set.Items(0)->Field(0)->AsString(), QStringLiteral("Zażółć")) << name;
        EXPECT_EQ(set.Items(0)->Field(1)->AsString(), QStringLiteral("gęślą jaźń")) << name;
    }
    // Windows-1250 bytes 0xFE and 0xFF stand for a line break and a blank inside a value.
    TZestawFormularzy set;
    // The literal is split after \xFE because the zeros of the postal code are hex digits and
    // would be drawn into the escape.
    set.LoadFromStrings(DecodeInputText(QByteArray("[FORM_1]\nP1=ul. Polna 1\xFE" "00-001 Warszawa\xFFPL")));
    EXPECT_EQ(set.Items(0)->Field(0)->AsString(), QStringLiteral("ul. Polna 1\r\n00-001 Warszawa PL"));
}

TEST(InputFile, LineEndsOfEveryKindAndNoLastEmptyLine)
{
    // CR LF is one break, but LF CR is two, so "a\n\rb\r" has an empty line in the middle. A break
    // ends a line and does not open another: "a\n" is one line, "a\n\n" two, and empty input has
    // none.
    const std::pair<QByteArray, QStringList> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\n\n", {"a", ""}},
        {"\r\n", {""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb\r", {"a", "", "b"}},
        {"a\r\n\r\nb\rc\nd", {"a", "", "b", "c", "d"}},
    };
    for (const auto& [bytes, lines] : cases) EXPECT_EQ(DecodeInputText(bytes), lines) << bytes.toStdString();
}

TEST(InputFile, BadInputGivesAPolishError)
{
    const QString dir = testsupport::scratchRoot();
    struct Case { const char* name; QByteArray bytes; const char* message; };
    // Lengths are given where the bytes contain zeros, at which a plain C string would stop. In
    // the odd-utf16 row the length 7 also takes in the literal's closing zero, leaving five bytes
    // after the mark, which cannot be whole 16-bit units. In the first row C3 announces a second
    // byte that 28 cannot be, and ED A0 80 would encode a surrogate, which UTF-8 forbids.
    const Case cases[] = {
        {"bad-utf8.dta", QByteArray("\xEF\xBB\xBF[FORM_1]\nP1=\xC3\x28"), "nie zawiera poprawnego tekstu UTF-8"},
        {"odd-utf16.dta", QByteArray("\xFF\xFE[\0F\0", 7), "nie zawiera poprawnego tekstu UTF-16"},
        // a lone surrogate (high without low, low alone, high at the very end) is refused like invalid UTF-8
        {"lone-high.dta", QByteArray("\xFF\xFEP\0" "1\0=\0\x00\xD8x\0", 12), "nie zawiera poprawnego tekstu UTF-16"},
        {"lone-low.dta", QByteArray("\xFE\xFF\0P\0" "1\0=\xDC\x00", 10), "nie zawiera poprawnego tekstu UTF-16"},
        {"high-at-end.dta", QByteArray("\xFF\xFEP\0=\0\x3D\xD8", 8), "nie zawiera poprawnego tekstu UTF-16"},
        {"utf8-surrogate.dta", QByteArray("\xEF\xBB\xBFP1=\xED\xA0\x80"), "nie zawiera poprawnego tekstu UTF-8"},
        {"binary.dta", QByteArray("PK\x03\x04\0\0\x14\0", 8), "nie jest plikiem tekstowym"},
    };
    for (const Case& c : cases) {
        const QString path = dir + QLatin1Char('/') + QString::fromLatin1(c.name);
        // The bytes go through a real file because the error must also name the file, which
        // DecodeInputText is never told.
        testsupport::writeFile(path, c.bytes);
        try {
            ReadInputFileLines(path);
            // Reached when nothing was thrown. The failure is recorded and the remaining rows
            // still run.
            ADD_FAILURE() << c.name;
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromLatin1(c.name))) << e.what();
        }
    }
    try {
        ReadInputFileLines(dir + QStringLiteral("/brak.dta"));
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Nie można odczytać pliku danych"))) << e.what();
    }
}

// The pair D83D DE00 is the counterpart of the lone surrogates refused above: 10000 + (3D shifted
// left by 10 bits) + 200, all in hex, makes 1F600. The lengths are explicit because the data
// contains zero bytes.
TEST(InputFile, PairedSurrogatesAreKept)
{
    // U+1F600 as a pair, in both byte orders
    EXPECT_EQ(DecodeInputText(QByteArray("\xFF\xFEP\0=\0\x3D\xD8\x00\xDE", 10)),
              QStringList{QStringLiteral("P=") + QString::fromUcs4(U"\U0001F600")});
    EXPECT_EQ(DecodeInputText(QByteArray("\xFE\xFF\0P\0=\xD8\x3D\xDE\x00", 10)),
              QStringList{QStringLiteral("P=") + QString::fromUcs4(U"\U0001F600")});
}

// Headers of one name in any letter case make one section, whatever sections lie between them.
TEST(FormsReader, RepeatedSectionHeadersMerge)
{
    // The parser trims the header names and compares them without case, so three spellings of
    // FORM_1 gather ID, P1 and P2 in one section at the place of the first.
    const std::vector<TInputIniSection> sections = ParseInputIni(
        {QStringLiteral("[FORM_1]"), QStringLiteral("ID=1"), QStringLiteral("[FORM_2]"), QStringLiteral("ID=2"),
         QStringLiteral("[form_1]"), QStringLiteral("P1=a"), QStringLiteral("[ Form_1 ]"), QStringLiteral("P2=b")});
    ASSERT_EQ(sections.size(), 2u);
    // The section keeps the name as its first header wrote it.
    EXPECT_EQ(sections[0].Name, QStringLiteral("FORM_1"));
    EXPECT_EQ(sections[0].Value(QStringLiteral("id")), QStringLiteral("1"));
    EXPECT_EQ(sections[0].Value(QStringLiteral("P1")), QStringLiteral("a"));
    EXPECT_EQ(sections[0].Value(QStringLiteral("P2")), QStringLiteral("b"));
    EXPECT_EQ(sections[1].Value(QStringLiteral("ID")), QStringLiteral("2"));
}

TEST(FormsReader, SectionNamesOutsideTheBasicPlaneCompareWithoutCase)
{
    // U+10400 and U+10428 are one Deseret letter in upper and lower case; U+10401 is another letter.
    const std::vector<TInputIniSection> sections = ParseInputIni(
        {QString::fromUtf8("[FORM_\xf0\x90\x90\x80]"), QStringLiteral("ID=1"), QString::fromUtf8("[form_\xf0\x90\x90\xa8]"),
         QStringLiteral("P1=a"), QString::fromUtf8("[FORM_\xf0\x90\x90\x81]"), QStringLiteral("ID=2")});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].Value(QStringLiteral("P1")), QStringLiteral("a"));
    EXPECT_EQ(sections[1].Value(QStringLiteral("ID")), QStringLiteral("2"));
}

TEST(InputFile, TheExampleLoads)
{
    // The path is built at compile time from the source directory macro, so the test does not
    // depend on the working directory.
    const QStringList lines = ReadInputFileLines(QStringLiteral(DRAVIX_SOURCE_DIR "/examples/przyklad.txt"));
    TZestawFormularzy set;
    set.LoadFromStrings(lines);
    // Lower bounds are checked, so the example may hold more forms; what must hold is a main form
    // at position 0 with at least one linked sub-form.
    ASSERT_GE(set.Count(), 2);
    const TFormulData* main = set.Items(0);
    EXPECT_EQ(main->ProjectSymbol(), QStringLiteral("PCC-3"));
    EXPECT_TRUE(main->MDID().isEmpty());
    ASSERT_GE(main->SubDataCount(), 1);
    EXPECT_EQ(main->SubData(0)->MDID(), main->ID());
}
