/*
 * Runs two local HTTPS servers that answer SOAP requests the way a document-filing service would,
 * and a small CONNECT proxy that tunnels to loopback ports. A request goes through handle, which
 * records it, optionally checks the document, picks a Reply under the mutex and then renders that
 * Reply as a normal answer, a receipt or a chosen failure. Replies come from scripts keyed by
 * reference number, from sends matched by a marker, or from outcomes kept on disk across restarts.
 * Set up scripts before sending the requests they should affect. Both fakes end by themselves
 * after a configured lifetime.
 */
#include "fakes/FakeMinistry.h"

#include <httplib.h>

#include "platform/ReplaceFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace fakes {

Reply Reply::status_(int code, std::string description)
{
    Reply r;
    r.status = code;
    r.text = std::move(description);
    return r;
}
// Leaves text empty and receiptForRef unset, which makes handle fall back on the fixture files.
// validReceipt sets the flag instead, so its receipt is built from the facts of the document that
// was sent.
Reply Reply::receipt() { Reply r; r.kind = Kind::Receipt; r.status = 200; return r; }
Reply Reply::validReceipt() { Reply r = receipt(); r.receiptForRef = true; return r; }
Reply Reply::fault(std::string text) { Reply r; r.kind = Kind::Fault; r.http = 500; r.text = std::move(text); return r; }
Reply Reply::httpError(int code, std::string body) { Reply r; r.kind = Kind::HttpError; r.http = code; r.text = std::move(body); return r; }
Reply Reply::empty() { Reply r; r.kind = Kind::Empty; return r; }
Reply Reply::noStatus() { Reply r; r.kind = Kind::NoStatus; return r; }
// A stall waits and then answers with status 301, whatever else is set in the reply. To hold back
// some other answer, wrap that one in after().
Reply Reply::stallFor(std::chrono::milliseconds ms) { Reply r; r.kind = Kind::Stall; r.stall = ms; return r; }
Reply Reply::drop() { Reply r; r.kind = Kind::Drop; return r; }
// The code still matters although the answer is cut: handle builds the whole envelope from it
// before sending half, and on a send it decides whether the reference number is used up.
Reply Reply::cut(int code) { Reply r; r.kind = Kind::Cut; r.status = code; return r; }
Reply Reply::after(std::chrono::milliseconds delay, Reply reply) { reply.delay = delay; return reply; }

// Gives an empty string for a code outside the table, and statusElements then sends an empty
// description.
std::string ministryStatusText(int code)
{
    // From the ministry's published list of status codes.
    static const std::map<int, std::string> texts = {
        {100, "Błędny komunikat SOAP"},
        {101, "Proszę o ponowne przesłanie dokumentu"},
        {102, "Proszę o ponowne przesłanie żądania UPO"},
        {200, "Przetwarzanie dokumentu zakończone poprawnie, pobierz UPO"},
        {300, "Brak dokumentu"},
        {301, "Dokument w trakcie przetwarzania, sprawdź wynik następnej weryfikacji dokumentu"},
        {302, "Dokument wstępnie przetworzony, sprawdź wynik następnej weryfikacji dokumentu"},
        {303, "Dokument w trakcie weryfikacji podpisu, sprawdź wynik następnej weryfikacji dokumentu"},
        {400, "Przetwarzanie dokumentu zakończone błędem"},
        {401, "Weryfikacja negatywna - dokument niezgodny ze schematem xsd"},
        {403, "Dokument z niepoprawnym podpisem"},
        {408, "Dokument zawiera błędy uniemożliwiające jego przetworzenie"},
        {412, "Weryfikacja negatywna - niezgodność danych autoryzujących z danymi w dokumencie (np. "
              "niezgodność NIP, numeru PESEL, daty urodzenia, nazwiska, pierwszego imienia)"},
        {419, "Brak zaznaczenia celu złożenia formularza jako korekty deklaracji (zeznania) lub brak "
              "uzasadnienia przyczyny złożenia korekty deklaracji (zeznania)"},
    };
    auto it = texts.find(code);
    return it == texts.end() ? std::string() : it->second;
}

