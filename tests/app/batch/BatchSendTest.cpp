// Sending all documents in one run: the collective package, which forms count as filed, the person
// asked once, and how the engine's answers are mapped back to every document's history.
#include "BatchSupport.h"

using namespace batchtest;

namespace {

// These repeat the short captions of the three fixture forms. Report lines, message boxes and
// history texts are compared against them, so a changed caption in the fixture has to be changed
// here too. The forms 11 and 12 belong to one package, 13 stands alone.
const QString kCaption11 = QStringLiteral("ZB – Nowak Jan, paczka");
const QString kCaption12 = QStringLiteral("ZB – Kowalska Żaneta, paczka");
const QString kCaption13 = QStringLiteral("ZB – Nowak Jan, osobno");

// Whether a declaration handed to the engine carries the position of that form (its amount).
bool carries(const QByteArray& xml, const char* id)
{
    // The opening tag is part of the search text, so the podp:Kwota of the signature data cannot
    // match by accident. The number is only a prefix: 830.4 is found in 830.40 as well. An id
    // missing from the map makes at() throw.
    static const std::map<std::string, QByteArray> amount = {
        {"11", "<tns:Kwota>1250"}, {"12", "<tns:Kwota>830.4"}, {"13", "<tns:Kwota>99.99"}};
    return xml.contains(amount.at(id));
}

// Used where it does not matter which document holds the form: 13 travels in a declaration of its
// own, while 12 may be inside the package.
bool anyCarries(const QList<QByteArray>& xmls, const char* id)
{
    return std::any_of(xmls.begin(), xmls.end(), [&](const QByteArray& x) { return carries(x, id); });
}

} // namespace

TEST_F(BatchTest, PackageIsOneCollectiveDocumentAndEveryMemberGetsItsRow)
{
    // The order given here fixes the positions used below: 11 and 12 merge into document 0, and 13
    // becomes document 1.
    useForms({"11", "12", "13"});
    // The engine double pairs results with documents by position, so the first entry answers the
    // package and the second answers form 13. The status queries are then looked up by the
    // references given here.
    wizard->results = {{true, QStringLiteral("R-Z"), QStringLiteral("przyjęty")}, {true, QStringLiteral("R-13"), QStringLiteral("przyjęty")}};
    wizard->statuses[QStringLiteral("R-Z")] = answer(200, QStringLiteral("Sesja zakończona"), QStringLiteral("<upo>Z</upo>"));
    wizard->statuses[QStringLiteral("R-13")] = answer(200, QStringLiteral("Sesja zakończona"), QStringLiteral("<upo>13</upo>"));
    // Typed the way a user would, with a group space and a decimal comma. The declarations must
    // carry it as 1234.50.
    answers = {{true, QStringLiteral("1 234,5")}};
    sendAll();

    ASSERT_EQ(wizard->runs, 1);
    // A wrong count has to stop the test here, because the lines below index both documents and
    // their titles.
    ASSERT_EQ(wizard->xmls.size(), 2);
    const QByteArray& z = wizard->xmls[0];
    // The collective document is told from a plain one by its office code, 0000 against 1435, and
    // by its two positions of type G against a single position.
    EXPECT_TRUE(z.contains("<tns:KodUrzedu>0000</tns:KodUrzedu>")) << z.toStdString();
    EXPECT_EQ(z.count("<tns:Pozycja Typ=\"G\">"), 2);
    EXPECT_TRUE(carries(z, "11") && carries(z, "12"));
    const QByteArray& plain = wizard->xmls[1];
    EXPECT_TRUE(plain.contains("<tns:KodUrzedu>1435</tns:KodUrzedu>")) << plain.toStdString();
    EXPECT_EQ(plain.count("<tns:Pozycja"), 1);
    EXPECT_TRUE(carries(plain, "13"));
    EXPECT_TRUE(wizard->titles[0].startsWith(QStringLiteral("Paczka formularzy. Pierwszy w \"paczce\": ")));
    // Merging also changes the form itself: the member's caption gets a prefix, just as the head's
    // does in the title above.
    EXPECT_EQ(byId.at(QStringLiteral("12"))->UserShortCaption(), QStringLiteral("Kolejny w \"paczce\": ") + kCaption12);

    // One person in both documents: asked once, both carry the amount given.
    EXPECT_EQ(dialogPersons(), (std::vector<QString>{QStringLiteral("NIP=5260250274")}));
    EXPECT_TRUE(wizard->bezPodpisu);
    for (const QByteArray& x : wizard->xmls) EXPECT_TRUE(x.contains("<podp:Kwota>1234.50</podp:Kwota>")) << x.toStdString();

    // The two members share the package's reference and status, but only the head, 11, keeps the
    // declaration. The row of 12 holds a sentence naming the head by ID and by its new, prefixed
    // caption, so whoever needs the XML or UPO of 12 has to follow it to 11.
    const auto r11 = rowsOf("11"), r12 = rowsOf("12"), r13 = rowsOf("13");
    ASSERT_EQ(r11.size(), 1u);
    EXPECT_EQ(r11[0].Identyfikator, QStringLiteral("R-Z"));
    // value_or(0) lets a row without any status number fail as 0 against 200 instead of reading an
    // empty optional.
    EXPECT_EQ(r11[0].StatusNo.value_or(0), 200);
    EXPECT_TRUE(r11[0].XML.contains(QStringLiteral("0000")));
    ASSERT_EQ(r12.size(), 1u);
    EXPECT_EQ(r12[0].Identyfikator, QStringLiteral("R-Z"));
    EXPECT_EQ(r12[0].StatusNo.value_or(0), 200);
    const QString head = QStringLiteral("11 - Paczka formularzy. Pierwszy w \"paczce\": ") + kCaption11;
    EXPECT_EQ(r12[0].XML, QStringLiteral("Dane XML są zapamiętane w formularzu: ") + head);
    EXPECT_EQ(r12[0].UPO, QStringLiteral("Dane UPO są zapamiętane w formularzu: ") + head);
    ASSERT_EQ(r13.size(), 1u);
    EXPECT_EQ(r13[0].Identyfikator, QStringLiteral("R-13"));
    EXPECT_EQ(r13[0].UPO, QStringLiteral("<upo>13</upo>"));
    EXPECT_TRUE(reportText().contains(QStringLiteral("KONIEC wysyłania danych: ")));
    EXPECT_TRUE(messages().empty());
}

