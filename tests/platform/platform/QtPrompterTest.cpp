// The Qt prompter's message box and input boxes show every text as plain characters: markup, links and
// images in a text that came from outside (a server's status description) are neither formatted, nor
// loaded, nor opened by a click. Driven by the test with real mouse and key events, never by a person.
#include "platform/Prompter.h"
#include "support/ModalDriver.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <functional>

namespace {

using testsupport::ModalDriver;

const QString kHostile = QStringLiteral(
    "<a href=\"http://203.0.113.5/\">kliknij</a> <img src=\"file:///usr/share/icons/hicolor/48x48/apps/gvim.png\"> "
    "<b>GRUBO</b>");

// Records every address something asks the desktop to open, instead of opening it.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// What a dialog showed of a text: how many of its labels show it, and in which format the first does.
struct Shown {
    int labels = 0;
    Qt::TextFormat format = Qt::AutoText;
};

// Looks for the labels of the dialog that show the text and clicks the first where its text begins (where
// a link at its start would be), then across its width.
Shown lookAndClick(QWidget& dialog, const QString& text)
{
    Shown seen;
    QLabel* first = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>()) {
        if (l->text() != text) continue;
        if (!first) first = l;
        ++seen.labels;
    }
    if (!first) return seen;
    seen.format = first->textFormat();
    for (int x : {4, 12, 30, first->width() / 2}) QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(x, first->height() / 2));
    return seen;
}

} // namespace

TEST(QtPrompter, MessageBoxShowsItsTextAsPlainCharacters)
{
    UrlCatcher urls;
    QtPrompter prompter;
    Shown seen;
    ModalDriver<QMessageBox> driver([&](QMessageBox& box) {
        seen = lookAndClick(box, kHostile);
        QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(prompter.messageBox(kHostile, QStringLiteral("Wysyłanie deklaracji do US..."), mb::OK | mb::ICONINFORMATION),
              mb::IDOK);
    ASSERT_TRUE(driver.shown());
    EXPECT_EQ(seen.labels, 1);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_TRUE(urls.opened.isEmpty()) << urls.opened.value(0).toString().toStdString();
}

TEST(QtPrompter, InputBoxesShowTheirPromptAsPlainCharacters)
{
    UrlCatcher urls;
    QtPrompter prompter;
    for (const bool secret : {false, true}) {
        SCOPED_TRACE(secret ? "secret" : "plain");
        Shown seen;
        ModalDriver<QInputDialog> driver([&](QInputDialog& dialog) {
            seen = lookAndClick(dialog, kHostile);
            QLineEdit* edit = dialog.findChild<QLineEdit*>();
            if (edit) QTest::keyClicks(edit, QStringLiteral("R-1"));
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            if (buttons) QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        });
        const std::optional<QString> answer = secret ? prompter.secretInputBox(QStringLiteral("PIN"), kHostile)
                                                     : prompter.inputBox(QStringLiteral("Odczytywanie statusu danych zeznania"),
                                                                         kHostile, QString());
        ASSERT_TRUE(driver.shown());
        EXPECT_EQ(answer, std::optional<QString>(QStringLiteral("R-1")));
        EXPECT_EQ(seen.labels, 1);
        EXPECT_EQ(seen.format, Qt::PlainText);
    }
    EXPECT_TRUE(urls.opened.isEmpty()) << urls.opened.value(0).toString().toStdString();
}

// Closing an input box gives no answer, and its default shows in the field.
TEST(QtPrompter, InputBoxClosedGivesNothingAndShowsItsDefault)
{
    QtPrompter prompter;
    QString shownValue;
    ModalDriver<QInputDialog> driver([&](QInputDialog& dialog) {
        if (QLineEdit* edit = dialog.findChild<QLineEdit*>()) shownValue = edit->text();
        dialog.close();
    });
    EXPECT_FALSE(prompter.inputBox(QStringLiteral("Tytuł"), QStringLiteral("Identyfikator danych"), QStringLiteral("ABC")));
    EXPECT_TRUE(driver.shown());
    EXPECT_EQ(shownValue, QStringLiteral("ABC"));
}

#include "QtPrompterTest.moc"
