// A stand-in user preloaded into the real program (LD_PRELOAD), so that a test can run the program from
// where the build or an install put it: once the main window shows, it selects the document named by
// DRAVIX_AGENT_DOCUMENT, presses "Tylko pokaż dane XML", closes every other window that opens on the way
// (noting its title), and when the report holds the declaration writes what it saw to DRAVIX_AGENT_OUT
// and ends the program. Only Qt's own classes are used: the program's are reached by object name.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

namespace {

struct Agent {
    QElapsedTimer clock;
    bool pressed = false;
    QStringList windows;   // titles of the windows closed on the way

    QWidget* mainWindow() const
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->findChild<QTreeWidget*>(QStringLiteral("ListBox1"))) return w;
        return nullptr;
    }

    QString reportText() const
    {
        QString text;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "Tform_Raport") == 0)
                for (QTextEdit* e : w->findChildren<QTextEdit*>()) text += e->toPlainText();
        return text;
    }

    void finish(const QString& outcome)
    {
        QFile out(qEnvironmentVariable("DRAVIX_AGENT_OUT"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(("outcome: " + outcome + "\n").toUtf8());
            for (const QString& t : windows) out.write(("window: " + t + "\n").toUtf8());
            out.write(("report:\n" + reportText()).toUtf8());
        }
        out.close();
        // Windows and engine are left to the process's end: this is about what the program found.
        std::_Exit(0);
    }

    void step()
    {
        if (clock.elapsed() > 90000) return finish(QStringLiteral("time out"));
        if (QWidget* modal = QApplication::activeModalWidget()) {
            windows << modal->windowTitle();
            modal->close();
            return;
        }
        QWidget* main = mainWindow();
        if (!main) return;
        if (!pressed) {
            auto* tree = main->findChild<QTreeWidget*>(QStringLiteral("ListBox1"));
            const QString wanted = qEnvironmentVariable("DRAVIX_AGENT_DOCUMENT");
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                if ((*it)->text(0).contains(wanted)) {
                    tree->setCurrentItem(*it);
                    break;
                }
            auto* action = main->findChild<QAction*>(QStringLiteral("menu_TylkopokadaneXML"));
            if (!action) return finish(QStringLiteral("no command"));
            if (!tree->currentItem() || !tree->currentItem()->text(0).contains(wanted)) return;   // still filling
            pressed = true;
            // Triggered from the event loop, as a click on the menu item is: this timer keeps running in
            // the loops the command opens.
            QTimer::singleShot(0, action, &QAction::trigger);
            return;
        }
        if (reportText().contains(QStringLiteral("KodUrzedu"))) finish(QStringLiteral("done"));
    }
};

void startAgent()
{
    // Only in the program itself: the web engine's helper processes it starts get no agent.
    qunsetenv("LD_PRELOAD");
    if (qEnvironmentVariableIsEmpty("DRAVIX_AGENT_OUT") || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* timer = new QTimer(QCoreApplication::instance());
    auto agent = std::make_shared<Agent>();
    agent->clock.start();
    QObject::connect(timer, &QTimer::timeout, [agent] { agent->step(); });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAgent)
