/*
 * Sends tax documents to one of two web services, asks for their status later, and packs
 * attachment files into a ZIP archive in memory. A send method asks RouteFor for the service and
 * operation, encodes the data and passes it to request, which finds the address, posts the message
 * and has ParseReply judge the answer. The outcome stays in the object: FStatus, FStatusOpis and
 * NrRef, or an error in FPending that LastError hands over. A status query needs the NrRef of an
 * earlier send and the same SignatureType, or it would go to the other service. The ZIP functions
 * share nothing with the sending.
 */
#include "sending/gateway/UEDeklaracjeComponents.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <memory>

#include "lib/http/TransferFailure.h"
#include "lib/http/UCorvo2LIBInternetSettings.h"
#include "platform/CharacterReferences.h"
#include "platform/Error.h"
#include "platform/Registry.h"

// ---------------------------------------------------------------------------------------------
// Endpoints

const QString TServiceEndpoints::RegistryKey = QStringLiteral("Software\\VYRTAL\\Tobrin\\Uslugi");

// Each value is looked for under the current user first, then under the machine, so a user's
// setting overrides the common one. Only the gateway addresses have a built-in default. The
// document service's addresses and namespace stay empty until configured, and
// DocumentsNotConfigured turns that into a message.
TServiceEndpoints TServiceEndpoints::Read()
{
    const Registry user(RegistryRoot::CurrentUser), machine(RegistryRoot::LocalMachine);
    auto value = [&](const char* name, const QString& dflt) {
        const QString n = QString::fromLatin1(name);
        if (auto v = user.readString(RegistryKey, n)) return *v;
        if (auto v = machine.readString(RegistryKey, n)) return *v;
        return dflt;
    };
    TServiceEndpoints e;
    e.Gateway = value("Bramka", QStringLiteral("https://bramka.e-deklaracje.mf.gov.pl/uslugi/dokumenty"));
    e.GatewayTest = value("BramkaTest", QStringLiteral("https://test-bramka.edeklaracje.gov.pl/uslugi/dokumenty"));
    e.Documents = value("Dokumenty", QString());
    e.DocumentsTest = value("DokumentyTest", QString());
    e.DocumentsNamespace = value("DokumentyNamespace", QString());
    return e;
}

// Empty when the service can be used. Only the address of the chosen environment is checked, while
// the namespace serves both. With test true and nothing configured, the message names
// "DokumentyTest" i "DokumentyNamespace"; with only the namespace missing, it takes the singular
// form and names that one.
QString TServiceEndpoints::DocumentsNotConfigured(bool test) const
{
    QStringList missing;
    if ((test ? DocumentsTest : Documents).isEmpty()) missing << (test ? QStringLiteral("\"DokumentyTest\"") : QStringLiteral("\"Dokumenty\""));
    if (DocumentsNamespace.isEmpty()) missing << QStringLiteral("\"DokumentyNamespace\"");
    if (missing.isEmpty()) return {};
    const QString values = missing.size() == 1 ? QStringLiteral("wartość %1").arg(missing.constFirst())
                                               : QStringLiteral("wartości %1").arg(missing.join(QStringLiteral(" i ")));
    return QStringLiteral("Nie skonfigurowano adresu usługi przyjmującej dokumenty. Uzupełnij %1 w kluczu %2.")
        .arg(values, RegistryKey);
}

// ---------------------------------------------------------------------------------------------
// Routing and envelopes

TRoute RouteFor(TCall call, TSignatureType type, bool withAttachment)
{
    // The _UBD types go to the document service and the rest to the gateway. The attachment flag
    // matters only for a certificate send that stays with the gateway. Document service routes
    // carry an empty action, so their SOAPAction header is just "urn:".
    switch (call) {
    case TCall::SendWithCert:
        if (type == stCert_UBD) return {TService::Documents, "WyslijDokumentPytanie", ""};
        if (type == stCertZ_UBD) return {TService::Documents, "WyslijDokumentZbiorczyPytanie", ""};
        if (withAttachment) return {TService::Gateway, "sendDocumentWithAttachment", "sendDocumentWithAttachment"};
        return {TService::Gateway, "sendDocument", "sendDocument"};
    case TCall::SendWithoutCert:
        if (type == stPIT_UBD) return {TService::Documents, "WyslijNiepodpisanyDokument", ""};
        if (type == stPITZ_UBD) return {TService::Documents, "WyslijNiepodpisanyDokumentZbiorczyPytanie", ""};
        return {TService::Gateway, "sendUnsignDocument", "sendUnsignDocument"};
    // All four _UBD types meet here, signed or not, because the receipt has to be asked of the
    // service that took the document.
    case TCall::RefreshStatus:
        if (type == stCert_UBD || type == stPIT_UBD || type == stCertZ_UBD || type == stPITZ_UBD)
            return {TService::Documents, "PobierzUpoPytanie", ""};
        return {TService::Gateway, "requestUPO", "requestUPO#requestUPO"};
    }
    return {TService::Gateway, "sendDocument", "sendDocument"};
}

