// The single send: the texts it works on, the authorisation block it builds, the repeat-send questions
// and the send button while a generation is stopped.
#include "../mainwindow/MainWindowSupport.h"

#include "app/mainwindow/XmlLayout.h"
#include "app/sendone/SendValues.h"
#include "platform/Error.h"

#include <QPushButton>

using namespace mwtest;

// Both line ends split the text, and a final line end adds no empty entry. The declaration goes
// whether a line end or the root element follows it: the second case keeps "<a/>" from the same
// line. An empty text gives an empty list, not a list holding one empty string.
TEST(SendValues, XmlLinesDropTheDeclarationOnly)
{
    struct Case {
        QString in;
        QStringList out;
    } cases[] = {
        {QStringLiteral("<?xml version=\"1.0\"?>\r\n<a>\r\n<b/>\r\n</a>\r\n"), {"<a>", "<b/>", "</a>"}},
        {QStringLiteral("<?xml version=\"1.0\"?><a/>"), {"<a/>"}},
        {QStringLiteral("<a>\n</a>"), {"<a>", "</a>"}},
        {QString(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SendValues::XmlLines(c.in), c.out) << c.in.toStdString();
}

TEST(SendValues, EntitiesAreDecodedOnlyForDisplay)
{
    EXPECT_EQ(SendValues::DecodeEntities(QStringLiteral("A &amp; B &lt;C&gt; &quot;x&quot; &apos;")),
              QStringLiteral("A & B <C> \"x\" '"));
    // What the report shows is HTML that displays the text as it was.
    EXPECT_EQ(XmlLayout::Displayable(QStringLiteral("<a>S & K</a>\r\nZ")),
              QStringLiteral("&lt;a&gt;S&nbsp;&amp;&nbsp;K&lt;/a&gt;<br>Z"));
}

TEST(SendValues, HostDataAndNumbers)
{
    // Spaces and dashes are dropped and the digits keep their order, so " 123-456-32-18 " becomes
    // "1234563218".
    EXPECT_EQ(SendValues::CleanNumber(QStringLiteral(" 123-456-32-18 ")), QStringLiteral("1234563218"));
    // KWOTAPOP stands at the top level here, so the values are taken as they are and the ID 7,
    // which the text does not mention, plays no part.
    const QStringList direct = SendValues::FromExt(QStringLiteral("NIP=1,KWOTAPOP=10.00"), QStringLiteral("7"));
    EXPECT_EQ(SendValues::Value(direct, QStringLiteral("KWOTAPOP")), QStringLiteral("10.00"));
    // Without KWOTAPOP the text is a list of per-document items named by the document's ID.
    const QStringList perDoc =
        SendValues::FromExt(QStringLiteral("\"7=NIP=2,KWOTAPOP=5.00\",\"8=NIP=3\""), QStringLiteral("7"));
    // In the second text KWOTAPOP stands inside a quoted item. The part before the first "=" is
    // the document ID, so ID 7 picks the first item and NIP is 2, not the 3 of document 8.
    EXPECT_EQ(SendValues::Value(perDoc, QStringLiteral("NIP")), QStringLiteral("2"));
    // No top-level KWOTAPOP and no item for document 9: the result is an empty list, not the
    // values of some other document.
    EXPECT_TRUE(SendValues::FromExt(QStringLiteral("NIP=1"), QStringLiteral("9")).isEmpty());
}

TEST(CreateAuthData, BlockCarriesTheAmountAndBadValuesRaise)
{
    // PESEL is present but empty, which must not raise; the birth date is given as well. The
    // amount has one decimal on purpose, so that the block has to pad 1234.5 to 1234.50.
    const QStringList values = {QStringLiteral("NIP=1234563218"), QStringLiteral("PESEL="),
                                QStringLiteral("NAZWISKO=Żebrowski"), QStringLiteral("IMIE1=Łukasz"),
                                QStringLiteral("DATAUR=1987-11-23"), QStringLiteral("KWOTAPOP=1234.5")};
    QStringList block, xml = {QStringLiteral("<Deklaracja xmlns=\"urn:x\">"), QStringLiteral("<a/>"),
                              QStringLiteral("</Deklaracja>")};
    // The block goes into two documents, the one to send and the user's copy. Both start out the
    // same here, and each is checked for the inserted element.
    QStringList user = xml;
    TSelectFormulToSend_Form::CreateAuthData(values, block, xml, user);
    const QString b = block.join(QString());
    EXPECT_TRUE(b.contains(QStringLiteral("1234.50"))) << b.toStdString();
    EXPECT_TRUE(b.contains(QStringLiteral("1987-11-23")));
    EXPECT_TRUE(b.contains(QStringLiteral("Żebrowski")));
    EXPECT_TRUE(xml.join(QString()).contains(QStringLiteral("DaneAutoryzujace")));
    EXPECT_TRUE(user.join(QString()).contains(QStringLiteral("DaneAutoryzujace")));

    // Each pass spoils one value in a fresh copy of the good set. The date has the wrong order of
    // parts and a two-digit year, the amount a trailing letter; either must raise AppError rather
    // than reach the block.
    for (const auto& [name, bad] : {std::pair{"DATAUR", "23.11.87"}, std::pair{"KWOTAPOP", "12,3x"}}) {
        QStringList v = values;
        SendValues::SetValue(v, QString::fromLatin1(name), QString::fromLatin1(bad));
        QStringList b2, x2, u2;
        EXPECT_THROW(TSelectFormulToSend_Form::CreateAuthData(v, b2, x2, u2), AppError) << name;
    }
}

// An empty subclass that adds nothing to the shared window fixture and only groups these tests
// under their own name.
class RepeatQuestions : public MainWindowTest {};

TEST_F(RepeatQuestions, AcceptedProductionRowAsksAndNoEndsTheCheck)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    setForms({a.get()});
    // The answer is scripted ahead because the question is asked, and answered, inside the call
    // that follows.
    prompter->answerMessage(mb::IDNO);
    EXPECT_FALSE(window->TestWarunkowPoczatkowych());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("Ten dokument był już wysłany i przyjęty")));
    EXPECT_EQ(messages()[0].caption, QStringLiteral("UWAGA !"));
    EXPECT_EQ(messages()[0].flags & mb::DEFBUTTON_MASK, mb::DEFBUTTON2);

    // Forgetting the first question lets the empty list below speak for the second call alone. The
    // accepted row is unchanged, so it is test mode by itself that lets the send go on unasked.
    prompter->clear();
    window->SetTestMode(true);
    EXPECT_TRUE(window->TestWarunkowPoczatkowych());
    EXPECT_TRUE(messages().empty());
}

