/*
 * Turns history rows into comma text and back, and answers from the rows whether a batch send
 * should skip a document. The text is nested: DataToString joins one row's name=value items and
 * HistoryToTexts joins the rows, while HistoryFromText undoes the outer layer and StringToData the
 * inner one. MozeZlozony marks a row whose send may have filed the document without a known
 * status, and it affects how a status is read, which rows are kept and what a batch skips.
 */
#include "app/history/HistoryRow.h"

#include "lib/ini/UVYRINIFiles2.h"
#include "platform/CommaText.h"
#include "platform/DelphiTime.h"
#include "sending/queue/AcceptedStatus.h"
#include "sending/queue/UWendraIntf.h"

namespace {

QString valueOf(const QStringList& items, const QString& name)
{
    // With the equals sign in the prefix, a longer name that merely begins the same does not
    // match. The first match wins, and a missing item looks the same as an empty value.
    const QString prefix = name + QLatin1Char('=');
    for (const QString& it : items)
        if (it.startsWith(prefix, Qt::CaseInsensitive)) return it.mid(prefix.size());
    return QString();
}

QString czasText(const QDateTime& t)
{
    if (!t.isValid()) return QString();
    QString s = t.date().toString(QStringLiteral("dd-MM-yy"));
    // Midnight is left out: 5 March 2024 at 00:00:00 gives "05-03-24", at 14:07:09 "05-03-24
    // 14:07:09". Fractions of a second are lost.
    if (t.time() != QTime(0, 0)) s += QLatin1Char(' ') + t.time().toString(QStringLiteral("hh:mm:ss"));
    return s;
}

QDateTime czasValue(const QString& text)
{
    if (text.trimmed().isEmpty()) return QDateTime();
    if (auto v = StrToDateTimeDMY(text, QLatin1Char('-'), QLatin1Char(':'))) return *v;
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    // A Delphi serial counts days from 30 December 1899, so 45356.5 is noon on 5 March 2024. Zero
    // is taken as no time.
    if (ok && serial != 0.0) return DelphiTime::toDateTime(serial);
    // Neither a date nor a serial: no time.
    return QDateTime();
}

} // namespace

namespace HistoryText {
// Joining and splitting must use the same blanks mode, or spaces inside status texts and XML would
// not survive the round trip.
QString JoinStrict(const QStringList& items) { return CommaText::join(items, CommaText::Blanks::Keep); }
QStringList SplitStrict(const QString& text) { return CommaText::split(text, CommaText::Blanks::Keep); }
} // namespace HistoryText

bool IsAcceptedRow(const THistoryRow& row) { return row.StatusNo && acceptedstatus::IsAccepted(*row.StatusNo); }

QString DataToString(const THistoryRow& row)
{
    QStringList items = {
        QStringLiteral("idRef=") + row.Identyfikator,
        QStringLiteral("czas=") + czasText(row.DataCzas),
        QStringLiteral("statusNo=") + (row.StatusNo ? QString::number(*row.StatusNo) : QString()),
        QStringLiteral("statusTx=") + row.StatusTx,
        QStringLiteral("test=") + (row.TEST ? QStringLiteral("1") : QStringLiteral("0")),
        QStringLiteral("XML=") + row.XML,
        QStringLiteral("CzyKorekta=") + QString::number(row.CzyKorekta.value_or(0)),
        QStringLiteral("Uzasadnienie=") + row.Uzasadnienie,
        QStringLiteral("UPO=") + row.UPO,
    };
    if (row.MozeZlozony) items << QStringLiteral("mozeZlozony=1");
    QString text = HistoryText::JoinStrict(items);
    // Only whole CR LF pairs are removed, from every field. A lone CR or LF stays, and saveHistory
    // then stores the text compressed.
    text.remove(QStringLiteral("\r\n"));
    return text;
}

