#include "lib/http/TransferFailure.h"

#include <curl/curl.h>

namespace {

QString timeOutText(const TTransferFacts& f)
{
    if (!f.Connected) return QStringLiteral("Przekroczono czas oczekiwania na połączenie z serwerem %1.").arg(f.UseProxy ? f.ProxyHost : f.Host);
    // libcurl gives one code to its three time limits; which one ended the request follows from how long
    // the request took by libcurl's own measure. The low-speed limit cannot end a request that took less
    // than its time, and the deadline is met within libcurl's step when the request took about as long.
    const qint64 deadlineMs = qint64(f.DeadlineSec) * 1000;
    const bool lowSpeedPossible = f.LowSpeedTimeSec > 0 && f.LowSpeedTimeSec < f.DeadlineSec &&
                                  f.TotalTimeMs >= qint64(f.LowSpeedTimeSec) * 1000;
    const bool deadline = f.DeadlineSec > 0 && (!lowSpeedPossible || f.TotalTimeMs + 1000 >= deadlineMs);
    if (deadline) {
        if (!f.StatusLineCame)
            return QStringLiteral("Serwer %1 nie odpowiedział w dozwolonym czasie (%2 s).").arg(f.Host).arg(f.DeadlineSec);
        return QStringLiteral("Serwer %1 nie przesłał całej odpowiedzi w dozwolonym czasie (%2 s).").arg(f.Host).arg(f.DeadlineSec);
    }
    if (!f.StatusLineCame) return QStringLiteral("Przekroczono czas oczekiwania na odpowiedź serwera %1.").arg(f.Host);
    return QStringLiteral("Serwer %1 przestał przesyłać odpowiedź (przekroczono czas oczekiwania na dane).").arg(f.Host);
}

QString clientCertificateText(const TTransferFacts& f)
{
    return QStringLiteral("Serwer %1 wymaga certyfikatu klienta, którego program nie wysyła (%2).").arg(f.Host, f.Detail);
}

QString damagedReplyText(const TTransferFacts& f)
{
    return QStringLiteral("Serwer %1 przesłał uszkodzoną odpowiedź (%2).").arg(f.Host, f.Detail);
}

// The server refused the client in its handshake for want of a certificate: it asked for one and,
// instead of any reply, sent the alert that refuses the client. A request for a certificate alone
// proves nothing: a server may ask for one as an option and serve the request without it.
bool refusedForClientCertificate(const TTransferFacts& f)
{
    return f.ClientCertificateAsked && f.ClientRefusedByAlert && !f.StatusLineCame;
}

QString messageOf(const TTransferFacts& f)
{
    if (f.HeadersCut)
        return QStringLiteral("Serwer %1 przerwał przesyłanie danych: odebrano niepełne nagłówki odpowiedzi.").arg(f.Host);
    switch (f.CurlCode) {
    case CURLE_ABORTED_BY_CALLBACK: return QStringLiteral("Połączenie przerwano.");
    case CURLE_OPERATION_TIMEDOUT: return timeOutText(f);
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("Nie można odnaleźć serwera %1.").arg(f.Host);
    case CURLE_COULDNT_RESOLVE_PROXY: return QStringLiteral("Nie można odnaleźć serwera proxy %1.").arg(f.ProxyHost);
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Nie można połączyć się z serwerem %1 (%2).").arg(f.UseProxy ? f.ProxyHost : f.Host, f.Detail);
    case CURLE_UNSUPPORTED_PROTOCOL:
        // A redirection answers with its status line; a reply without one (HTTP/0.9, a status that is no
        // number) is a damaged reply.
        if (!f.StatusLineCame) return damagedReplyText(f);
        return QStringLiteral("Odrzucono przekierowanie na adres bez szyfrowania lub nieobsługiwany (%1).").arg(f.Detail);
    case CURLE_TOO_MANY_REDIRECTS: return QStringLiteral("Zbyt wiele przekierowań (%1).").arg(f.Host);
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("Serwer %1 przerwał przesyłanie danych: odebrano niepełną odpowiedź.").arg(f.Host);
    case CURLE_GOT_NOTHING: return QStringLiteral("Serwer %1 zamknął połączenie bez odpowiedzi.").arg(f.Host);
    case CURLE_FILESIZE_EXCEEDED:
        return QStringLiteral("Odpowiedź serwera %1 jest większa niż dozwolone %2 bajtów.").arg(f.Host).arg(f.MaxReplyBytes);
    case CURLE_WRITE_ERROR:
        if (f.TooLarge)
            return QStringLiteral("Odpowiedź serwera %1 jest większa niż dozwolone %2 bajtów.").arg(f.Host).arg(f.MaxReplyBytes);
        if (f.WriteFailed) return QStringLiteral("Nie można zapisać pobieranych danych.");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        if (refusedForClientCertificate(f)) return clientCertificateText(f);
        return QStringLiteral("Nie można nawiązać bezpiecznego połączenia z serwerem %1 (%2).").arg(f.Host, f.Detail);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (refusedForClientCertificate(f)) return clientCertificateText(f);
        // Broken chunks and the like come while the reply is read; before its status line the
        // connection itself broke.
        if (f.StatusLineCame) return damagedReplyText(f);
        return QStringLiteral("Połączenie z serwerem %1 zostało przerwane (%2).").arg(f.Host, f.Detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return damagedReplyText(f);
    default: break;
    }
    return QStringLiteral("Błąd połączenia z serwerem %1 (%2).").arg(f.Host, f.Detail);
}

} // namespace

TTransferFailure DescribeTransferFailure(const TTransferFacts& facts)
{
    TTransferFailure failure;
    failure.Message = messageOf(facts);
    // A request never left when nothing of it went out and no answer came; or when the server refused
    // the client in its handshake, whose service then never saw the request, even where TLS 1.3 let the
    // request be written before the refusal.
    failure.RequestMayHaveArrived = !refusedForClientCertificate(facts) &&
                                    (facts.RequestStarted || facts.BytesUploaded > 0 || facts.StatusLineCame);
    return failure;
}

QString HttpStatusText(int code, const QByteArray& statusLine)
{
    const QString line = QString::fromLatin1(statusLine);
    if (code >= 300 && code <= 399) return QStringLiteral("Odrzucono przekierowanie na inny adres (%1)").arg(line);
    return line;
}
