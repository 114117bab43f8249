#include "sending/queue/AcceptedStatus.h"

#include <QStringList>

namespace acceptedstatus {

namespace {
const QString kNoticeStart = QStringLiteral("Sprzeczna odpowiedź serwera e-Deklaracje: ");
}

bool Contradicts(int keptStatus, const QString& keptText, int status, const QString& text)
{
    return status != keptStatus || text != keptText;
}

QString ContradictionText(const QString& refId, int keptStatus, const QString& keptText, int status,
                          const QString& text)
{
    // Server texts may hold line breaks; the notice stays one line so that it can be found again among
    // an engine's error lines.
    return kNoticeStart +
           QStringLiteral("dokument %1 został już przyjęty (status %2: \"%3\"), a teraz serwer podał status %4 "
                          "(\"%5\"). Zachowano status %2 i Urzędowe Potwierdzenie Odbioru (UPO) tego dokumentu; "
                          "nowej odpowiedzi nie zapisano.")
               .arg(refId.simplified(), QString::number(keptStatus), keptText.simplified(), QString::number(status),
                    text.simplified());
}

QString ContradictionIn(const QString& errors)
{
    for (const QString& line : errors.split(QLatin1Char('\n')))
        if (line.startsWith(kNoticeStart)) return line;
    return {};
}

} // namespace acceptedstatus