namespace {

// Works character by character on the input, so an ampersand it has just written is not escaped a
// second time. Apostrophes stay as they are, which is valid in element content.
std::string xmlEscape(const std::string& s)
{
    std::string r;
    for (char c : s) {
        switch (c) {
        case '&': r += "&amp;"; break;
        case '<': r += "&lt;"; break;
        case '>': r += "&gt;"; break;
        case '"': r += "&quot;"; break;
        default: r += c;
        }
    }
    return r;
}

// Content of the first element whose local name is `local` (any prefix), or "".
std::string elementText(const std::string& xml, const std::string& local, bool* found = nullptr)
{
    size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        // The name ends at a space, a slash or the closing bracket. For a closing tag the slash
        // comes first, so the name is empty and the tag is passed over by the test below.
        size_t nameEnd = xml.find_first_of(" >/", pos + 1);
        if (nameEnd == std::string::npos) break;
        std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
        const size_t colon = name.find(':');
        const std::string ln = colon == std::string::npos ? name : name.substr(colon + 1);
        if (ln == local && !name.empty() && name[0] != '/') {
            const size_t gt = xml.find('>', pos);
            // The closing tag is looked up with the prefix of the opening one. For
            // <ns:param0>abc</ns:param0> the name is ns:param0, the local name param0 and the
            // result abc. An element with no closing tag after it does not count as found.
            const size_t close = xml.find("</" + name + ">", gt);
            if (gt != std::string::npos && close != std::string::npos) {
                if (found) *found = true;
                return xml.substr(gt + 1, close - gt - 1);
            }
        }
        pos = nameEnd;
    }
    if (found) *found = false;
    return {};
}

// Gives the local name of the first element after the Body tag, which names the SOAP operation:
// <s:Body><n:sendDocument> yields sendDocument. It looks for the text "Body>", so the opening tag
// must end right after its name. Without a Body the operation is empty.
std::string firstBodyElement(const std::string& xml)
{
    size_t body = xml.find("Body>");
    if (body == std::string::npos) return {};
    size_t pos = body;
    while ((pos = xml.find('<', pos + 1)) != std::string::npos) {
        // Only the comment's own opening bracket is skipped here; the search goes on from the next
        // one, so a comment containing markup would supply the name.
        if (xml.compare(pos, 4, "<!--") == 0) continue;
        size_t nameEnd = xml.find_first_of(" >/", pos + 1);
        std::string name = xml.substr(pos + 1, nameEnd - pos - 1);
        const size_t colon = name.find(':');
        return colon == std::string::npos ? name : name.substr(colon + 1);
    }
    return {};
}

std::string fromBase64(const std::string& s)
{
    // Qt's default decoding skips characters outside the Base64 alphabet, so line breaks inside
    // the encoded document do no harm.
    return QByteArray::fromBase64(QByteArray::fromStdString(s)).toStdString();
}