// Breaks the Base64 text into lines of 76 characters, with CR LF after each full line and none
// after a shorter last one. 60 bytes give 80 characters, written as 76, CR LF and 4, so 82 in all.
// 57 bytes give exactly 76 and the result ends with CR LF. Empty data gives an empty result.
QByteArray EncodeBase64(const QByteArray& data)
{
    const QByteArray plain = data.toBase64();
    QByteArray out;
    out.reserve(plain.size() + plain.size() / 76 * 2 + 2);
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        const QByteArray line = plain.mid(i, 76);
        out += line;
        if (line.size() == 76) out += "\r\n";
    }
    return out;
}

// Pastes its arguments in unchanged, so they must already be fit for XML: the value as Base64 or
// escaped text, the namespace escaped for an attribute.
QByteArray DocumentServiceEnvelope(const QByteArray& operation, const QByteArray& ns, const QByteArray& element,
                                   const QByteArray& value)
{
    return "<?xml version=\"1.0\"?>"
           "<soap:Envelope xmlns:soap=\"" + QByteArray(soapns::Soap12Envelope) + "\" xmlns:ns=\"" + ns + "\">"
           "<soap:Header/><soap:Body><ns:" + operation + "><ns:" + element + ">" + value + "</ns:" + element +
           "></ns:" + operation + "></soap:Body></soap:Envelope>";
}

// The operation names both the element and its "urn:" namespace. The value is inserted as it
// stands, so the caller passes Base64 or escaped text.
QByteArray GatewayEncodedEnvelope(const QByteArray& operation, const QByteArray& value)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + QByteArray(soapns::Soap11Envelope) +
           "\" xmlns:ns1=\"urn:" + operation + "\" xmlns:xsd=\"" + soapns::XMLSchema + "\" xmlns:xsi=\"" +
           soapns::XMLSchemaInstance + "\" xmlns:SOAP-ENC=\"" + soapns::Soap11Encoding +
           "\" SOAP-ENV:encodingStyle=\"" + soapns::Soap11Encoding + "\">"
           "<SOAP-ENV:Body><ns1:" + operation + "><param0 xsi:type=\"xsd:string\">" + value +
           "</param0></ns1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The attachment comes first, in the arguments as in the message. Both are plain byte arrays, so
// swapped arguments would compile and send each under the other's element.
QByteArray GatewayAttachmentEnvelope(const QByteArray& attachmentBase64, const QByteArray& documentBase64)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<soapenv:Envelope xmlns:soapenv=\"" + QByteArray(soapns::Soap11Envelope) + "\" xmlns:xsd=\"" +
           soapns::GatewayXsd + "\"><soapenv:Header/><soapenv:Body><xsd:sendDocumentWithAttachment>"
           "<!--Optional:--><xsd:attachment>" + attachmentBase64 + "</xsd:attachment><xsd:document>" +
           documentBase64 + "</xsd:document></xsd:sendDocumentWithAttachment></soapenv:Body></soapenv:Envelope>";
}

namespace {

// Working byte by byte is correct for UTF-8, because the bytes of a multi-byte character are never
// equal to one of these five ASCII marks. Quotes are escaped too, since the namespace goes into an
// attribute.
QByteArray xmlEscape(const QByteArray& s)
{
    QByteArray r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        case '\'': r += "&apos;"; break;
        default: r += c;
        }
    }
    return r;
}

