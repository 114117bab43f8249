#pragma once
// Questions to the user: message boxes, input boxes, file and folder choice. The window code installs
// the Qt implementation (QtPrompter, built with it) as the default at start-up, so that code without
// windows asks through this interface and links no widgets; tests install a ScriptedPrompter.
// Message-box flags and results use the Windows values the callers were written against.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace mb {
// Buttons
constexpr int OK = 0x0, OKCANCEL = 0x1, ABORTRETRYIGNORE = 0x2, YESNOCANCEL = 0x3, YESNO = 0x4,
              RETRYCANCEL = 0x5;
// Icons
constexpr int ICONERROR = 0x10, ICONQUESTION = 0x20, ICONWARNING = 0x30, ICONINFORMATION = 0x40;
// Default button
constexpr int DEFBUTTON1 = 0x000, DEFBUTTON2 = 0x100, DEFBUTTON3 = 0x200;
constexpr int BUTTONS_MASK = 0xF, ICON_MASK = 0xF0, DEFBUTTON_MASK = 0xF00;
// Results
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
// What a box with these flags answers when it is closed without a button: its last (cancelling) one.
int ClosedResult(int flags);
} // namespace mb

// What the find dialog asks for: the text and whether its letters' case must match.
struct FindQuery {
    QString text;
    bool matchCase = false;
};

struct FileFilter {
    QString description;   // "Pliki XML"
    QString patterns;      // "*.xml;*.XML"
};

class Prompter {
public:
    virtual ~Prompter() = default;
    // Returns one of the mb::ID* results.
    virtual int messageBox(const QString& text, const QString& caption, int flags) = 0;
    // nullopt when cancelled.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                            const QString& defaultValue) = 0;
    // The chosen file's full name, "" when cancelled. initialDir is the folder shown first (empty: the
    // dialog's own), initialName the file name proposed in it; filterIndex counts the filters from 1
    // (0 or less, or past the last: the first).
    virtual QString openFile(const QString& caption, const std::vector<FileFilter>& filters,
                             const QString& initialDir, int filterIndex = 0, const QString& initialName = {}) = 0;
    // defaultSuffix (without the dot) is added by the dialog to a name typed without one, before it asks
    // whether to overwrite an existing file.
    virtual QString saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                             const QString& initialDir, const QString& defaultName,
                             const QString& defaultSuffix = QString()) = 0;
    virtual QString chooseFolder(const QString& caption, const QString& initialDir) = 0;
    // A secret (PIN, password): typed unseen, never echoed or recorded. nullopt when cancelled; a
    // prompter that cannot ask answers cancelled.
    virtual std::optional<QString> secretInputBox(const QString& caption, const QString& prompt);
    // The find dialog: starts with the initial text and match-case choice (the option is shown only when
    // offered; without it the answer never matches case). nullopt when cancelled; a prompter that cannot
    // ask answers cancelled.
    virtual std::optional<FindQuery> findDialog(const QString& caption, const FindQuery& initial,
                                                bool offerMatchCase);

    static Prompter& instance();
    // Installs the process-wide prompter (nullptr restores the default); returns the one it replaced
    // (nullptr when none was installed).
    static std::shared_ptr<Prompter> install(std::shared_ptr<Prompter> prompter);
    // The prompter used while none is installed: the window code sets the Qt one at start-up; a
    // program without windows that sets none gets a ConsolePrompter.
    static void installDefault(std::shared_ptr<Prompter> prompter);
};

// Shows real Qt dialogs on the UI thread (platform/QtPrompter.cpp, built with the window code).
class QtPrompter : public Prompter {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue) override;
    QString openFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, int filterIndex = 0, const QString& initialName = {}) override;
    QString saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, const QString& defaultName,
                     const QString& defaultSuffix = QString()) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
    std::optional<QString> secretInputBox(const QString& caption, const QString& prompt) override;
    std::optional<FindQuery> findDialog(const QString& caption, const FindQuery& initial,
                                        bool offerMatchCase) override;

protected:
    // Whether a dialog may be shown from the calling thread now. Where not, nothing is shown and every
    // question gets the answer of a closed dialog. The program's prompter always may.
    virtual bool canShowWindows() { return true; }

private:
    // Runs the dialog on the UI thread where canShowWindows() allows it.
    void showDialog(const std::function<void()>& dialog);
};

// For programs without windows: a message goes to standard error as "caption: text" and is answered OK;
// questions for a text, a file or a folder count as cancelled.
class ConsolePrompter : public Prompter {
public:
    int messageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue) override;
    QString openFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, int filterIndex = 0, const QString& initialName = {}) override;
    QString saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, const QString& defaultName,
                     const QString& defaultSuffix = QString()) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
};

// Records every question and answers from queues; with an empty queue it answers the default:
// the first button's result, a cancelled input box or file choice.
class ScriptedPrompter : public Prompter {
public:
    struct Asked {
        QString kind;      // "message", "input", "secret", "find", "open", "save", "folder"
        QString caption;
        QString text;      // message text, prompt, initial find text or initial folder
        int flags = 0;     // message-box flags; for "find" the kFindMatchCase* bits below
        QString defaultName;    // "save", "open": the proposed file name
        QString defaultSuffix;  // "save": the extension the dialog adds
        int filterIndex = 0;    // "open": the filter chosen first, counted from 1 (0: none asked for)
    };
    // How a find dialog was asked: the option offered, and ticked at the start.
    static constexpr int kFindMatchCaseOffered = 0x1, kFindMatchCaseTicked = 0x2;

    void answerMessage(int result) { std::lock_guard l(FMutex); FMessageAnswers.push_back(result); }
    void answerInput(std::optional<QString> value) { std::lock_guard l(FMutex); FInputAnswers.push_back(std::move(value)); }
    void answerFile(QString path) { std::lock_guard l(FMutex); FFileAnswers.push_back(std::move(path)); }
    void answerFind(std::optional<FindQuery> query) { std::lock_guard l(FMutex); FFindAnswers.push_back(std::move(query)); }

    std::vector<Asked> asked() const { std::lock_guard l(FMutex); return FAsked; }
    void clear() { std::lock_guard l(FMutex); FAsked.clear(); }

    int messageBox(const QString& text, const QString& caption, int flags) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt,
                                    const QString& defaultValue) override;
    QString openFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, int filterIndex = 0, const QString& initialName = {}) override;
    QString saveFile(const QString& caption, const std::vector<FileFilter>& filters,
                     const QString& initialDir, const QString& defaultName,
                     const QString& defaultSuffix = QString()) override;
    QString chooseFolder(const QString& caption, const QString& initialDir) override;
    // Recorded as kind "secret" (the answer is not recorded); answered from the input queue.
    std::optional<QString> secretInputBox(const QString& caption, const QString& prompt) override;
    // Recorded as kind "find"; answered from the find queue (cancelled when it is empty).
    std::optional<FindQuery> findDialog(const QString& caption, const FindQuery& initial,
                                        bool offerMatchCase) override;

private:
    QString nextFile();
    mutable std::mutex FMutex;
    std::vector<Asked> FAsked;
    std::deque<int> FMessageAnswers;
    std::deque<std::optional<QString>> FInputAnswers;
    std::deque<QString> FFileAnswers;
    std::deque<std::optional<FindQuery>> FFindAnswers;
};