TEST_F(BatchTest, SendingEachAloneGivesThreeDeclarations)
{
    useForms({"11", "12", "13"});
    answers = {{true, QStringLiteral("1")}};
    // With false the other send-all action is clicked, which ignores the package: 11 and 12 go out
    // separately although both still belong to P1.
    sendAll(false);
    ASSERT_EQ(wizard->xmls.size(), 3);
    // A closing tag begins with "</", so each position is counted once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wizard->xmls[i].count("<tns:Pozycja"), 1) << i;
    EXPECT_FALSE(wizard->xmls[0].contains("0000"));
    // The package is there again for the next run.
    EXPECT_EQ(byId.at(QStringLiteral("12"))->PackID(), QStringLiteral("P1"));
}

// --- which documents count as filed -----------------------------------------------------------------

struct FiledCase {
    // The form's ID in the fixture; it picks the form whose history is prepared and also goes into
    // the test's name.
    const char* form;
    bool testRow;   // the earlier send went to the test gateway
    int status;
    bool testMode;  // this batch goes to the test gateway
    // Whether the form's amount must turn up in some declaration of the batch. When it is false,
    // the report must have the line saying that the form was passed over.
    bool sent;
};

// GoogleTest finds this by the type's namespace and uses it in failure messages; without it the
// case would be shown as raw bytes.
void PrintTo(const FiledCase& c, std::ostream* os)
{
    *os << "form " << c.form << (c.testRow ? ", test row " : ", production row ") << c.status
        << (c.testMode ? ", test batch" : ", production batch");
}

class FiledBefore : public BatchTest, public ::testing::WithParamInterface<FiledCase> {};

