/*
 * Supplies folders, command-line switches, mail and address launching, small text functions and a
 * store of in-memory files. Folders, parameter list and file store are filled on first use and
 * kept in the variables below. The first query fixes the parameter list, so it belongs after the
 * application object exists or after SetAppParamList. Mail texts are built into a mailto address
 * and pass through the same launch checks as other addresses. The file store is owned by the free
 * list, which ReleaseAtExit empties.
 */
#include "lib/foundation/UVYRUtils2.h"
#include "lib/foundation/UCorvo2LIBUtils.h"

#include "lib/foundation/FolderNames.h"
#include "lib/foundation/ShellLaunch.h"
#include "lib/foundation/WaitCursor.h"
#include "lib/variants/UVYRClasses2.h"
#include "platform/Clock.h"
#include "platform/CodePage1250.h"
#include "platform/DelphiTime.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QUrl>
#include <array>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <utility>
#include <vector>

namespace UVYRUtils2 {

namespace {

QString gApplicationDir;
QString gUserAppDataDir;
QString gLocalAppDataDir;
// Optional rather than a plain list, so that an empty parameter list still counts as read.
std::optional<QStringList> gParams;
// A shared_ptr<void> remembers how to delete the object it was made from, so one list can own
// objects of unrelated types.
std::vector<std::shared_ptr<void>> gFreeList;
quint32 gIdCounter = 1;
// Separate from the counter in UCorvo2LIBUtils: a wait started there does not change WaitCount
// here.
WaitCursorCounter gWait;
UVYRClasses2::TMemFileBuffer* gMemFiles = nullptr;   // owned by the free list

// The user's data root ($XDG_DATA_HOME or ~/.local/share): the Linux place of the roaming and the
// all-users application-data folders. The program folder is never used: it is not writable.
QString dataRoot()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is ignored like an empty one, since its meaning would change with the
    // current directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
    QDir().mkpath(base);
    return NormalDir(QDir::cleanPath(base));
}

const QStringList& params()
{
    if (!gParams) {
        QStringList list;
        if (QCoreApplication::instance()) {
            list = QCoreApplication::arguments();
            // The first argument is the program itself, which is no parameter.
            if (!list.isEmpty()) list.removeFirst();
        }
        gParams = list;
    }
    return *gParams;
}

// The order here is the order of search: the bare name, then "-", then "/".
const QString kPrefixes[] = {QString(), QStringLiteral("-"), QStringLiteral("/")};

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The first parameter that matches one of the six forms, tried form by form over the whole list.
std::optional<QString> matchParam(const QString& name)
{
    if (name.isEmpty()) return std::nullopt;
    const QStringList& list = params();
    // With /log=a and LOG=b in the list, "log" finds LOG=b although it stands second, because the
    // empty prefix is tried over the whole list before "/".
    for (const QString& prefix : kPrefixes) {
        for (const QString& item : list) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            if (eq < 0) continue;
            const QString key = item.left(eq);
            if (key.startsWith(prefix) && sameName(key.mid(prefix.size()), name)) return item;
        }
    }
    for (const QString& prefix : kPrefixes)
        for (const QString& item : list)
            if (item.startsWith(prefix) && sameName(item.mid(prefix.size()), name)) return item;
    return std::nullopt;
}

std::optional<quint64> wholeNumber(const QString& part)
{
    if (part.isEmpty()) return std::nullopt;
    // Digits are checked one by one because toULongLong would also take a sign or surrounding
    // blanks. A number too large for 64 bits passes here and is refused through ok.
    for (QChar c : part)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    bool ok = false;
    const quint64 v = part.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

std::optional<std::array<quint64, 4>> versionParts(const QString& text)
{
    if (!text.startsWith(QLatin1String("V_"))) return std::nullopt;
    const QStringList parts = text.mid(2).split(QLatin1Char('.'));
    // Parts that are not given stay 0, so V_1.2 equals V_1.2.0.0. Parts after the fourth are not
    // read. An empty part refuses the whole text, as in V_1..2.
    std::array<quint64, 4> out{};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        const auto v = wholeNumber(parts[i]);
        if (!v) return std::nullopt;
        out[static_cast<size_t>(i)] = *v;
    }
    return out;
}

} // namespace

QString GetApplicationDir()
{
    if (gApplicationDir.isEmpty()) gApplicationDir = NormalDir(Folders::programDir());
    return gApplicationDir;
}