// The document service writes its descriptions with character references and a few HTML letters
// (a reference is at most ten characters long, "&#X" is hexadecimal too).
QString decodeEntities(const QString& s)
{
    return DecodeCharacterReferences(s, {.longestReference = 10, .upperCaseHexMark = true, .htmlLetters = true});
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TSendDataEDeklaracje

QString TSendDataEDeklaracje::endpoint(TService service, QByteArray* ns, QString* problem) const
{
    // The settings are read anew for each request, so a change takes effect with the next one. For
    // the gateway, ns and problem are left as the caller passed them; request relies on its empty
    // problem to go on.
    const TServiceEndpoints e = TServiceEndpoints::Read();
    if (service == TService::Gateway) return GatewayTest ? e.GatewayTest : e.Gateway;
    const QString url = GatewayTest ? e.DocumentsTest : e.Documents;
    *problem = e.DocumentsNotConfigured(GatewayTest);
    *ns = xmlEscape(e.DocumentsNamespace.toUtf8());
    return url;
}

// One exchange from address to stored outcome. For the gateway the second argument is a finished
// envelope; for the document service it is the bare value, wrapped here because the namespace is
// known only once the endpoint has been read. isSend decides what a failure clears and whether the
// reply is checked against NrRef.
bool TSendDataEDeklaracje::request(const TRoute& route, const QByteArray& envelopeOrValue, bool isSend, bool keepOutput)
{
    // A send that may have reached the service may have filed the document there: its error says so.
    auto fail = [&](IErrorPtr error, bool mayHaveArrived = false) {
        // A send repeated after a 101 already holds the number that reply gave.
        const bool numbered = !NrRef.isEmpty() && !NrRef.startsWith(QLatin1Char('?'));
        FPending = isSend && mayHaveArrived ? TError::MayHaveArrived(error, numbered) : std::move(error);
        if (isSend) {
            // A failed send must not leave the status or number of an earlier one to be taken for
            // its own. A failed status query keeps NrRef, so it can be repeated. The clearing
            // comes after the error is built, which still needs to know whether a number was held.
            FStatus = 0;
            NrRef.clear();
        }
        return false;
    };
    QByteArray ns;
    QString problem;
    const QString url = endpoint(route.Service, &ns, &problem);
    if (!problem.isEmpty()) return fail(TError::Connection(problem));

    QByteArray envelope = envelopeOrValue;
    if (route.Service == TService::Documents) {
        // A status query carries the reference number and the other operations carry the document,
        // each under its own element name.
        const QByteArray element = route.Operation == "PobierzUpoPytanie" ? "NumerReferencyjny" : "Dokument";
        envelope = DocumentServiceEnvelope(route.Operation, ns, element, envelopeOrValue);
    }

    THTTPReply reply;
    try {
        // Creating and setting up the client is inside the try as well, so a failure there also
        // ends as a pending error instead of leaving as an exception.
        auto client = CreateHTTPFromStoredSettings(true);
        client->ConnectTimeoutMs = ConnectTimeoutMs;
        client->LowSpeedTimeSec = LowSpeedTimeSec;
        client->LowSpeedLimit = LowSpeedLimit;
        client->StopFlag = StopFlag;
        // A lower limit of the client stays in force; a higher one is cut to 16 MB, the most that
        // ParseReply accepts.
        client->MaxReplyBytes = std::min(client->MaxReplyBytes, gatewayreply::kMaxReplyBytes);
        const QList<QByteArray> headers = {"SOAPAction: \"urn:" + route.Action + "\"", "Content-Type: text/xml",
                                           "Accept-Charset: utf-8"};
        reply = client->PostData(url, envelope + "\r\n", headers);
    } catch (const HttpTransferError& e) {
        // Only this kind of error can tell whether the request may have reached the service; the
        // handlers below report a plain failure.
        return fail(TError::Connection(e.message()), e.RequestMayHaveArrived());
    } catch (const AppError& e) {
        return fail(TError::Connection(e.message()));
    } catch (const std::exception& e) {
        return fail(TError::Connection(QString::fromLocal8Bit(e.what())));
    }

    // Stored before the reply is judged, so the text is there even when the reply is refused
    // below. An empty body leaves the previous text in place.
    if (keepOutput && !reply.Body.isEmpty()) FOutputData = QString::fromUtf8(reply.Body);
    // A status query passes its number, so a reply about another document is refused. A send
    // passes none, since NrRef may still hold a number from before.
    TReplyResult r = ParseReply(reply.Code, reply.StatusLine, reply.Body, isSend, isSend ? QString() : NrRef);
    // Set even when the reply is refused for another reason, such as a malformed reference number.
    // For a send, fail then puts it back to 0.
    if (r.HasStatus) FStatus = r.Status;
    if (!r.Ok) return fail(r.Error, r.ServerMayHaveTakenIt);
    // Reading the XML has already resolved one level of references; this resolves those the
    // service wrote as text. "&amp;#243;" in the reply arrives here as "&#243;" and becomes "ó".
    FStatusOpis = route.Service == TService::Documents ? decodeEntities(r.StatusOpis) : r.StatusOpis;
    if (isSend && r.HasRefId) NrRef = r.RefId;
    // True means that the reply was understood, not that the document was accepted: a well-formed
    // reply with status 400 also ends here, so the caller must look at FStatus.
    return true;
}

// Expects data that is already signed. An empty attachment means none. The document service gets
// bare Base64, which request wraps; the gateway's envelopes are built here.
bool TSendDataEDeklaracje::SendDataWithCert(const QByteArray& ASignedData, const QByteArray& ASignedAttachment)
{
    const TRoute route = RouteFor(TCall::SendWithCert, SignatureType, !ASignedAttachment.isEmpty());
    QByteArray payload;
    if (route.Service == TService::Documents) payload = EncodeBase64(ASignedData);
    else if (route.Operation == "sendDocumentWithAttachment")
        payload = GatewayAttachmentEnvelope(EncodeBase64(ASignedAttachment), EncodeBase64(ASignedData));
    else payload = GatewayEncodedEnvelope(route.Operation, EncodeBase64(ASignedData));
    const bool ok = request(route, payload, true, false);
    return ok && !FPending;
}

bool TSendDataEDeklaracje::SendDataWithoutCert(const QByteArray& ASignedData)
{
    const TRoute route = RouteFor(TCall::SendWithoutCert, SignatureType);
    const QByteArray value = EncodeBase64(ASignedData);
    return request(route, route.Service == TService::Documents ? value : GatewayEncodedEnvelope(route.Operation, value),
                   true, false);
}

// The reply is kept whole in FOutputData, receipt included. When there is no usable number, the
// call fails before contacting a service and leaves NrRef and FStatus alone.
bool TSendDataEDeklaracje::RefreshStatusAndUPO()
{
    // Only a number the ministry issued is asked about: never none, nor one the program made itself.
    if (NrRef.trimmed().isEmpty() || NrRef.startsWith(QLatin1Char('?'))) {
        FPending = TError::Connection(QStringLiteral("Brak numeru referencyjnego dokumentu: nie można sprawdzić jego statusu."));
        return false;
    }
    const TRoute route = RouteFor(TCall::RefreshStatus, SignatureType);
    // Escaping is needed even for a valid number, because IsValidRefId lets "&" and the apostrophe
    // through.
    const QByteArray value = xmlEscape(NrRef.toUtf8());
    const bool ok = request(route, route.Service == TService::Documents ? value : GatewayEncodedEnvelope(route.Operation, value),
                            false, true);
    return ok && !FPending;
}

// Hands the error over and forgets it, so a second call gives none. A successful request does not
// clear an earlier error, and SendDataWithCert and RefreshStatusAndUPO return false while one is
// pending, so take it between calls.
IErrorPtr TSendDataEDeklaracje::LastError()
{
    IErrorPtr e = std::move(FPending);
    FPending.reset();
    return e;
}

// The result is true in every case; the outcome is in FStatus, NrRef and LastError. The signing
// handler receives the text as UTF-8 bytes.
bool TSendDataEDeklaracje::SendData(const QString& AData)
{
    const QByteArray utf8 = AData.toUtf8();
    if (UseCerificate && OnGetSignedData) {
        QByteArray signedData;
        if (OnGetSignedData(this, utf8, signedData) && !signedData.isEmpty()) SendDataWithCert(signedData, {});
    } else {
        SendDataWithoutCert(utf8);
    }
    return true;
}

// Joins the lines with nothing between them, after dropping leading blanks, control characters and
// no-break spaces: "  <a>" and "  <b>" become "<a><b>". Blanks at the end of a line stay, so words
// split over two lines are kept apart only by those.
bool TSendDataEDeklaracje::SendInputData()
{
    QString joined;
    for (const QString& line : InputData) {
        qsizetype i = 0;
        while (i < line.size() && (line[i].unicode() < 33 || line[i].unicode() == 160)) ++i;
        joined += line.mid(i);
    }
    // The no-break spaces left inside or at the end of lines become ordinary blanks.
    joined.replace(QChar(0xA0), QLatin1Char(' '));
    return SendData(joined);
}

// ---------------------------------------------------------------------------------------------
// ZIP archive of attachment files

QByteArray ZIPEntries(const QList<TZipEntry>& entries)
{
    // The archive is written to a growing memory buffer that libzip treats as its file. The order
    // of the release calls below follows who owns the buffer and each entry's source at that
    // moment.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw AppError(QStringLiteral("Nie można utworzyć archiwum ZIP."));
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the buffer with the caller; after a successful one it belongs to
        // the archive.
        zip_source_free(buffer);
        throw AppError(QStringLiteral("Nie można utworzyć archiwum ZIP."));
    }
    // Takes a second reference, because zip_close gives up the archive's own and the finished
    // bytes are read from the buffer afterwards.
    zip_source_keep(buffer);
    // Drops the archive with its reference, then ours, and always throws, so nothing after a call
    // to it runs.
    auto abandon = [&](const QString& message) {
        zip_discard(archive);
        zip_source_free(buffer);
        throw AppError(message);
    };
    for (const TZipEntry& entry : entries) {
        const QString name = QString::fromUtf8(entry.Name);
        // libzip takes no buffer of an empty file (it would never be freed): an empty entry gets none.
        void* copy = nullptr;
        if (!entry.Data.isEmpty()) {
            copy = malloc(static_cast<size_t>(entry.Data.size()));
            if (!copy) abandon(QStringLiteral("Brak pamięci na archiwum ZIP."));
            memcpy(copy, entry.Data.constData(), static_cast<size_t>(entry.Data.size()));
        }
        // The last argument hands the copy to the source, which releases it with free; hence
        // malloc above. If no source is made, the copy is still ours to free.
        zip_source_t* src = zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(entry.Data.size()), 1);
        if (!src) {
            free(copy);
            abandon(QStringLiteral("Nie można dodać pliku %1 do archiwum ZIP.").arg(name));
        }
        // On success the archive owns the source, on failure it stays ours. Without an overwrite
        // flag, a name already in the archive makes this fail.
        const zip_int64_t index = zip_file_add(archive, entry.Name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            abandon(QStringLiteral("Nie można dodać pliku %1 do archiwum ZIP: %2")
                        .arg(name, QString::fromLocal8Bit(zip_strerror(archive))));
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 2);
    }
    if (zip_close(archive) != 0) {
        // The text belongs to the archive, so it is copied before the discard. A failed zip_close
        // leaves the archive open, and it must be discarded here.
        const QString message = QString::fromLocal8Bit(zip_strerror(archive));
        zip_discard(archive);
        zip_source_free(buffer);
        throw AppError(QStringLiteral("Nie można utworzyć archiwum ZIP: %1").arg(message));
    }
    QByteArray out;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(static_cast<qsizetype>(st.size));
        const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
        // A short read is treated as no archive at all: the emptied result leads to the exception
        // below.
        if (n != static_cast<zip_int64_t>(st.size)) out.clear();
    }
    zip_source_free(buffer);
    if (out.isEmpty()) throw AppError(QStringLiteral("Nie można utworzyć archiwum ZIP."));
    return out;
}