// A fixture that cannot be opened reads as empty text, not as an error.
std::string readFixture(const char* name)
{
    QFile f(QStringLiteral(DRAVIX_FIXTURES_DIR "/gateway/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

} // namespace

// The mutex guards scripts, sendRefs, marked, recorded, received and counter, which the server's
// request threads share. Options and ports are filled in by the constructor and only read
// afterwards. The atomics can be read without the lock, which lets waiting handlers watch
// stopping.
struct FakeMinistry::Impl {
    Options options;
    std::unique_ptr<httplib::SSLServer> servers[2];
    std::thread threads[2];
    int ports[2] = {0, 0};
    std::atomic<bool> stopping{false};
    std::thread watchdog;
    std::mutex mutex;
    std::condition_variable stopCv;
    // Replies by reference number, used up from the front. The last one stays and repeats, see
    // nextReply.
    std::map<std::string, std::deque<Reply>> scripts;
    // Numbers waiting to be given to coming sends, the front one next. When it runs dry, handle
    // adds a fresh number.
    std::deque<std::string> sendRefs;
    // A send whose decoded document contains the marker gets this number and these replies, ahead
    // of the sendRefs queue. Such a send leaves the queue untouched.
    struct MarkedSends {
        std::string marker, ref;
        std::deque<Reply> replies;
    };
    std::vector<MarkedSends> marked;
    std::vector<RecordedRequest> recorded;
    std::map<std::string, ReceiptFacts> received;   // by reference number: what its receipt describes
    // The last number handed out, not the next one: freshRef adds one before using it.
    unsigned counter = 0;
    std::atomic<int> inFlight{0};
    std::atomic<int> maxInFlight{0};

    // Counts the requests being served at once.
    struct InFlight {
        Impl& impl;
        explicit InFlight(Impl& i) : impl(i)
        {
            const int now = ++impl.inFlight;
            int seen = impl.maxInFlight.load();
            // Raises the maximum without a lock. A failed exchange reloads seen with the current
            // maximum, so the loop ends either when this thread's value is stored or when another
            // thread has stored one at least as high.
            while (now > seen && !impl.maxInFlight.compare_exchange_weak(seen, now)) {}
        }
        ~InFlight() { --impl.inFlight; }
    };

    static bool isSignedSend(const std::string& op)
    {
        return op == "sendDocument" || op == "sendDocumentWithAttachment" || op == "WyslijDokumentPytanie" ||
               op == "WyslijDokumentZbiorczyPytanie";
    }

    // The ministry's checks of a sent document: 0 passes, else the status it answers.
    int check(RecordedRequest& rec) const
    {
        if (!options.checkDocuments) return 0;
        // An operation that isSignedSend does not list, an unknown or empty name included, gets
        // the check for unsigned documents.
        if (isSignedSend(rec.operation))
            return checkSignedDocument(rec.document, options.signerCaFile, &rec.checkDetail);
        return checkUnsignedDocument(rec.document, &rec.checkDetail);
    }

    // Takes the mutex itself, which is not recursive, so it must not be called with the lock held.
    // handle calls it after its locked block has ended. A number with no recorded facts gets the
    // sample receipt.
    std::string receiptDescribing(const std::string& ref)
    {
        std::lock_guard lock(mutex);
        auto it = received.find(ref);
        return it == received.end() ? sampleReceipt(ref) : FakeMinistry::receiptFor(ref, it->second);
    }

    static std::string sampleReceipt(const std::string& refId) { return withNumber(readFixture("Potwierdzenie_sample.xml"), refId); }

    // The text with the content of its first NumerReferencyjny element made refId.
    static std::string withNumber(std::string text, const std::string& refId)
    {
        const std::string open = "<NumerReferencyjny>", close = "</NumerReferencyjny>";
        const size_t a = text.find(open), b = text.find(close);
        // Text lacking either tag, such as that of a missing fixture, comes back unchanged. The
        // number may come straight from a request, hence the escaping.
        if (a != std::string::npos && b != std::string::npos && b > a)
            text.replace(a + open.size(), b - a - open.size(), xmlEscape(refId));
        return text;
    }

    // The file of the state folder that holds the last number handed out.
    QString counterFile() const
    {
        return QDir(QString::fromStdString(options.stateDir)).filePath(QStringLiteral("numer-referencyjny.txt"));
    }

    void loadCounter()
    {
        if (options.stateDir.empty()) return;
        QFile f(counterFile());
        // No file means a first run and numbering starts at 1. A file that exists but cannot be
        // opened or does not hold a number stops the start below, since counting again from zero
        // would repeat numbers already given out. With "7" in the file the next number is 8.
        if (!f.exists()) return;
        bool ok = false;
        const unsigned last = f.open(QIODevice::ReadOnly) ? f.read(32).trimmed().toUInt(&ok) : 0;
        if (!ok) throw std::runtime_error("fake ministry: unreadable " + counterFile().toStdString());
        counter = last;
    }

    // Kept before the number goes out: a fake stopped at any moment never gives it again.
    void saveCounter() const
    {
        if (options.stateDir.empty()) return;
        QString error;
        if (!replaceFileContents(counterFile(), QByteArray::number(counter) + '\n', &error))
            throw std::runtime_error("fake ministry: " + error.toStdString());
    }

    // A document's outcome, kept in the state folder under its number: a fake started again answers a
    // query about it as if its processing had ended while it was down.
    QString outcomeFile(const std::string& ref) const
    {
        // Only numbers this fake hands out name a file: a number from a request never leaves the folder.
        static const QRegularExpression ours(QStringLiteral("^f[0-9a-f]{31}$"));
        const QString name = QString::fromStdString(ref);
        // An empty path tells keepOutcome to store nothing and keptReply to answer 300.
        if (options.stateDir.empty() || !ours.match(name).hasMatch()) return {};
        return QDir(QString::fromStdString(options.stateDir)).filePath(QStringLiteral("dokumenty/") + name + ".json");
    }

    void keepOutcome(const std::string& ref, int status, const ReceiptFacts& facts) const
    {
        const QString file = outcomeFile(ref);
        if (file.isEmpty()) return;
        // These keys are read back by name in keptReply, so a change here needs the same change
        // there.
        const QJsonObject kept{{"status", status},
                               {"formCode", QString::fromStdString(facts.formCode)},
                               {"structure", QString::fromStdString(facts.structure)},
                               {"officeCode", QString::fromStdString(facts.officeCode)},
                               {"nip", QString::fromStdString(facts.nip)},
                               {"pesel", QString::fromStdString(facts.pesel)},
                               {"received", QString::fromStdString(facts.received)},
                               {"digest", QString::fromStdString(facts.digest)}};
        // The subfolder is made on demand, because the state folder may hold no outcomes yet.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QString error;
        if (!replaceFileContents(file, QJsonDocument(kept).toJson(), &error))
            throw std::runtime_error("fake ministry: " + error.toStdString());
    }

    // The answer to a query about a number no script holds: the kept outcome, else "no document".
    Reply keptReply(const std::string& ref)
    {
        // Call with the mutex held, because a kept receipt is also written into received.
        const QString file = outcomeFile(ref);
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) return Reply::status_(300);
        const QJsonObject kept = QJsonDocument::fromJson(f.read(64 * 1024)).object();
        // A damaged file or one without a status gives 0 here and is answered as 300. A kept 403
        // is answered as 403, and a kept 200 goes on to the receipt.
        const int status = kept.value(QStringLiteral("status")).toInt();
        if (status != 200) return Reply::status_(status > 0 ? status : 300);
        auto text = [&](const char* key) { return kept.value(QLatin1String(key)).toString().toStdString(); };
        // After a restart received is empty. Without putting the facts back, receiptDescribing
        // would answer with the sample receipt instead of one for this document.
        received[ref] = ReceiptFacts{text("formCode"), text("structure"), text("officeCode"), text("nip"),
                                     text("pesel"),    text("received"),  text("digest")};
        return Reply::validReceipt();
    }

    // Call with the mutex held. The result has 32 characters, an f and 31 hex digits, so counter
    // 26 gives an f, 29 zeros and 1a. outcomeFile accepts exactly this shape, so the two must
    // change together. If the counter cannot be saved this throws and no number goes out.
    std::string freshRef()
    {
        ++counter;
        saveCounter();
        char buf[40];
        std::snprintf(buf, sizeof buf, "f%031x", counter);
        return buf;
    }

    // Call with the mutex held. The last reply is never removed: a script of 302 and then a
    // receipt gives 302 once and the receipt for every later request. The default is used for an
    // unknown number or an empty script.
    Reply nextReply(const std::string& ref, const Reply& dflt)
    {
        auto it = scripts.find(ref);
        if (it == scripts.end() || it->second.empty()) return dflt;
        Reply r = it->second.front();
        if (it->second.size() > 1) it->second.pop_front();
        return r;
    }

    // inner is inserted as it is, so callers must pass finished, escaped XML.
    std::string envelope(Service service, const std::string& op, const std::string& inner) const
    {
        if (service == Service::Gateway)
            return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                   "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                   "<ns:" + op + "Response xmlns:ns=\"https://bramka.e-deklaracje.mf.gov.pl/xsd\">" + inner +
                   "</ns:" + op + "Response></soapenv:Body></soapenv:Envelope>";
        // Answers of the documents service swap the ending of the operation name:
        // PobierzUpoPytanie loses its last 7 letters and becomes PobierzUpoOdpowiedz. A name
        // without that ending just gets the new one appended.
        std::string answer = op;
        if (answer.size() > 7 && answer.compare(answer.size() - 7, 7, "Pytanie") == 0) answer.resize(answer.size() - 7);
        answer += "Odpowiedz";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
               "<" + answer + " xmlns=\"" + options.documentsNamespace + "\">" + inner + "</" + answer +
               "></soap:Body></soap:Envelope>";
    }

    // An empty ref leaves out the number element altogether, and an empty text is replaced by the
    // standard wording for the status.
    std::string statusElements(Service service, const std::string& ref, int status, const std::string& text) const
    {
        const std::string desc = xmlEscape(text.empty() ? ministryStatusText(status) : text);
        if (service == Service::Gateway)
            return (ref.empty() ? "" : "<ns:refId>" + ref + "</ns:refId>") + "<ns:status>" + std::to_string(status) +
                   "</ns:status><ns:statusOpis>" + desc + "</ns:statusOpis>";
        return (ref.empty() ? "" : "<RefId>" + ref + "</RefId>") + "<Status>" + std::to_string(status) +
               "</Status><StatusOpis>" + desc + "</StatusOpis>";
    }

    // Serves one request on a server thread, possibly alongside others. The lock is held only
    // while the reply is chosen and the facts are stored, never during latency, document checks,
    // delays or stalls, so a slow answer does not block the others.
    void handle(Service service, const httplib::Request& req, httplib::Response& res)
    {
        // Declared first so that latency, delays and stalls all count as time being served in
        // maxConcurrent.
        InFlight counting(*this);
        RecordedRequest rec;
        rec.service = service;
        rec.path = req.path;
        rec.soapAction = req.get_header_value("SOAPAction");
        rec.contentType = req.get_header_value("Content-Type");
        rec.acceptCharset = req.get_header_value("Accept-Charset");
        rec.body = req.body;
        rec.operation = firstBodyElement(req.body);
        // The element carrying the document differs by operation. The first of these names present
        // in the body wins, even when its content is empty.
        for (const char* name : {"param0", "document", "Dokument"}) {
            bool found = false;
            std::string text = elementText(req.body, name, &found);
            if (found) {
                rec.encodedDocument = text;
                rec.document = fromBase64(text);
                break;
            }
        }
        rec.attachment = fromBase64(elementText(req.body, "attachment"));
        const bool query = rec.operation == "requestUPO" || rec.operation == "PobierzUpoPytanie";
        if (query) {
            rec.refId = rec.operation == "requestUPO" ? elementText(req.body, "param0")
                                                      : elementText(req.body, "NumerReferencyjny");
            // In a requestUPO query param0 holds the reference number, which the loop above took
            // for a document. Clearing it keeps the record truthful.
            rec.document.clear();
            rec.encodedDocument.clear();
        }

        if (options.latency.count() > 0) std::this_thread::sleep_for(options.latency);
        // Runs before the request is recorded, so that requests() shows the check's status and
        // detail too.
        if (!query) rec.checkedStatus = check(rec);
        Reply reply;
        std::string ref;
        int outcome = 0;   // the status the document ends with, kept in the state folder
        {
            std::lock_guard lock(mutex);
            recorded.push_back(rec);
            if (rec.checkedStatus != 0) {
                // A refused document still gets a number; asking about it repeats the refusal.
                ref = freshRef();
                reply = Reply::status_(rec.checkedStatus);
                // With a single entry the script never runs out, so each query about this number
                // gets the refusal again.
                scripts[ref] = std::deque<Reply>{reply};
                outcome = rec.checkedStatus;
            } else if (query) {
                ref = rec.refId;
                // A script wins over the kept outcome. The state folder is consulted only for a
                // number this run has no script for, typically one from before a restart.
                reply = scripts.count(ref) ? nextReply(ref, Reply::status_(300)) : keptReply(ref);
            } else if (auto m = std::find_if(marked.begin(), marked.end(),
                                             [&](const MarkedSends& x) { return rec.document.find(x.marker) != std::string::npos; });
                       m != marked.end()) {
                ref = m->ref;
                // Needs at least one reply in the marked entry. As in nextReply, the last one
                // stays for repeated sends.
                reply = m->replies.front();
                if (m->replies.size() > 1) m->replies.pop_front();
            } else {
                if (sendRefs.empty()) {
                    sendRefs.push_back(freshRef());
                    if (options.acceptAfterPolls >= 0) {
                        // With acceptAfterPolls at 2 the script becomes 301, 302, 302, receipt.
                        // The send below takes the 301, the next two queries get 302 and each
                        // later one gets the receipt. With 0 the first query already gets the
                        // receipt.
                        std::deque<Reply> later(static_cast<size_t>(options.acceptAfterPolls), Reply::status_(302));
                        later.push_back(Reply::validReceipt());
                        later.push_front(Reply::status_(301));
                        scripts[sendRefs.back()] = std::move(later);
                        // Stored as finished already at the send, so after a restart the first
                        // query gets the receipt without the remaining 302 answers.
                        outcome = 200;
                    }
                }
                ref = sendRefs.front();
                reply = nextReply(ref, Reply::status_(301));
                // A status below 200 means the document was not taken, so the number stays in
                // front for the next attempt. With number A scripted as 101, 301, receipt, the
                // first send gets 101, the repeated one gets 301 and uses up A, and a query on A
                // then gets the receipt.
                if (reply.kind != Reply::Kind::Status || reply.status >= 200) sendRefs.pop_front();
            }
        }
        if (!query && !ref.empty() && !rec.document.empty()) {
            // The facts are read from the document without the lock, then stored before the answer
            // goes out, so a client that queries as soon as it has its number finds them.
            ReceiptFacts facts = receiptFactsOf(rec.document);
            std::lock_guard lock(mutex);
            if (outcome != 0) keepOutcome(ref, outcome, facts);
            received[ref] = std::move(facts);
        }
        // By now the document is registered and its outcome kept; only the answer is lost on the
        // way. Receipts, faults and the other kinds are left as scripted.
        if (!query && options.cutSendReplies && reply.kind == Reply::Kind::Status) reply.kind = Reply::Kind::Cut;
        const std::string op = rec.operation;
        const bool gw = service == Service::Gateway;
        // Waits in steps of 10 ms instead of one long sleep, so that stopping the fake cuts the
        // delay short.
        for (const auto until = std::chrono::steady_clock::now() + reply.delay; !stopping && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        switch (reply.kind) {
        case Reply::Kind::Status:
            // The number is given only in answer to a send with a status of 200 or more. A query
            // already named it, and a status below 200 means the document must be sent again.
            res.set_content(envelope(service, op, statusElements(service, query || reply.status < 200 ? "" : ref,
                                                                 reply.status, reply.text)),
                            gw ? "text/xml; charset=UTF-8" : "application/soap+xml; charset=UTF-8");
            break;
        case Reply::Kind::Receipt: {
            std::string upo = reply.text;
            // Replaces any text set in the reply, because the facts of the sent document take
            // precedence.
            if (reply.receiptForRef) upo = receiptDescribing(ref);
            // The sample receipt names the number asked about, as the ministry's receipts do.
            if (upo.empty() && gw) {
                // This fixture is a complete SOAP response, so it goes out without envelope().
                res.set_content(withNumber(readFixture("requestUPO_response_200_structure.xml"), ref), "text/xml; charset=UTF-8");
                break;
            }
            if (upo.empty()) upo = sampleReceipt(ref);
            // The receipt travels unescaped inside CDATA, so its text must not contain the
            // sequence that closes a CDATA section.
            const std::string inner = (gw ? "<ns:upo><![CDATA[" + upo + "]]></ns:upo>" : "<Upo><![CDATA[" + upo + "]]></Upo>") +
                                      statusElements(service, "", 200, {});
            res.set_content(envelope(service, op, inner), "text/xml; charset=UTF-8");
            break;
        }
        case Reply::Kind::Fault:
            res.status = 500;
            if (gw)
                res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                "<soapenv:Body><soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>" +
                                    xmlEscape(reply.text) + "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>",
                                "text/xml; charset=UTF-8");
            else
                res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
                                "<soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
                                "<soap:Reason><soap:Text xml:lang=\"pl\">" + xmlEscape(reply.text) +
                                    "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>",
                                "application/soap+xml; charset=UTF-8");
            break;
        case Reply::Kind::HttpError:
            res.status = reply.http;
            res.set_content(reply.text, "text/plain");
            break;
        case Reply::Kind::Empty:
            res.status = 200;
            break;
        case Reply::Kind::NoStatus:
            res.set_content(envelope(service, op, ""), "text/xml; charset=UTF-8");
            break;
        case Reply::Kind::Cut: {
            // The content provider runs after handle has returned, so the text is held by a shared
            // pointer captured in the lambda.
            auto whole = std::make_shared<std::string>(
                envelope(service, op, statusElements(service, query || reply.status < 200 ? "" : ref, reply.status, reply.text)));
            res.set_content_provider(whole->size(), "text/xml", [whole](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call comes with offset 0 and writes half of the promised length. The
                // next has a larger offset and returns false, which ends the connection. Of 600
                // announced bytes the client gets 300.
                if (offset > 0) return false;
                sink.write(whole->data(), whole->size() / 2);
                return true;
            });
            break;
        }
        case Reply::Kind::Drop:
            // Promises a body and breaks the connection before it comes.
            res.set_content_provider(
                1000, "text/xml", [](size_t, size_t, httplib::DataSink&) { return false; });
            break;
        case Reply::Kind::Stall: {
            // Ends early when the fake is stopped, like the delay above, so that a long stall does
            // not hold up the shutdown.
            const auto until = std::chrono::steady_clock::now() + reply.stall;
            while (!stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(envelope(service, op, statusElements(service, ref, 301, {})), "text/xml");
            break;
        }
        }
    }
};

FakeMinistry::FakeMinistry() : FakeMinistry(Options{}) {}

FakeMinistry::FakeMinistry(Options options) : FImpl(std::make_unique<Impl>())
{
    FImpl->options = std::move(options);
    // Must come before the servers start, because the first send may need a fresh number. It
    // throws if the stored counter is unreadable.
    FImpl->loadCounter();
    const CertFiles files = TestPki::instance().server(FImpl->options.cert);
    for (int i = 0; i < 2; ++i) {
        auto& srv = FImpl->servers[i];
        srv = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
        if (!srv->is_valid()) throw std::runtime_error("fake ministry: bad certificate");
        // Index 0 is the gateway and 1 the documents service; port() relies on the same order.
        const Service service = i == 0 ? Service::Gateway : Service::Documents;
        Impl* impl = FImpl.get();
        srv->Post("/uslugi/dokumenty", [impl, service](const httplib::Request& req, httplib::Response& res) {
            impl->handle(service, req, res);
        });
        srv->Get("/ping", [](const httplib::Request&, httplib::Response& res) { res.set_content("pong", "text/plain"); });
        // One request per connection: each further request needs a new one, and no idle connection
        // lingers at shutdown.
        srv->set_keep_alive_max_count(1);
        srv->set_keep_alive_timeout(1);
        const int wanted = i == 0 ? FImpl->options.gatewayPort : FImpl->options.documentsPort;
        // A configured port is taken as given, and zero or less asks the system for a free one.
        // Both branches leave a value of zero or below on failure, which the next check turns into
        // an exception.
        if (wanted > 0)
            FImpl->ports[i] = srv->bind_to_port("127.0.0.1", wanted) ? wanted : -1;
        else
            FImpl->ports[i] = srv->bind_to_any_port("127.0.0.1");
        if (FImpl->ports[i] <= 0) throw std::runtime_error("fake ministry: cannot bind");
        FImpl->threads[i] = std::thread([s = srv.get()] { s->listen_after_bind(); });
    }
    // Waits until both servers accept connections, so callers can connect as soon as the
    // constructor returns.
    for (auto& srv : FImpl->servers)
        while (!srv->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The one place that stops the servers. It wakes on stop() or when the lifetime runs out, so a
    // forgotten fake does not run on. The lock is released first so that handlers still at work
    // can take the mutex and finish.
    FImpl->watchdog = std::thread([impl = FImpl.get()] {
        std::unique_lock lock(impl->mutex);
        impl->stopCv.wait_for(lock, impl->options.lifetime, [impl] { return impl->stopping.load(); });
        impl->stopping = true;
        lock.unlock();
        for (auto& srv : impl->servers) srv->stop();
    });
}

// The watchdog is joined first because it is what stops the servers, and the listening threads
// return only after that. All threads use Impl, so they must be gone before it is destroyed.
FakeMinistry::~FakeMinistry()
{
    stop();
    if (FImpl->watchdog.joinable()) FImpl->watchdog.join();
    for (auto& t : FImpl->threads)
        if (t.joinable()) t.join();
}

// Only asks for the shutdown and returns at once; the destructor waits for it. The flag is set
// under the mutex so that the watchdog cannot test it, miss the notification and then sleep on for
// the whole lifetime.
void FakeMinistry::stop()
{
    {
        std::lock_guard lock(FImpl->mutex);
        FImpl->stopping = true;
    }
    FImpl->stopCv.notify_all();
}

std::string FakeMinistry::url(Service service) const
{
    return "https://127.0.0.1:" + std::to_string(port(service)) + "/uslugi/dokumenty";
}

int FakeMinistry::port(Service service) const { return FImpl->ports[service == Service::Gateway ? 0 : 1]; }

// Replaces any earlier script for this number, including what is left of one. An empty list makes
// handle fall back on its default status.
void FakeMinistry::script(const std::string& refId, std::vector<Reply> replies)
{
    std::lock_guard lock(FImpl->mutex);
    FImpl->scripts[refId] = std::deque<Reply>(replies.begin(), replies.end());
}

// Entries are tried in the order they were added and the first whose marker occurs in the document
// wins, so add the more specific marker first. Pass at least one reply.
void FakeMinistry::scriptSends(const std::string& marker, const std::string& refId, std::vector<Reply> replies)
{
    std::lock_guard lock(FImpl->mutex);
    FImpl->marked.push_back({marker, refId, std::deque<Reply>(replies.begin(), replies.end())});
}

// Numbers are used in the order given. Each stays in use until a send gets something other than a
// status below 200.
void FakeMinistry::nextSendRefs(std::vector<std::string> refIds)
{
    std::lock_guard lock(FImpl->mutex);
    for (auto& r : refIds) FImpl->sendRefs.push_back(std::move(r));
}

// Returns a copy made under the lock, so the caller can look through it while requests keep coming
// in.
std::vector<RecordedRequest> FakeMinistry::requests() const
{
    std::lock_guard lock(FImpl->mutex);
    return FImpl->recorded;
}

size_t FakeMinistry::requestCount() const
{
    std::lock_guard lock(FImpl->mutex);
    return FImpl->recorded.size();
}

int FakeMinistry::maxConcurrent() const { return FImpl->maxInFlight.load(); }

std::string FakeMinistry::receiptFor(const std::string& refId) const { return FImpl->receiptDescribing(refId); }

// ---------------------------------------------------------------------------------------------
// The CONNECT proxy.

struct FakeProxy::Impl {
    Options options;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<Seen> seen;
    // Set before the acceptor starts and not changed afterwards, so the threads read it without a
    // lock.
    std::chrono::steady_clock::time_point deadline;

    // The loops of the acceptor and workers test this between polls of at most 50 ms, which is how
    // stop() and the lifetime take effect without waking any thread.
    bool expired() const { return stopping || std::chrono::steady_clock::now() > deadline; }

    static void sendAll(int fd, const std::string& s)
    {
        size_t off = 0;
        while (off < s.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
            // closed connection into an error return, where the default would be a signal that
            // ends the process.
            ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    // Handles one client connection on its own thread and closes its socket on each way out: read
    // the request head, check method and credentials, connect to the target, then copy bytes both
    // ways.
    void serve(int fd)
    {
        std::string head;
        char buf[16384];
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 && !expired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // A client that leaves before its head is complete is not recorded in seen.
            if (n <= 0) { ::close(fd); return; }
            head.append(buf, static_cast<size_t>(n));
        }
        Seen s;
        s.requestLine = head.substr(0, head.find("\r\n"));
        std::string lower = head;
        // Header names are matched without regard to case. Lowering keeps the length, so positions
        // found here also fit head, from which the value is taken with its case intact.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t auth = lower.find("\r\nproxy-authorization:");
        if (auth != std::string::npos) {
            // The matched text is 22 characters long: 2 for the line break, 19 for the header name
            // and 1 for the colon.
            size_t v = auth + 22;
            while (v < head.size() && head[v] == ' ') ++v;
            s.proxyAuthorization = head.substr(v, head.find("\r\n", v) - v);
        }
        // Records the request before answering, so a client that has read the answer already finds
        // it in seen().
        auto finish = [&](int code, const std::string& answer) {
            s.answered = code;
            {
                std::lock_guard lock(mutex);
                seen.push_back(s);
            }
            sendAll(fd, answer);
        };
        if (s.requestLine.rfind("CONNECT ", 0) != 0) {
            finish(501, "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(fd);
            return;
        }
        if (!options.user.empty()) {
            // The header must match exactly, scheme spelling included. User a with password b is
            // expected as "Basic YTpi". With no user configured this check is skipped.
            const std::string expected =
                "Basic " + QByteArray::fromStdString(options.user + ":" + options.password).toBase64().toStdString();
            if (s.proxyAuthorization != expected) {
                finish(407, "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"fake\"\r\n"
                            "Content-Length: 0\r\nConnection: close\r\n\r\n");
                ::close(fd);
                return;
            }
        }
        // Target: only 127.0.0.1.
        const std::string target = s.requestLine.substr(8, s.requestLine.find(' ', 8) - 8);
        const size_t colon = target.rfind(':');
        const std::string host = target.substr(0, colon);
        const int port = colon == std::string::npos ? 0 : std::atoi(target.c_str() + colon + 1);
        int up = -1;
        if ((host == "127.0.0.1" || host == "localhost") && port > 0) {
            // The host text is only compared, never resolved: both accepted spellings connect to
            // the loopback address.
            up = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) { ::close(up); up = -1; }
        }
        if (up < 0) {
            finish(502, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(fd);
            return;
        }
        finish(200, options.successLine + "\r\n\r\n");
        // Bytes the client sent right behind its head were read along with it. They belong to the
        // tunnel and would be lost if not passed on before the copying starts.
        const std::string rest = head.substr(head.find("\r\n\r\n") + 4);
        if (!rest.empty()) sendAll(up, rest);
        pollfd p[2] = {{fd, POLLIN, 0}, {up, POLLIN, 0}};
        while (!expired()) {
            if (::poll(p, 2, 50) <= 0) continue;
            bool done = false;
            for (int i = 0; i < 2 && !done; ++i) {
                // Hang-ups and errors also lead to recv, which then returns zero or less and ends
                // the tunnel.
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
                if (n <= 0) { done = true; break; }
                // With two entries, 1 - i is the opposite side, so data from the client goes to
                // the target and the reverse.
                sendAll(p[1 - i].fd, std::string(buf, static_cast<size_t>(n)));
            }
            if (done) break;
        }
        ::close(up);
        ::close(fd);
    }
};

FakeProxy::FakeProxy() : FakeProxy(Options{}) {}

FakeProxy::FakeProxy(Options options) : FImpl(std::make_unique<Impl>())
{
    FImpl->options = std::move(options);
    FImpl->deadline = std::chrono::steady_clock::now() + FImpl->options.lifetime;
    FImpl->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(FImpl->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FImpl->listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FImpl->listenFd, 64) != 0)
        throw std::runtime_error("fake proxy: cannot listen");
    // The address was bound with port 0, so the system picked a free port; getsockname reads back
    // which one.
    socklen_t len = sizeof a;
    ::getsockname(FImpl->listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    FImpl->port = ntohs(a.sin_port);
    FImpl->acceptor = std::thread([impl = FImpl.get()] {
        while (!impl->expired()) {
            pollfd p{impl->listenFd, POLLIN, 0};
            // The short timeout lets the loop notice stop() or the deadline even when no client
            // connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int fd = ::accept(impl->listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(impl->mutex);
            impl->workers.emplace_back([impl, fd] { impl->serve(fd); });
        }
    });
}

// The acceptor is joined first, so no new worker can appear. The workers are then moved out and
// joined without the lock, because serve needs the mutex to record its request and joining under
// it could deadlock.
FakeProxy::~FakeProxy()
{
    stop();
    if (FImpl->acceptor.joinable()) FImpl->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(FImpl->mutex);
        workers.swap(FImpl->workers);
    }
    for (auto& t : workers) t.join();
    ::close(FImpl->listenFd);
}

// Only sets the flag. Open tunnels end at their next poll, and the destructor waits for them.
void FakeProxy::stop() { FImpl->stopping = true; }

int FakeProxy::port() const { return FImpl->port; }

std::vector<FakeProxy::Seen> FakeProxy::seen() const
{
    std::lock_guard lock(FImpl->mutex);
    return FImpl->seen;
}

} // namespace fakes
