/*
 * Keeps the process-wide prompter and implements the two prompters that open no window. Callers
 * reach the current one through instance(), which settles on an installed, default or console
 * prompter under one mutex. The console one prints messages and cancels questions, while the
 * scripted one notes each question and then takes the next queued answer, both under its own lock,
 * so answers must be queued before the code under test asks.
 */
#include "platform/Prompter.h"

#include <cstdio>
#include <utility>

namespace {

std::mutex gPrompterMutex;
// The prompter in use; empty until one is installed or instance() picks one.
std::shared_ptr<Prompter> gPrompter;
std::shared_ptr<Prompter> gDefaultPrompter;

// What a message box answers when its first button is pressed.
int firstButtonResult(int flags)
{
    // The mask drops icon and default-button bits, so YESNO with DEFBUTTON2 (0x104) still gives 4
    // and answers IDYES. A plain OK box and OKCANCEL both fall to the default case.
    switch (flags & mb::BUTTONS_MASK) {
    case mb::ABORTRETRYIGNORE: return mb::IDABORT;
    case mb::YESNOCANCEL:
    case mb::YESNO: return mb::IDYES;
    case mb::RETRYCANCEL: return mb::IDRETRY;
    default: return mb::IDOK;
    }
}

} // namespace

// A box with only OK has no cancelling button, so closing it counts as IDOK. RETRYCANCEL with a
// warning icon is 0x35, masked to 5, and gives IDCANCEL.
int mb::ClosedResult(int flags)
{
    switch (flags & BUTTONS_MASK) {
    case OKCANCEL:
    case YESNOCANCEL:
    case RETRYCANCEL: return IDCANCEL;
    case ABORTRETRYIGNORE: return IDIGNORE;
    case YESNO: return IDNO;
    default: return IDOK;
    }
}

Prompter& Prompter::instance()
{
    std::lock_guard lock(gPrompterMutex);
    // The choice is stored, so a default set after this first use is not seen until
    // install(nullptr) empties gPrompter again. The returned reference carries no ownership: it
    // holds only while some shared pointer keeps the prompter alive.
    if (!gPrompter) gPrompter = gDefaultPrompter ? gDefaultPrompter : std::make_shared<ConsolePrompter>();
    return *gPrompter;
}

void Prompter::installDefault(std::shared_ptr<Prompter> prompter)
{
    std::lock_guard lock(gPrompterMutex);
    gDefaultPrompter = std::move(prompter);
}

std::shared_ptr<Prompter> Prompter::install(std::shared_ptr<Prompter> prompter)
{
    std::lock_guard lock(gPrompterMutex);
    // Handing back the previous pointer lets a caller restore it later. Storing nullptr makes the
    // next instance() choose afresh.
    return std::exchange(gPrompter, std::move(prompter));
}

// These two have bodies in the base class so that a prompter without such dialogs, like
// ConsolePrompter, need not override them.
std::optional<QString> Prompter::secretInputBox(const QString&, const QString&) { return std::nullopt; }
std::optional<FindQuery> Prompter::findDialog(const QString&, const FindQuery&, bool) { return std::nullopt; }

int ConsolePrompter::messageBox(const QString& text, const QString& caption, int)
{
    std::fprintf(stderr, "%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
    // A Yes/No box gets IDOK too, which is neither IDYES nor IDNO, so callers must not assume one
    // of those two.
    return mb::IDOK;
}

std::optional<QString> ConsolePrompter::inputBox(const QString&, const QString&, const QString&) { return std::nullopt; }
QString ConsolePrompter::openFile(const QString&, const std::vector<FileFilter>&, const QString&, int, const QString&)
{
    return {};
}
QString ConsolePrompter::saveFile(const QString&, const std::vector<FileFilter>&, const QString&, const QString&, const QString&)
{
    return {};
}
QString ConsolePrompter::chooseFolder(const QString&, const QString&) { return {}; }

int ScriptedPrompter::messageBox(const QString& text, const QString& caption, int flags)
{
    std::lock_guard l(FMutex);
    // Recorded before the queue is looked at, so questions without a prepared answer show up in
    // asked() as well.
    FAsked.push_back({QStringLiteral("message"), caption, text, flags});
    if (FMessageAnswers.empty()) return firstButtonResult(flags);
    const int r = FMessageAnswers.front();
    FMessageAnswers.pop_front();
    return r;
}

std::optional<QString> ScriptedPrompter::inputBox(const QString& caption, const QString& prompt,
                                                  const QString& defaultValue)
{
    std::lock_guard l(FMutex);
    FAsked.push_back({QStringLiteral("input"), caption, prompt, 0});
    // The default value is neither recorded nor used as the answer: an empty queue means
    // cancelled, not "default accepted".
    Q_UNUSED(defaultValue);
    if (FInputAnswers.empty()) return std::nullopt;
    auto r = FInputAnswers.front();
    FInputAnswers.pop_front();
    return r;
}

std::optional<QString> ScriptedPrompter::secretInputBox(const QString& caption, const QString& prompt)
{
    std::lock_guard l(FMutex);
    FAsked.push_back({QStringLiteral("secret"), caption, prompt, 0});
    // The queue is shared with inputBox(), so answers must be queued in the order in which both
    // kinds of question come.
    if (FInputAnswers.empty()) return std::nullopt;
    auto r = FInputAnswers.front();
    FInputAnswers.pop_front();
    return r;
}

std::optional<FindQuery> ScriptedPrompter::findDialog(const QString& caption, const FindQuery& initial,
                                                      bool offerMatchCase)
{
    std::lock_guard l(FMutex);
    // Offered and ticked gives 0x3; ticked without being offered gives 0x2, which shows that the
    // caller passed a choice the user could not see.
    const int flags = (offerMatchCase ? kFindMatchCaseOffered : 0) | (initial.matchCase ? kFindMatchCaseTicked : 0);
    FAsked.push_back({QStringLiteral("find"), caption, initial.text, flags});
    if (FFindAnswers.empty()) return std::nullopt;
    auto r = FFindAnswers.front();
    FFindAnswers.pop_front();
    if (r && !offerMatchCase) r->matchCase = false;   // as the dialog: no option, no match case
    return r;
}

// The caller must already hold FMutex; it is not recursive, so locking it again here would hang.
// Open, save and folder questions all draw from this one queue.
QString ScriptedPrompter::nextFile()
{
    if (FFileAnswers.empty()) return {};
    QString r = FFileAnswers.front();
    FFileAnswers.pop_front();
    return r;
}

QString ScriptedPrompter::openFile(const QString& caption, const std::vector<FileFilter>&, const QString& initialDir,
                                   int filterIndex, const QString& initialName)
{
    std::lock_guard l(FMutex);
    // Values follow the member order of Asked; the empty braces skip defaultSuffix so that
    // filterIndex lands in its own member.
    FAsked.push_back({QStringLiteral("open"), caption, initialDir, 0, initialName, {}, filterIndex});
    return nextFile();
}

QString ScriptedPrompter::saveFile(const QString& caption, const std::vector<FileFilter>&, const QString& initialDir,
                                   const QString& defaultName, const QString& defaultSuffix)
{
    std::lock_guard l(FMutex);
    FAsked.push_back({QStringLiteral("save"), caption, initialDir, 0, defaultName, defaultSuffix});
    return nextFile();
}

QString ScriptedPrompter::chooseFolder(const QString& caption, const QString& initialDir)
{
    std::lock_guard l(FMutex);
    FAsked.push_back({QStringLiteral("folder"), caption, initialDir, 0});
    return nextFile();
}