TEST_F(RepeatQuestions, WaitingRowAsksTheSecondQuestionAndTestRowsDoNotCount)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    // The last argument marks T1 as a row of the test gateway. If it counted, its 200 would bring
    // up the question about an accepted document; the production row R2 with 301 has to decide
    // instead.
    histories.data[QStringLiteral("1")] =
        historyOf({row(QStringLiteral("T1"), 200, {}, true), row(QStringLiteral("R2"), 301)});
    setForms({a.get()});
    prompter->answerMessage(mb::IDYES);
    EXPECT_TRUE(window->TestWarunkowPoczatkowych());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains(QStringLiteral("oczekuje na akceptację")));
}

TEST_F(RepeatQuestions, CorrectionSkipsTheFirstQuestion)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    // Same accepted row as in the first test of this group; the correction mark is the one
    // difference, and it removes the question. No answer is scripted because none should be
    // needed.
    a->SetKorekta(true);
    histories.data[QStringLiteral("1")] = historyOf({row(QStringLiteral("R1"), 200)});
    setForms({a.get()});
    EXPECT_TRUE(window->TestWarunkowPoczatkowych());
    EXPECT_TRUE(messages().empty());
}

// A send that may have filed the document is asked about, for a correction too, saying when it was made
// and what to check; a later row of the test gateway changes nothing, and "Nie" is the default.
TEST_F(RepeatQuestions, PossiblyFiledDocumentIsAskedAboutEvenAsACorrection)
{
    for (const bool correction : {false, true}) {
        SCOPED_TRACE(correction ? "correction" : "declaration");
        prompter->clear();
        auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
        a->SetKorekta(correction);
        // The accepted test row comes after the doubtful one, so a check that looked at the last
        // row alone would miss the document that may have been filed.
        histories.data[QStringLiteral("1")] = historyOf({possiblyFiled(), row(QStringLiteral("T1"), 200, {}, true)});
        setForms({a.get()});
        prompter->answerMessage(mb::IDNO);
        EXPECT_FALSE(window->TestWarunkowPoczatkowych());
        ASSERT_EQ(messages().size(), 1u);
        // The time and the advice come from the same functions the program uses, while the wording
        // around them is compared letter by letter.
        EXPECT_EQ(messages()[0].text,
                  QStringLiteral("Ten dokument był już wysłany (") + THistoryTable::DateTimeText(possiblyFiled().DataCzas) +
                      QStringLiteral("), ale odpowiedź systemu e-Deklaracje nie dotarła.\n") + TError::MayHaveArrivedLine() +
                      QStringLiteral("\n\nCzy mimo tego ponownie wysłać dane?"));
        EXPECT_EQ(messages()[0].caption, QStringLiteral("UWAGA !"));
        EXPECT_EQ(messages()[0].flags & mb::BUTTONS_MASK, mb::YESNO);
        EXPECT_EQ(messages()[0].flags & mb::DEFBUTTON_MASK, mb::DEFBUTTON2);
    }
    // With the number an earlier reply gave, its status can be asked for.
    prompter->clear();
    // This row carries the number R-101, so the advice must be the variant that MayHaveArrivedLine
    // returns for true. Answering "Tak" lets the check pass.
    histories.data[QStringLiteral("1")] = historyOf({possiblyFiled(false, QStringLiteral("R-101"))});
    auto b = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    setForms({b.get()});
    prompter->answerMessage(mb::IDYES);
    EXPECT_TRUE(window->TestWarunkowPoczatkowych());
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].text.contains(TError::MayHaveArrivedLine(true)));
}

TEST_F(RepeatQuestions, SendWithoutSelectionAsksToChooseADocument)
{
    auto a = makeForm(QStringLiteral("1"), QStringLiteral("PCC-3"));
    auto b = makeForm(QStringLiteral("2"), QStringLiteral("PIT-8C"));
    setForms({a.get(), b.get()});
    // With two main forms in the list neither is selected for the user, so the click has no
    // document to work on. It must end at the message, with nothing recorded in madeFor.
    window->b_WyslijClick(window->menu_Wylij);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].text, QStringLiteral("Proszę z listy wybrać dokument do wysłania!"));
    EXPECT_TRUE(script->madeFor.empty());
}