THistoryRow StringToData(const QString& text)
{
    const QStringList items = HistoryText::SplitStrict(text);
    THistoryRow row;
    row.Identyfikator = valueOf(items, QStringLiteral("idRef"));
    row.DataCzas = czasValue(valueOf(items, QStringLiteral("czas")));
    const QString statusText = valueOf(items, QStringLiteral("statusNo"));
    row.StatusTx = valueOf(items, QStringLiteral("statusTx"));
    // A row without the explicit mark also qualifies when it has neither reference nor status and
    // its status text says so. A written status of 0 rules this second way out.
    row.MozeZlozony = valueOf(items, QStringLiteral("mozeZlozony")) == QLatin1String("1") ||
                      (row.Identyfikator.isEmpty() && statusText.trimmed().isEmpty() &&
                       TError::SaysMayHaveArrived(row.StatusTx));
    bool ok = false;
    const int status = statusText.toInt(&ok);
    // A possibly filed row has no status: read back, it shows as it did when it was made.
    if (ok) row.StatusNo = status;
    else if (!row.MozeZlozony) row.StatusNo = 0;
    row.TEST = valueOf(items, QStringLiteral("test")) == QLatin1String("1");
    row.XML = valueOf(items, QStringLiteral("XML"));
    const int korekta = valueOf(items, QStringLiteral("CzyKorekta")).toInt(&ok);
    // -1 stands for a missing or unreadable value, as distinct from the 0 DataToString writes for
    // an unset one.
    row.CzyKorekta = ok ? korekta : -1;
    row.Uzasadnienie = valueOf(items, QStringLiteral("Uzasadnienie"));
    row.UPO = valueOf(items, QStringLiteral("UPO"));
    return row;
}

THistoryTexts HistoryToTexts(const std::vector<THistoryRow>& rows, bool StatusTest)
{
    QStringList data, states, refs;
    for (const THistoryRow& r : rows) {
        data.append(DataToString(r));
        // Each row adds one entry to every list, so equal positions mean the same row. The test
        // check comes first: outside test mode a test row's number must not appear as a real
        // status.
        if (r.TEST && !StatusTest) states.append(QStringLiteral("test"));
        else if (r.StatusNo) states.append(QString::number(*r.StatusNo));
        else if (r.MozeZlozony && !r.TEST) states.append(QLatin1String(kPossiblyFiledState));
        else states.append(QString());
        refs.append(r.Identyfikator);
    }
    // Empty data is what HistoryFromText reads back as no rows.
    if (rows.empty()) return {};
    return {HistoryText::JoinStrict(data), CommaText::join(states), CommaText::join(refs)};
}

std::vector<THistoryRow> HistoryFromText(const QString& AData)
{
    std::vector<THistoryRow> rows;
    if (AData.isEmpty()) return rows;
    QStringList pieces;
    for (const QString& p : HistoryText::SplitStrict(AData)) {
        // A piece starting with "&#" is taken as the continuation of the row before it and is
        // glued on without a separator; as the first piece it stands alone.
        if (p.startsWith(QLatin1String("&#")) && !pieces.isEmpty())
            pieces.last() += p;
        else
            pieces.append(p);
    }
    for (const QString& p : pieces) {
        // A row without a reference number is kept when the send it records may have filed the document.
        THistoryRow row = StringToData(p);
        // The raw text is examined here: "idRef=," at the start means an empty reference number.
        if (!p.startsWith(QLatin1String("idRef=,")) || row.MozeZlozony) rows.push_back(std::move(row));
    }
    return rows;
}

// The last row that is not a test decides alone, so a later real attempt without the mark hides an
// earlier doubtful one. The result points into rows and is valid only while that vector is
// unchanged.
const THistoryRow* PossiblyFiledAttempt(const std::vector<THistoryRow>& rows)
{
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        if (!it->TEST) return it->MozeZlozony ? &*it : nullptr;
    return nullptr;
}

int BatchFiledStatus(const std::vector<THistoryRow>& rows, bool testMode)
{
    for (const THistoryRow& r : rows) {
        if (!testMode && r.TEST) continue;
        const int s = r.StatusNo.value_or(0);
        // The first filed status in row order is returned: 401 followed by 301 gives 301.
        if (s == 102 || s == 200 || (s >= 300 && s <= 399)) return s;
    }
    // Asked only when no row has a filed status, and test rows do not count here even in test
    // mode. 0 means no reason to skip.
    return PossiblyFiledAttempt(rows) ? kPossiblyFiledStatus : 0;
}

QString BatchSkipLine(int status, const QString& caption)
{
    // This value is the program's own marker, so it is explained in words, while 200, for
    // instance, is printed as "(status:200)".
    if (status == kPossiblyFiledStatus)
        return QStringLiteral("Pominięcie wcześniej wysłanego (odpowiedź ministerstwa nie dotarła, dokument mógł zostać "
                              "złożony; sprawdź to przed ponownym wysłaniem) formularza: ") +
               caption + QStringLiteral(".");
    return QStringLiteral("Pominięcie wcześniej wysłanego (status:") + QString::number(status) +
           QStringLiteral(") formularza: ") + caption + QStringLiteral(".");
}