TEST_P(FiledBefore, OnlyRowsOfTheSameGatewayCount)
{
    const FiledCase c = GetParam();
    const QString id = QString::fromLatin1(c.form);
    // The earlier row and the mode must both be in place before sendAll, which decides from them
    // what to pass over.
    THistoryRow earlier = row(QStringLiteral("R-OLD"), c.status, {}, c.testRow);
    histories.data[id] = historyOf({earlier});
    window->SetTestMode(c.testMode);
    useForms({"11", "12", "13"});
    answers = {{true, QStringLiteral("5")}};
    sendAll();

    // The engine runs in each case, even when the form under test is passed over, because the
    // other two forms still have to be sent.
    ASSERT_EQ(wizard->runs, 1);
    EXPECT_EQ(anyCarries(wizard->xmls, c.form), c.sent);
    // The expected line ends in the bare caption: a form 12 that is passed over must not show the
    // prefix of a package member there.
    const QString caption = id == QLatin1String("12") ? kCaption12 : kCaption13;
    const bool passedOver = reportText().contains(QStringLiteral("Pominięcie wcześniej wysłanego (status:%1) formularza: ")
                                                      .arg(c.status) + caption);
    // Report and declarations have to agree: a form is either sent or reported as passed over, not
    // both and not neither.
    EXPECT_EQ(passedOver, !c.sent);
    ASSERT_FALSE(script->madeFor.empty());
    EXPECT_EQ(script->madeFor.front(), c.testMode);   // the batch's own component
}

// The statuses 200, 300 and 301 all count as filed, so the outcome turns on the gateways alone. A
// row from the test gateway blocks a test batch but not a production one, while a production row
// blocks a production batch.
INSTANTIATE_TEST_SUITE_P(
    Batch, FiledBefore,
    ::testing::Values(FiledCase{"13", true, 200, false, true},    // filed only for testing: sent for real
                      FiledCase{"13", true, 301, false, true},
                      FiledCase{"13", true, 200, true, false},    // a test batch counts every row
                      FiledCase{"13", false, 200, false, false},  // filed for real: passed over
                      FiledCase{"12", true, 200, false, true},    // a package member filed for testing is merged
                      FiledCase{"12", false, 300, false, false}),
    [](const auto& info) {
        // GoogleTest needs unique names made of letters, digits and underscores. The status has to
        // be part of the name: the first two cases differ only in it, giving
        // Form13TestRow200ProductionBatch and Form13TestRow301ProductionBatch.
        const FiledCase& c = info.param;
        return std::string("Form") + c.form + (c.testRow ? "TestRow" : "ProductionRow") + std::to_string(c.status) +
               (c.testMode ? "TestBatch" : "ProductionBatch");
    });

// --- each person is asked once ----------------------------------------------------------------------

struct PersonCase {
    const char* name;
    // A comma-separated list of quoted entries, each starting with the form's ID, as in
    // "11=PESEL=...,NAZWISKO=...,IMIE1=...". When it is empty, the persons come from the forms and
    // are known by their NIP.
    QString ext;                        // the host's authorisation data
    std::deque<DialogAnswer> answers;
    std::vector<QString> persons;       // the dialog was shown for these
    // The engine takes one such flag for the whole run, not one per document, so a single choice
    // of the qualified signature settles it for the three declarations.
    bool bezPodpisu;
    std::vector<QByteArray> amounts;    // per declaration; "" for none
};

void PrintTo(const PersonCase& c, std::ostream* os) { *os << c.name; }

class PersonAskedOnce : public BatchTest, public ::testing::WithParamInterface<PersonCase> {};

TEST_P(PersonAskedOnce, TheDialogIsShownOncePerNipOrPesel)
{
    const PersonCase& c = GetParam();
    // Must be set before the send, which reads the persons from it.
    window->ExtAuthenticationData = c.ext;
    useForms({"11", "12", "13"});
    // The driver keeps repeating the last answer once the others are used up, so a dialog opened
    // too often would still be filled in and closed. Only the comparison of the persons below
    // reveals it.
    answers = c.answers;
    sendAll(false);

    EXPECT_EQ(dialogPersons(), c.persons);
    // The amounts are matched to the declarations by index, so their number also states how many
    // declarations are expected.
    ASSERT_EQ(wizard->xmls.size(), int(c.amounts.size()));
    EXPECT_EQ(wizard->bezPodpisu, c.bezPodpisu);
    for (size_t i = 0; i < c.amounts.size(); ++i) {
        const QByteArray& x = wizard->xmls[int(i)];
        // An empty amount means that the whole block of authorisation data must be absent, not
        // that it holds an empty value.
        if (c.amounts[i].isEmpty())
            EXPECT_FALSE(x.contains("DaneAutoryzujace")) << i;
        else
            EXPECT_TRUE(x.contains("<podp:Kwota>" + c.amounts[i] + "</podp:Kwota>")) << i << " " << x.toStdString();
    }
}