QString GetUserAppDataDir()
{
    if (gUserAppDataDir.isEmpty()) gUserAppDataDir = dataRoot();
    return gUserAppDataDir;
}

QString GetLocalAppDataDir()
{
    if (gLocalAppDataDir.isEmpty()) gLocalAppDataDir = dataRoot();
    return gLocalAppDataDir;
}

QString NormalDir(const QString& folder) { return folder_names::normalDir(folder); }
QString ShortToLongFileName(const QString& path) { return folder_names::longFileName(path); }
QString ShortToLongPath(const QString& path) { return folder_names::longPath(path); }

QStringList AppParamList() { return params(); }

bool IsAppParam(const QString& name) { return matchParam(name).has_value(); }

QString AppParamValue(const QString& name)
{
    const auto item = matchParam(name);
    if (!item) return {};
    // A further "=" belongs to the value: -out=a=b gives "a=b".
    const qsizetype eq = item->indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : item->mid(eq + 1);
}

// Once set, even to an empty list, the command line is not read until ReleaseAtExit has dropped
// the list.
void SetAppParamList(const QStringList& list) { gParams = list; }

int AppMessageBox(const QString& text, const QString& caption, int flags)
{
    return UCorvo2LIBUtils::AppMessageBox(text, caption, flags);
}

void StartWait() { gWait.start(); }
void StopWait() { gWait.stop(); }
int WaitCount() { return gWait.count(); }

bool OpenWWW(const QString& address, const QString& /*parameters*/) { return LaunchUnderWait(gWait, address); }

// Prepares a text for one part of a mailto address: "a b", CR LF, "c" becomes a%20b%0Ac.
QString TextToMailText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) out += QStringLiteral("%0A");
        else if (c == QLatin1Char('\r')) continue;
        else if (c == QLatin1Char(' ')) out += QStringLiteral("%20");
        else out += c;
    }
    return out;
}

QString MailToAddress(const QString& address, const QString& subject, const QString& body,
                      const QString& attachment)
{
    QString url = QStringLiteral("mailto:") + address;
    bool more = false;
    // The first part that is present gets "?" and later ones "&", so without a subject the body "x
    // y" gives ?body=x%20y.
    auto add = [&](const QString& part) {
        url += more ? QLatin1Char('&') : QLatin1Char('?');
        url += part;
        more = true;
    };
    if (!subject.isEmpty()) add(QStringLiteral("subject=") + TextToMailText(subject));
    if (!body.isEmpty()) add(QStringLiteral("body=") + TextToMailText(body));
    if (!attachment.isEmpty()) add(QStringLiteral("Attach=") + attachment);
    return url;
}

bool OpenMail(const QString& address, const QString& subject, const QString& body, const QString& attachment)
{
    // The start and the stop below must stay paired, or the count of this set never returns to its
    // former value.
    StartWait();
    const bool ok = LaunchSafely(MailToAddress(address, subject, body, attachment));
    StopWait();
    return ok;
}

QString SendMailErrorText(int code)
{
    // Code 7 has no case and gets the default text, as does the 0 that SendMailDef passes.
    switch (code) {
    case 1: return {};
    case 2: return QStringLiteral("One or more unspecified errors occurred.");
    case 3: return QStringLiteral("There was no default logon, and the user failed to log on successfully when the logon dialog box was displayed.");
    case 4: return QStringLiteral("Za mało miejsca na dysku na zapisanie załacznika");
    case 5: return QStringLiteral("There was insufficient memory to proceed.");
    case 6: return QStringLiteral("Dostęp zabroniony.");
    case 8: return QStringLiteral("The user had too many sessions open simultaneously.");
    case 9: return QStringLiteral("There were too many file attachments in the message.");
    case 10: return QStringLiteral("There were too many recipients of the message.");
    case 11: return QStringLiteral("An attachment could not be located at the specified path. Either the drive letter was invalid, the path was not found on that drive, or the file was not found in that path.");
    case 12: return QStringLiteral("The specified attachment could not be opened.");
    case 13: return QStringLiteral("An attachment could not be written to a temporary file. Check directory permissions.");
    case 14: return QStringLiteral("The recipient could not be resolved to any address. The recipient might not exist or might be unknown.");
    case 15: return QStringLiteral("The recipient type in the message was invalid.");
    case 16: return QStringLiteral("A matching message could not be found.");
    case 17: return QStringLiteral("An invalid message identifier.");
    case 18: return QStringLiteral("The text in the message was too large.");
    case 19: return QStringLiteral("An invalid session handle.");
    case 20: return QStringLiteral("Type not supported.");
    case 21: return QStringLiteral("The recipient requested has not been or could not be resolved to a unique address list entry.");
    case 22: return QStringLiteral("Message in use.");
    case 23: return QStringLiteral("Błąd sieciowy");
    case 24: return QStringLiteral("The value of the EditFields parameter was outside the range of 0 through 4.");
    case 25: return QStringLiteral("One or more of the recipients in the address list was not valid.");
    case 26: return QStringLiteral("The operation was not supported by the underlying messaging system.");
    default: return QStringLiteral("Nieznany błąd.");
    }
}

