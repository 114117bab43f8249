// A batch run by a host that follows it through its progress callback: the positions it is told, its
// cancel before anything is sent, the declarations it gets back, and the XML shown when it only
// generates.
#include "BatchSupport.h"

using namespace batchtest;

namespace {

// Records every progress call and raises the cancel flag at one position.
class RecordingHost : public IProgressbarEvent {
public:
    explicit RecordingHost(int cancelAt) : FCancelAt(cancelAt) {}
    void ReportProgress(int Min, int Max, int Position, bool& Cancel, int Reserved) override
    {
        calls.push_back({Min, Max, Position, Reserved});
        if (Position == FCancelAt) Cancel = true;
    }
    struct Call {
        int min, max, position, reserved;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

private:
    int FCancelAt;
};

struct HostCase {
    const char* name;
    bool wysylanie;
    int cancelAt;                    // -1: never
    std::vector<int> positions;      // told to the host, in order
    int documents;                   // declarations handed back
    int wizardRuns;
    std::vector<QString> report;     // lines the report contains
    std::vector<QString> notInReport;
};

void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

const QString kCancelled = QStringLiteral("Tworzenie danych zostało przerwane przez użytkownika.");
const QString kXmlData = QStringLiteral("<b>Dane XML:</b>");

class HostBatch : public BatchTest, public ::testing::WithParamInterface<HostCase> {};

} // namespace

TEST_P(HostBatch, ProgressCancelAndDeclarations)
{
    const HostCase& c = GetParam();
    TFormulList list;
    for (const char* id : {"11", "12", "13"}) {
        TFormulData* f = byId.at(QString::fromLatin1(id));
        list.append({f->UserShortCaption(), f});
    }
    window->SetFormulList(list);
    wizard->results = {{true, QStringLiteral("R-Z"), QStringLiteral("s")}, {true, QStringLiteral("R-13"), QStringLiteral("s")}};
    answers = {{true, QStringLiteral("5")}};
    RecordingHost host(c.cancelAt);
    QList<QByteArray> xmls;
    window->TworzXMLe(c.wysylanie, list, xmls, &host, false);

    std::vector<RecordingHost::Call> expected;
    for (int p : c.positions) expected.push_back({0, 2, p, 0});
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(xmls.size(), c.documents);
    for (const QByteArray& x : xmls) EXPECT_TRUE(x.startsWith("<tns:Deklaracja")) << x.left(80).toStdString();
    EXPECT_EQ(wizard->runs, c.wizardRuns);
    if (c.wizardRuns == 0) EXPECT_TRUE(histories.savedIds.empty());
    for (const QString& l : c.report) EXPECT_TRUE(reportText().contains(l)) << l.toStdString();
    for (const QString& l : c.notInReport) EXPECT_FALSE(reportText().contains(l)) << l.toStdString();
    EXPECT_TRUE(messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Batch, HostBatch,
    ::testing::Values(
        // Before each entry, and once more after sending with the position past the last.
        HostCase{"SendsAndReportsEveryEntry", true, -1, {0, 1, 2, 3}, 2, 1,
                 {QStringLiteral("KONIEC wysyłania danych: ")}, {kCancelled, kXmlData}},
        // Cancelled before the third entry: the package was generated, nothing is sent.
        HostCase{"CancelStopsBeforeSending", true, 2, {0, 1, 2}, 1, 0, {kCancelled},
                 {QStringLiteral("Trwa wysyłanie."), kXmlData}},
        HostCase{"CancelAtTheStartGeneratesNothing", true, 0, {0}, 0, 0, {kCancelled},
                 {QStringLiteral("Tworzenie danych: \"")}},
        // Generating only: no dialog, no sending, the last declaration shown as XML.
        HostCase{"GeneratingOnlyShowsTheLastXml", false, -1, {0, 1, 2}, 2, 0,
                 {kXmlData, QStringLiteral("<b>Koniec danych XML.</b>"), QStringLiteral("99.99")},
                 {QStringLiteral("Trwa wysyłanie."), kCancelled}}),
    [](const auto& info) { return std::string(info.param.name); });