// Entries keep the order of the list and only the file name of each path, so two files of the same
// name from different folders collide and the call throws. Each file is held in memory whole. An
// empty list gives empty bytes.
QByteArray ZIPFiles(const QStringList& files)
{
    if (files.isEmpty()) return {};
    QList<TZipEntry> entries;
    for (const QString& path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Nie można otworzyć pliku \"%1\": %2").arg(path, f.errorString()));
        QByteArray data = f.readAll();
        // readAll returns what it has read even when it stops early; only the error state tells a
        // partial file from a whole one.
        if (f.error() != QFile::NoError)
            throw AppError(QStringLiteral("Nie można odczytać pliku \"%1\": %2").arg(path, f.errorString()));
        entries.append({QFileInfo(path).fileName().toUtf8(), std::move(data)});
    }
    return ZIPEntries(entries);
}

// Finds the exact size by building the whole archive, so it costs as much as ZIPFiles and throws
// on the same errors.
qint64 ZIPDataSizeOf(const QStringList& files)
{
    if (files.isEmpty()) return 0;
    return ZIPFiles(files).size();
}

// last is the index of the final pointer, not a count: 2 means three files are read. A null array
// or a negative index gives 0. A null pointer within the array becomes an empty path, which cannot
// be opened, so the result is -1.
extern "C" qint32 ZIPDataSize(const char16_t* const* files, qint32 last)
{
    try {
        if (!files || last < 0) return 0;
        QStringList list;
        for (qint32 i = 0; i <= last; ++i) list << (files[i] ? QString::fromUtf16(files[i]) : QString());
        const qint64 size = ZIPDataSizeOf(list);
        // A size above 2147483647 does not fit the result and is reported as -1, like a failure.
        return size > 0x7FFFFFFF ? -1 : static_cast<qint32>(size);
    } catch (...) {
        // No exception may cross into a C caller, so each one ends as -1.
        return -1;
    }
}