QString NoMailProgramText()
{
    return QStringLiteral("Nie znaleziono programu pocztowego, który mógłby wysłać wiadomość. Zainstaluj program "
                          "pocztowy albo ustaw go w systemie jako domyślny dla adresów poczty (mailto) i spróbuj "
                          "ponownie.");
}

void SendMailDef(const QString& recipient, const QString& /*recipientName*/, const QString& subject,
                 const QString& body, const QString& attachments, bool /*dialog*/, QWidget* /*owner*/)
{
    // The desktop's mail client always shows its compose window; the attachments go as one
    // comma-separated list.
    const QString list = QStringList(attachments.split(QLatin1Char(','), Qt::SkipEmptyParts)).join(QLatin1Char(','));
    // The texts are handed over whole: every character that would end or split a part of the address
    // ("&", "#", "%", line breaks) is percent-encoded, not only blanks and line feeds.
    QString address = QStringLiteral("mailto:") + recipient;
    QChar joiner = QLatin1Char('?');
    for (const auto& [name, value] : {std::pair{QStringLiteral("subject"), subject},
                                      std::pair{QStringLiteral("body"), body},
                                      std::pair{QStringLiteral("Attach"), list}}) {
        // An empty part is passed over before joiner changes, so the first part written still gets
        // "?".
        if (value.isEmpty()) continue;
        // Percent-encoding yields plain ASCII, so fromLatin1 loses nothing. "a&b" becomes a%26b
        // and the commas of the attachment list become %2C, while "/" is left as it is.
        address += joiner + name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value, "/"));
        joiner = QLatin1Char('&');
    }
    // LaunchChecked is used rather than LaunchSafely because the message below depends on why the
    // launch failed.
    const LaunchResult result = LaunchChecked(address);
    if (result == LaunchResult::Opened) return;
    // A desktop without a mail program is a cause the person can mend; anything else is unknown.
    const QString text = result == LaunchResult::NoProgram ? NoMailProgramText() : SendMailErrorText(0);
    if (!text.isEmpty()) Prompter::instance().messageBox(text, QStringLiteral("Drukowanie"), mb::ICONERROR);
}

QString ExtractUrlAddress(const QString& url)
{
    // The cut falls at whichever mark comes first: p#a?b and p?b#a both give p.
    qsizetype cut = url.size();
    for (QChar c : {QLatin1Char('#'), QLatin1Char('?')}) {
        const qsizetype at = url.indexOf(c);
        if (at >= 0 && at < cut) cut = at;
    }
    return url.left(cut);
}

QString ExtractURLBookmark(const QString& url)
{
    const qsizetype hash = url.indexOf(QLatin1Char('#'));
    if (hash < 0) return {};
    const qsizetype query = url.indexOf(QLatin1Char('?'));
    // A "#" after a "?" is not taken as a bookmark, so p?b#a gives "".
    if (query >= 0 && query < hash) return {};
    const qsizetype end = url.indexOf(QLatin1Char('?'), hash + 1);
    // For p#a?b hash is 1 and end is 3, so mid(2, 1) gives "a". Without a later "?" the length -1
    // takes the rest.
    return url.mid(hash + 1, end < 0 ? -1 : end - hash - 1);
}

int CompareVersion(const QString& left, const QString& right)
{
    const auto l = versionParts(left);
    const auto r = versionParts(right);
    if (!l || !r) return -2;
    // std::array compares from the first element on, and the parts are numbers, so V_1.10 is above
    // V_1.9.
    if (*l < *r) return -1;
    if (*l > *r) return 1;
    return 0;
}

