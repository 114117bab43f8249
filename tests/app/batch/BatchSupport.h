#pragma once
// A batch run of the main window over the three test statements (two of one package, one alone): the
// real generator with the fixture definitions and schema, an engine double whose wizard run and status
// answers a test scripts, and a driver that fills the signature-data dialog whenever it opens.
#include "../mainwindow/MainWindowSupport.h"

#include "app/signdialog/UEditPodpis_Form.h"
#include "declaration/forms/ZestawFormularzy.h"
#include "declaration/generator/GeneratorEngines.h"
#include "declaration/generator/PasGenScriptEngine.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <map>

namespace batchtest {

using namespace mwtest;

// One document's answer to the wizard run.
struct SendResult {
    bool ok = true;
    QString ref;
    QString status;
    QString error;   // the engine's error text of the document
};

// What the engine double was handed and answers.
struct WizardScript {
    std::vector<SendResult> results;            // by position; missing ones are failures without answers
    std::map<QString, ScriptedAnswer> statuses; // status queries by reference; unknown ones fail
    int runs = 0;
    QList<QByteArray> xmls;
    QStringList titles;
    bool bezPodpisu = false;
    std::vector<QString> asked;                 // references asked about, in order
};

class BatchBinding : public FakeBinding {
public:
    BatchBinding(std::shared_ptr<EngineScript> s, std::shared_ptr<WizardScript> w, bool test)
        : FakeBinding(std::move(s), test), FWizard(std::move(w))
    {
    }
    QList<bool> WizardExecute(const QList<QByteArray>& xmls, const QList<QByteArray>&, const QStringList&,
                              QStringList& refs, QStringList& statuses, bool bezPodpisu, QStringList& errors,
                              const QStringList& titles) override
    {
        ++FWizard->runs;
        FWizard->xmls = xmls;
        FWizard->titles = titles;
        FWizard->bezPodpisu = bezPodpisu;
        QList<bool> out;
        refs.clear();
        statuses.clear();
        errors.clear();
        for (int i = 0; i < xmls.size(); ++i) {
            const SendResult r = i < int(FWizard->results.size()) ? FWizard->results[size_t(i)] : SendResult{false, {}, {}};
            out.append(r.ok);
            refs.append(r.ref);
            statuses.append(r.status);
            errors.append(r.error);
        }
        return out;
    }
    bool GetStatus(const QString& key, TStatusAnswer& a) override
    {
        FWizard->asked.push_back(key);
        auto it = FWizard->statuses.find(key);
        if (it == FWizard->statuses.end()) return false;
        a = it->second.answer;
        return it->second.ok;
    }

private:
    std::shared_ptr<WizardScript> FWizard;
};

// How the driver answers the signature-data dialog.
struct DialogAnswer {
    bool bezPodpisu = true;
    QString kwota;   // typed as the user would ("1 234,5")
};

class BatchTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        InstallGeneratorEngines();
        wizard = std::make_shared<WizardScript>();
        window->EngineBindingFactory = [s = script, w = wizard](bool test, QWidget*) -> std::unique_ptr<TEngineBinding> {
            s->madeFor.push_back(test);
            return std::make_unique<BatchBinding>(s, w, test);
        };
        forms.LoadFromStrings(ReadInputFileLines(testsupport::fixture(QStringLiteral("batch/trzy-formularze.txt"))));
        for (int i = 0; i < forms.Count(); ++i) byId[forms.Items(i)->ID()] = forms.Items(i);
        // The definitions and their schema are found in the program's folder.
        window->DataXSDXML()->SetApplicationDir(testsupport::fixture(QStringLiteral("batch")));
        driver.start([this] { answerDialog(); });
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        GeneratorEngines() = {};
    }

    // The tree in the order of the given IDs.
    void useForms(std::initializer_list<const char*> ids)
    {
        TFormulList list;
        for (const char* id : ids) {
            TFormulData* f = byId.at(QString::fromLatin1(id));
            list.append({f->UserShortCaption(), f});
        }
        window->SetFormulList(list);
    }
    void sendAll(bool collective = true)
    {
        window->b_WyslijClick(collective ? window->m_SendAllZ : window->m_SendAllNoZ);
    }
    std::vector<THistoryRow> rowsOf(const char* id) const
    {
        auto it = histories.data.find(QString::fromLatin1(id));
        return it == histories.data.end() ? std::vector<THistoryRow>{} : HistoryFromText(it->second);
    }
    void answerDialog()
    {
        auto* dlg = qobject_cast<TEditPodpis_Form*>(QApplication::activeModalWidget());
        if (!dlg || dlg->property("answered").toBool()) return;
        dlg->setProperty("answered", true);
        dialogs.push_back(dlg->DaneAutoryzujace());
        const DialogAnswer a = answers.empty() ? DialogAnswer{true, QStringLiteral("100")} : answers.front();
        if (answers.size() > 1) answers.pop_front();
        if (!a.bezPodpisu) {
            dlg->b_WyslijZPodpisem->click();
            return;
        }
        dlg->SetFormats(QStringLiteral("dd-MM-yyyy"), QLatin1Char(','));
        if (dlg->eDataUr->isVisible() && dlg->eDataUr->text().trimmed().isEmpty()) {
            dlg->eDataUrEnter();
            dlg->eDataUr->setText(QStringLiteral("01-02-1970"));
            dlg->eDataUrExit();
        }
        dlg->e_Kwota->setText(a.kwota);
        dlg->e_KwotaExit();
        dlg->BitBtn1->click();
    }
    // The persons the dialog was shown for (the NIP or PESEL line of its values).
    std::vector<QString> dialogPersons() const
    {
        std::vector<QString> out;
        for (const QString& d : dialogs)
            for (const QString& l : d.split(QStringLiteral("\r\n")))
                if ((l.startsWith(QStringLiteral("NIP=")) || l.startsWith(QStringLiteral("PESEL="))) && l.size() > l.indexOf(u'=') + 1)
                    out.push_back(l);
        return out;
    }

    TZestawFormularzy forms;
    std::map<QString, TFormulData*> byId;
    std::shared_ptr<WizardScript> wizard;
    ModalAnswerer driver;
    std::deque<DialogAnswer> answers;
    std::vector<QString> dialogs;
};

} // namespace batchtest