// The first two cases group the forms differently. By NIP, 11 and 13 are one person, so the
// amounts run 111, 222, 111; by the host's PESEL, 11 and 12 are, so they run 111, 111, 222. In the
// third case the first dialog chooses the qualified signature, after which nobody else is asked
// and no declaration carries an amount.
INSTANTIATE_TEST_SUITE_P(
    Batch, PersonAskedOnce,
    ::testing::Values(
        PersonCase{"NipFromTheForms", {}, {{true, QStringLiteral("111")}, {true, QStringLiteral("222")}},
                   {QStringLiteral("NIP=5260250274"), QStringLiteral("NIP=7680002466")}, true,
                   {"111.00", "222.00", "111.00"}},
        PersonCase{"PeselFromTheHost",
                   QStringLiteral("\"11=PESEL=80051512345,NAZWISKO=Nowak,IMIE1=Jan\","
                                  "\"12=PESEL=80051512345,NAZWISKO=Nowak,IMIE1=Jan\","
                                  "\"13=PESEL=75022812345,NAZWISKO=Kowalska,IMIE1=Żaneta\""),
                   {{true, QStringLiteral("111")}, {true, QStringLiteral("222")}},
                   {QStringLiteral("PESEL=80051512345"), QStringLiteral("PESEL=75022812345")}, true,
                   {"111.00", "111.00", "222.00"}},
        PersonCase{"QualifiedSignatureChosenFirst", {}, {{false, {}}}, {QStringLiteral("NIP=5260250274")}, false,
                   {"", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- mapping the engine's answers back -------------------------------------------------------------

TEST_F(BatchTest, MappingGoesOnPastADocumentWithoutAnyAnswer)
{
    useForms({"11", "12", "13"});
    // The gap is in the middle on purpose. If the mapping stopped at the failed document, 13 would
    // get no row; if it skipped the gap without counting it, 13's answer would end up with 12.
    wizard->results = {{true, QStringLiteral("R-11"), QStringLiteral("s")}, {false, {}, {}},
                       {true, QStringLiteral("R-13"), QStringLiteral("s")}};
    wizard->statuses[QStringLiteral("R-11")] = answer(200, QStringLiteral("ok"));
    wizard->statuses[QStringLiteral("R-13")] = answer(200, QStringLiteral("ok"));
    answers = {{true, QStringLiteral("7")}};
    sendAll(false);

    ASSERT_EQ(wizard->xmls.size(), 3);
    ASSERT_EQ(rowsOf("11").size(), 1u);
    EXPECT_EQ(rowsOf("11")[0].StatusNo.value_or(0), 200);
    // A failure with neither a reference nor an error text leaves no trace in the history; only
    // the report tells of it.
    EXPECT_TRUE(rowsOf("12").empty());
    ASSERT_EQ(rowsOf("13").size(), 1u);
    EXPECT_EQ(rowsOf("13")[0].Identyfikator, QStringLiteral("R-13"));
    EXPECT_EQ(rowsOf("13")[0].StatusNo.value_or(0), 200);
    // Every filed document's history and state were saved.
    for (const char* id : {"11", "13"})
        EXPECT_NE(std::find(histories.savedIds.begin(), histories.savedIds.end(), QString::fromLatin1(id)),
                  histories.savedIds.end())
            << id;
    EXPECT_TRUE(reportText().contains(QStringLiteral("Wysłanie danych dokumentu \"") + kCaption12 +
                                      QStringLiteral("\" zostało przerwane!")));
    EXPECT_TRUE(reportText().contains(QStringLiteral("KONIEC wysyłania danych: ")));
    EXPECT_TRUE(messages().empty());   // others went through: no "sending interrupted" box
}

// A send whose reply was lost is a possibly filed row; one that never left adds none. After a restart
// the possibly filed document is passed over, with its reason, and nobody asks the ministry about it.
TEST_F(BatchTest, APossiblyFiledDocumentIsRecordedAndThenPassedOver)
{
    // The two error texts differ in kind by the added MayHaveArrivedLine: with it the document may
    // have reached the server, without it the send is taken as not having happened.
    const QString lost = QStringLiteral("Wystąpił problem połączeniem: \"Serwer 127.0.0.1 przerwał przesyłanie danych.\"\n") +
                         TError::MayHaveArrivedLine();
    const QString neverLeft = QStringLiteral("Wystąpił problem połączeniem: \"Nie można połączyć się z serwerem x (y).\"");
    useForms({"11", "12", "13"});
    wizard->results = {{true, QStringLiteral("R-11"), QStringLiteral("s")},
                       {false, {}, {}, lost},
                       {false, {}, {}, neverLeft}};
    wizard->statuses[QStringLiteral("R-11")] = answer(200, QStringLiteral("ok"));
    answers = {{true, QStringLiteral("7")}};
    sendAll(false);

    ASSERT_EQ(wizard->xmls.size(), 3);
    const auto maybe = rowsOf("12");
    ASSERT_EQ(maybe.size(), 1u) << "read back as the history file has it";
    // A possibly filed row has its own flag and no status number, so code that looks at the number
    // alone would miss it.
    EXPECT_TRUE(maybe[0].MozeZlozony);
    EXPECT_FALSE(maybe[0].StatusNo.has_value());
    // The error text spans two lines, but the row read back has it on one, hence the comparison
    // with the simplified form.
    EXPECT_EQ(maybe[0].StatusTx, lost.simplified());
    EXPECT_TRUE(rowsOf("13").empty()) << "a send that never left filed nothing";
    EXPECT_TRUE(reportText().contains(TError::MayHaveArrivedLine().toHtmlEscaped()));

    // The next batch, started on 12: its question is answered "Tak", which sends no batch member again:
    // 11 is filed, 12 may be, 13 is sent again.
    wizard->results = {{true, QStringLiteral("R-13"), QStringLiteral("s")}};
    // The queries of the first run are dropped, so that the check at the end sees only those of
    // the second.
    wizard->asked.clear();
    // The selected form decides which document the question is about, and 12 is the possibly filed
    // one. The answer has to be queued before sendAll, because the box opens inside it.
    window->SelectFormulData(byId.at(QStringLiteral("12")));
    prompter->clear();
    prompter->answerMessage(mb::IDYES);
    sendAll(false);
    ASSERT_FALSE(messages().empty());
    EXPECT_TRUE(messages()[0].text.startsWith(QStringLiteral("Ten dokument był już wysłany ("))) << messages()[0].text.toStdString();
    // The engine double replaces its list on each run, so this counts the second run alone; had
    // the engine not run again, the list would still hold three.
    ASSERT_EQ(wizard->xmls.size(), 1);
    EXPECT_TRUE(carries(wizard->xmls[0], "13"));
    EXPECT_TRUE(reportText().contains(BatchSkipLine(kPossiblyFiledStatus, kCaption12)));
    // The row of 12 has no reference, so a query about it would show up here as one with an empty
    // key.
    EXPECT_EQ(std::find(wizard->asked.begin(), wizard->asked.end(), QString()), wizard->asked.end());
}

// A document whose send the history could not record is left out of the batch, with its reason; the
// others are sent, and the box is shown once.
TEST_F(BatchTest, ADocumentWhoseSendCouldNotBeRecordedIsLeftOut)
{
    // A non-empty text means that the history cannot be saved and gives the reason; an empty one
    // lets the document through. The hook is asked before sending, so 13 does not reach the engine
    // at all.
    window->OnCheckSaveData = [](const QString& id) {
        return id == QLatin1String("13") ? QStringLiteral("Identyfikator jest zajęty.") : QString();
    };
    useForms({"11", "12", "13"});
    // Only two results are needed, since 13 is taken out before the positions are given.
    wizard->results = {{true, QStringLiteral("R-11"), QStringLiteral("s")}, {true, QStringLiteral("R-12"), QStringLiteral("s")}};
    answers = {{true, QStringLiteral("7")}};
    prompter->answerMessage(mb::IDOK);
    sendAll(false);

    ASSERT_EQ(wizard->xmls.size(), 2);
    for (const QByteArray& xml : wizard->xmls) EXPECT_FALSE(carries(xml, "13"));
    // The report takes the caption HTML-escaped, while the message box below shows it as plain
    // text.
    EXPECT_TRUE(reportText().contains(QStringLiteral("Pominięcie formularza: ") + kCaption13.toHtmlEscaped() +
                                      QStringLiteral(": nie można by zapisać historii jego wysłania. Identyfikator jest zajęty.")))
        << reportText().toStdString();
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages()[0].text, QStringLiteral("Zeznania \"") + kCaption13 +
                                      QStringLiteral("\" nie wysłano: nie można by zapisać historii jego wysłania.\n\n"
                                                     "Identyfikator jest zajęty."));
    EXPECT_TRUE(rowsOf("13").empty());
}

struct HeadStatusCase {
    const char* name;
    // When false, the package's reference is left out of the scripted statuses, which makes the
    // engine double fail the query.
    bool headAnswers;
    // The number expected in the row of 12. It is 0 when the query failed, and the text is then
    // the one the wizard run returned for the package.
    int memberStatus;
    QString memberText;
};

void PrintTo(const HeadStatusCase& c, std::ostream* os) { *os << c.name; }

class MemberStatus : public BatchTest, public ::testing::WithParamInterface<HeadStatusCase> {};

TEST_P(MemberStatus, MembersTakeTheirHeadsOwnStatus)
{
    const HeadStatusCase& c = GetParam();
    // The plain document first: its status is read before the package's.
    useForms({"13", "11", "12"});
    // With 13 first in the tree, the plain document has position 0 and the package position 1. Its
    // 200 and "ok13" are therefore at hand when the package is handled, and a member that took the
    // wrong document's status would show them.
    wizard->results = {{true, QStringLiteral("R-13"), QStringLiteral("s13")}, {true, QStringLiteral("R-Z"), QStringLiteral("sZ")}};
    wizard->statuses[QStringLiteral("R-13")] = answer(200, QStringLiteral("ok13"));
    if (c.headAnswers) wizard->statuses[QStringLiteral("R-Z")] = answer(301, QStringLiteral("w toku"));
    answers = {{true, QStringLiteral("7")}};
    sendAll();

    ASSERT_EQ(wizard->xmls.size(), 2);
    EXPECT_EQ(wizard->asked.front(), QStringLiteral("R-13"));
    const auto member = rowsOf("12");
    ASSERT_EQ(member.size(), 1u);
    EXPECT_EQ(member[0].Identyfikator, QStringLiteral("R-Z"));
    // The default is -1 because 0 is an expected value here: a missing number must not pass for
    // it.
    EXPECT_EQ(member[0].StatusNo.value_or(-1), c.memberStatus);
    EXPECT_EQ(member[0].StatusTx, c.memberText);
}

INSTANTIATE_TEST_SUITE_P(Batch, MemberStatus,
                         ::testing::Values(HeadStatusCase{"HeadAnswered", true, 301, QStringLiteral("w toku")},
                                           HeadStatusCase{"HeadQueryFailed", false, 0, QStringLiteral("sZ")}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- what a batch must not lose ---------------------------------------------------------------------

TEST_F(BatchTest, MemberKeepsItsEarlierRows)
{
    // An earlier send of the member alone was refused; the package takes it now.
    histories.data[QStringLiteral("12")] = historyOf({row(QStringLiteral("R-OLD"), 410, QStringLiteral("odrzucony"))});
    // Status 410 does not count as filed, so 12 still goes into the package. No dialog answers are
    // set in this test; the driver then types 100.
    useForms({"11", "12", "13"});
    wizard->results = {{true, QStringLiteral("R-Z"), QStringLiteral("s")}, {true, QStringLiteral("R-13"), QStringLiteral("s")}};
    wizard->statuses[QStringLiteral("R-Z")] = answer(200, QStringLiteral("ok"));
    sendAll();

    ASSERT_TRUE(carries(wizard->xmls[0], "12"));
    const auto member = rowsOf("12");
    // The package's row is added after the refused one, so the history stays in the order of the
    // sends.
    ASSERT_EQ(member.size(), 2u);
    EXPECT_EQ(member[0].Identyfikator, QStringLiteral("R-OLD"));
    EXPECT_EQ(member[0].StatusNo.value_or(0), 410);
    EXPECT_EQ(member[1].Identyfikator, QStringLiteral("R-Z"));
    EXPECT_EQ(member[1].StatusNo.value_or(0), 200);
}

TEST_F(BatchTest, PassedOverFormIsAskedOnlyAboutItsOwnGatewaysReference)
{
    // Filed for real and waiting; sent to the test gateway later.
    THistoryRow waiting = row(QStringLiteral("R-PROD"), 301);
    // The later row has the better status, but it belongs to the test gateway. A production batch
    // has to go by the 301 of the first row, both for passing the form over and for the reference
    // it asks about.
    THistoryRow tested = row(QStringLiteral("R-TEST"), 200, {}, true);
    histories.data[QStringLiteral("13")] = historyOf({waiting, tested});
    useForms({"11", "12", "13"});
    // One result is enough: with 13 passed over, the package is the only document sent.
    wizard->results = {{true, QStringLiteral("R-Z"), QStringLiteral("s")}};
    wizard->statuses[QStringLiteral("R-PROD")] = answer(200, QStringLiteral("przyjęty"));
    sendAll();

    ASSERT_EQ(wizard->xmls.size(), 1);
    EXPECT_TRUE(reportText().contains(QStringLiteral("Pominięcie wcześniej wysłanego (status:301) formularza: ") + kCaption13));
    EXPECT_NE(std::find(wizard->asked.begin(), wizard->asked.end(), QStringLiteral("R-PROD")), wizard->asked.end());
    EXPECT_EQ(std::find(wizard->asked.begin(), wizard->asked.end(), QStringLiteral("R-TEST")), wizard->asked.end());
    const auto rows = rowsOf("13");
    // The answer about R-PROD updates the existing row from 301 to 200 and adds none, and the test
    // row stays as it was.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].StatusNo.value_or(0), 200);
    EXPECT_EQ(rows[1].Identyfikator, QStringLiteral("R-TEST"));
    EXPECT_TRUE(rows[1].TEST);
}

TEST_F(BatchTest, PackageFormNotTakenByTheDefinitionIsSentOnItsOwn)
{
    // Without a collective definition the package's head is generated alone: the other form must not be
    // passed over as if it had been merged.
    for (const char* id : {"11", "12"}) byId.at(QString::fromLatin1(id))->SetDigXNameZ(QString());
    useForms({"11", "12", "13"});
    // Three results, because the package falls apart into single documents: 11, 12 and 13 take the
    // positions 0, 1 and 2.
    wizard->results = {{true, QStringLiteral("R-11"), QStringLiteral("s")}, {true, QStringLiteral("R-12"), QStringLiteral("s")},
                       {true, QStringLiteral("R-13"), QStringLiteral("s")}};
    // Two answers for three documents, as 11 and 13 have the same NIP and that person is asked
    // once.
    answers = {{true, QStringLiteral("1")}, {true, QStringLiteral("2")}};
    sendAll();

    ASSERT_EQ(wizard->xmls.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wizard->xmls[i].count("<tns:Pozycja"), 1) << i;
    // The form that could not be merged must appear as a document of its own and get its own
    // reference, not that of 11.
    EXPECT_TRUE(carries(wizard->xmls[1], "12"));
    ASSERT_EQ(rowsOf("12").size(), 1u);
    EXPECT_EQ(rowsOf("12")[0].Identyfikator, QStringLiteral("R-12"));
}