QString GenerateID()
{
    Dl_info info{};
    quintptr module = 0;
    // Takes the load address of the module that holds this function; the part stays 0 when the
    // lookup fails.
    if (dladdr(reinterpret_cast<const void*>(&GenerateID), &info) != 0) module = reinterpret_cast<quintptr>(info.dli_fbase);
    const double now = DelphiTime::fromDateTime(Clock::instance().now());
    const QString id = QStringLiteral("%1-%2-%3")
                           .arg(module)
                           .arg(QString::asprintf("%10.10f", now))
                           .arg(gIdCounter);
    // The counter keeps two identifiers apart when both are made at the same clock reading.
    ++gIdCounter;
    return id;
}

QString StrPas2(const char* p)
{
    // strlen has no defined result for a null pointer, so this test must come first.
    if (!p) return {};
    return CodePage1250::toUnicode(p, static_cast<qsizetype>(std::strlen(p)));
}

QString GetKey(const QString& line)
{
    // The first "=" splits, here and in GetValue: "a=b=c" gives key "a" and value "b=c". A line
    // without one is all key and has an empty value.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString GetValue(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Follows the default QLocale, so the result can depend on the language settings.
QString AnsiUpperCase(const QString& text) { return QLocale().toUpper(text); }

QPoint ExposedPosition(const QRect& frame, const QRect& workArea)
{
    int left = frame.left();
    int top = frame.top();
    // Computed from the width because QRect::right() is one less than left + width.
    const int rightEdge = workArea.left() + workArea.width();
    const int bottomEdge = workArea.top() + workArea.height();
    // On a work area of 1000 x 800 at 0, 0, a frame of 400 x 300 at 900, 700 has its middle at
    // 1100, 850, so it moves to 800, 650.
    if (left + frame.width() / 2 > rightEdge) left = rightEdge - frame.width() / 2;
    if (top + frame.height() / 2 > bottomEdge) top = bottomEdge - frame.height() / 2;
    // These two tests come last and therefore win: a frame 3000 wide on that area gets left = -500
    // above and 0 here.
    if (left < workArea.left()) left = workArea.left();
    if (top < workArea.top()) top = workArea.top();
    return {left, top};
}

namespace {
UVYRClasses2::TMemFileBuffer& memFiles()
{
    // The free list owns the store and gMemFiles only points to it. Just the AddFile functions
    // come through here, so looking up or removing a file never creates the store.
    if (!gMemFiles) gMemFiles = AddToFreeList(std::make_unique<UVYRClasses2::TMemFileBuffer>());
    return *gMemFiles;
}
} // namespace

void AddFile(const QString& name, QIODevice* stream) { memFiles().Add(name, stream); }

void AddFile(const QString& name, const QByteArray& content) { memFiles().Add(name, content); }

void RemoveFile(const QString& name)
{
    if (gMemFiles) gMemFiles->DeleteFile(name);
}

QBuffer* GetFile(const QString& name)
{
    QBuffer* stream = gMemFiles ? gMemFiles->FileByName(name) : nullptr;
    // The caller gets the stored buffer itself, so another GetFile for the same name also rewinds
    // it for a reader still using it.
    if (stream) stream->seek(0);
    return stream;
}

QString ApplicationTitle()
{
    // A QGuiApplication's display name, read as its property so that code without windows links no Qt Gui.
    const QCoreApplication* app = QCoreApplication::instance();
    // A plain QCoreApplication lacks this property, which then reads as an empty text and leads to
    // the application name.
    const QString title = app ? app->property("applicationDisplayName").toString() : QString();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

void AddToFreeList(std::shared_ptr<void> object)
{
    if (object) gFreeList.push_back(std::move(object));
}

void ReleaseAtExit()
{
    gParams.reset();
    gMemFiles = nullptr;   // freed with the list; later removals find no store
    // Released in the order of registration.
    for (auto& object : gFreeList) object.reset();
    // The entries are already empty here. Resetting them one by one fixes the order, which clear()
    // alone does not promise.
    gFreeList.clear();
    gApplicationDir.clear();
    gUserAppDataDir.clear();
    gLocalAppDataDir.clear();
}

namespace {
// Defined after the variables that ReleaseAtExit uses and so destroyed before them, since statics
// of one source file go in reverse order of construction. The list and the strings are thus still
// alive when the destructor runs.
struct ReleaseAtProcessEnd {
    ~ReleaseAtProcessEnd() { ReleaseAtExit(); }
} gReleaseAtProcessEnd;
} // namespace

} // namespace UVYRUtils2
