// Packages of every size in one batch: each package becomes one collective document holding all its
// members, forms outside packages stay alone, and every member gets its row pointing at its head.
#include "BatchSupport.h"

using namespace batchtest;

namespace {

// One filled statement: its ID, its package ("" for none) and an amount no other form carries.
struct PackForm {
    const char* id;
    const char* pack;
};

struct PackageCase {
    const char* name;
    std::vector<PackForm> forms;                   // in tree order
    std::vector<std::vector<const char*>> docs;    // the declarations expected, members in chain order
};

void PrintTo(const PackageCase& c, std::ostream* os) { *os << c.name; }

QString amountOf(const char* id) { return QStringLiteral("%1.25").arg(QString::fromLatin1(id)); }

// The input file of the case's statements, all of one person and one office.
QStringList inputLines(const std::vector<PackForm>& forms)
{
    QStringList lines;
    int n = 0;
    for (const PackForm& f : forms) {
        const QString id = QString::fromLatin1(f.id);
        lines << QStringLiteral("[FORM_%1]").arg(++n) << QStringLiteral("symbol=ZB") << QStringLiteral("alias=ZB")
              << QStringLiteral("name=ZB %1").arg(id) << QStringLiteral("ID=") + id << QStringLiteral("Type=ZB")
              << QStringLiteral("DIGXName=ZBIOR");
        if (*f.pack) lines << QStringLiteral("DIGXNameZ=ZBIOR_Z") << QStringLiteral("PackID=") + QString::fromLatin1(f.pack);
        lines << QStringLiteral("P1=5260250274") << QStringLiteral("P2=Nowak") << QStringLiteral("P3=Jan")
              << QStringLiteral("P4=1980-05-15") << QStringLiteral("P5=") + amountOf(f.id) << QStringLiteral("P6=1471")
              << QString();
    }
    return lines;
}

bool carriesForm(const QByteArray& xml, const char* id)
{
    return xml.contains("<tns:Kwota>" + amountOf(id).toUtf8() + "</tns:Kwota>");
}

class PackageSizes : public BatchTest, public ::testing::WithParamInterface<PackageCase> {
protected:
    void loadCase(const PackageCase& c)
    {
        packForms.LoadFromStrings(inputLines(c.forms));
        TFormulList list;
        for (int i = 0; i < packForms.Count(); ++i) {
            TFormulData* f = packForms.Items(i);
            caseForms[f->ID()] = f;
            list.append({f->UserShortCaption(), f});
        }
        window->SetFormulList(list);
    }

    TZestawFormularzy packForms;
    std::map<QString, TFormulData*> caseForms;
};

} // namespace

TEST_P(PackageSizes, EachPackageIsOneCollectiveDocumentAndEveryMemberIsFiled)
{
    const PackageCase& c = GetParam();
    loadCase(c);
    for (size_t d = 0; d < c.docs.size(); ++d) {
        const QString ref = QStringLiteral("R-%1").arg(d + 1);
        wizard->results.push_back({true, ref, QStringLiteral("przyjęty")});
        wizard->statuses[ref] = answer(200, QStringLiteral("Sesja zakończona"));
    }
    answers = {{true, QStringLiteral("10")}};
    sendAll();

    ASSERT_EQ(wizard->runs, 1);
    ASSERT_EQ(wizard->xmls.size(), int(c.docs.size())) << reportText().toStdString();
    for (size_t d = 0; d < c.docs.size(); ++d) {
        const QByteArray& xml = wizard->xmls[int(d)];
        const std::vector<const char*>& members = c.docs[d];
        const bool collective = members.size() > 1;
        EXPECT_EQ(xml.contains("<tns:KodUrzedu>0000</tns:KodUrzedu>"), collective) << d;
        EXPECT_EQ(xml.count("<tns:Pozycja"), int(members.size())) << d << " " << xml.toStdString();
        for (const char* id : members) EXPECT_TRUE(carriesForm(xml, id)) << "document " << d << " lacks form " << id;

        // The head's row holds the data; every other member points at the head.
        const QString ref = QStringLiteral("R-%1").arg(d + 1);
        const auto head = rowsOf(members[0]);
        ASSERT_EQ(head.size(), 1u) << members[0];
        EXPECT_EQ(head[0].Identyfikator, ref);
        EXPECT_EQ(head[0].StatusNo.value_or(0), 200);
        for (size_t m = 1; m < members.size(); ++m) {
            const auto rows = rowsOf(members[m]);
            ASSERT_EQ(rows.size(), 1u) << members[m];
            EXPECT_EQ(rows[0].Identyfikator, ref) << members[m];
            EXPECT_EQ(rows[0].StatusNo.value_or(0), 200) << members[m];
            EXPECT_TRUE(rows[0].XML.startsWith(QStringLiteral("Dane XML są zapamiętane w formularzu: ") +
                                               QString::fromLatin1(members[0]) + QStringLiteral(" - ")))
                << rows[0].XML.toStdString();
            EXPECT_EQ(caseForms.at(QString::fromLatin1(members[m]))->UserShortCaption(),
                      QStringLiteral("Kolejny w \"paczce\": ZB ") + QString::fromLatin1(members[m]));
        }
    }
    EXPECT_EQ(dialogPersons().size(), 1u);   // one person, asked once
    EXPECT_TRUE(messages().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Batch, PackageSizes,
    ::testing::Values(
        PackageCase{"TwoMembers", {{"21", "P1"}, {"22", "P1"}, {"29", ""}}, {{"21", "22"}, {"29"}}},
        // A form outside the package between the members, as the tree may order them.
        PackageCase{"ThreeMembers", {{"21", "P1"}, {"22", "P1"}, {"29", ""}, {"23", "P1"}}, {{"21", "22", "23"}, {"29"}}},
        PackageCase{"FourMembers", {{"21", "P1"}, {"22", "P1"}, {"23", "P1"}, {"24", "P1"}},
                    {{"21", "22", "23", "24"}}},
        PackageCase{"TwoPackagesInOneBatch",
                    {{"21", "P1"}, {"31", "P2"}, {"22", "P1"}, {"32", "P2"}, {"23", "P1"}, {"29", ""}, {"33", "P2"},
                     {"34", "P2"}},
                    {{"21", "22", "23"}, {"31", "32", "33", "34"}, {"29"}}}),
    [](const auto& info) { return std::string(info.param.name); });
