#include "app/history/HistoryRow.h"

#include "lib/ini/UVYRINIFiles2.h"
#include "platform/CommaText.h"
#include "platform/DelphiTime.h"
#include "sending/queue/AcceptedStatus.h"

namespace {

QString valueOf(const QStringList& items, const QString& name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString& it : items)
        if (it.startsWith(prefix, Qt::CaseInsensitive)) return it.mid(prefix.size());
    return QString();
}

QString czasText(const QDateTime& t)
{
    if (!t.isValid()) return QString();
    QString s = t.date().toString(QStringLiteral("dd-MM-yy"));
    if (t.time() != QTime(0, 0)) s += QLatin1Char(' ') + t.time().toString(QStringLiteral("hh:mm:ss"));
    return s;
}

QDateTime czasValue(const QString& text)
{
    if (text.trimmed().isEmpty()) return QDateTime();
    if (auto v = StrToDateTimeDMY(text, QLatin1Char('-'), QLatin1Char(':'))) return *v;
    bool ok = false;
    const double serial = text.trimmed().toDouble(&ok);
    if (ok && serial != 0.0) return DelphiTime::toDateTime(serial);
    // Neither a date nor a serial: no time.
    return QDateTime();
}

} // namespace

namespace HistoryText {
QString JoinStrict(const QStringList& items) { return CommaText::join(items, CommaText::Blanks::Keep); }
QStringList SplitStrict(const QString& text) { return CommaText::split(text, CommaText::Blanks::Keep); }
} // namespace HistoryText

bool IsAcceptedRow(const THistoryRow& row) { return row.StatusNo && acceptedstatus::IsAccepted(*row.StatusNo); }

QString DataToString(const THistoryRow& row)
{
    const QStringList items = {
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
    QString text = HistoryText::JoinStrict(items);
    text.remove(QStringLiteral("\r\n"));
    return text;
}

THistoryRow StringToData(const QString& text)
{
    const QStringList items = HistoryText::SplitStrict(text);
    THistoryRow row;
    row.Identyfikator = valueOf(items, QStringLiteral("idRef"));
    row.DataCzas = czasValue(valueOf(items, QStringLiteral("czas")));
    bool ok = false;
    const int status = valueOf(items, QStringLiteral("statusNo")).toInt(&ok);
    row.StatusNo = ok ? status : 0;
    row.StatusTx = valueOf(items, QStringLiteral("statusTx"));
    row.TEST = valueOf(items, QStringLiteral("test")) == QLatin1String("1");
    row.XML = valueOf(items, QStringLiteral("XML"));
    const int korekta = valueOf(items, QStringLiteral("CzyKorekta")).toInt(&ok);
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
        states.append(r.TEST && !StatusTest ? QStringLiteral("test")
                                            : (r.StatusNo ? QString::number(*r.StatusNo) : QString()));
        refs.append(r.Identyfikator);
    }
    if (rows.empty()) return {};
    return {HistoryText::JoinStrict(data), CommaText::join(states), CommaText::join(refs)};
}

std::vector<THistoryRow> HistoryFromText(const QString& AData)
{
    std::vector<THistoryRow> rows;
    if (AData.isEmpty()) return rows;
    QStringList pieces;
    for (const QString& p : HistoryText::SplitStrict(AData)) {
        if (p.startsWith(QLatin1String("&#")) && !pieces.isEmpty())
            pieces.last() += p;
        else
            pieces.append(p);
    }
    for (const QString& p : pieces) {
        // A row without a reference number is kept when it records an attempt that got none, and why (a
        // send whose reply was lost: the ministry may hold the document): no status, only its text.
        THistoryRow row = StringToData(p);
        const bool unnumberedAttempt = row.StatusNo.value_or(0) == 0 && !row.StatusTx.trimmed().isEmpty();
        if (!p.startsWith(QLatin1String("idRef=,")) || unnumberedAttempt) rows.push_back(std::move(row));
    }
    return rows;
}

int BatchFiledStatus(const std::vector<THistoryRow>& rows, bool testMode)
{
    for (const THistoryRow& r : rows) {
        if (!testMode && r.TEST) continue;
        const int s = r.StatusNo.value_or(0);
        if (s == 102 || s == 200 || (s >= 300 && s <= 399)) return s;
    }
    return 0;
}
