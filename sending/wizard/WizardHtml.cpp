/*
 * Builds the wizard's pages as complete HTML strings. MakeHTMLFromXML pretty-prints each document,
 * passes it through FormatHTML and sets it in a coloured table. MakeHTMLFromSignedData shows the
 * signed text and then its Base64 form, both cut into shorter lines. Links in the list at the top
 * reach the documents through anchors numbered by position from 0. Titles and certificate lines
 * are escaped before any tags are put around them, so that order has to stay.
 */
#include "sending/wizard/WizardHtml.h"

#include "lib/transform/uXmlXsltTransform.h"
#include "sending/queue/UWendra.h"

namespace wizardhtml {

QString Escape(const QString& text) { return text.toHtmlEscaped(); }

namespace {

// A decoded reference never brings markup back into the page.
QString charAsHtml(char32_t code)
{
    // A decoded markup character goes back out as a reference: "&#60;" arrives here as 60 and
    // leaves as "&lt;".
    switch (code) {
    case '<': return QStringLiteral("&lt;");
    case '>': return QStringLiteral("&gt;");
    case '&': return QStringLiteral("&amp;");
    case '"': return QStringLiteral("&quot;");
    default: break;
    }
    // Zero, the surrogate range and values above 0x10FFFF are not characters, so the page gets the
    // replacement character and fromUcs4 sees only valid code points.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return QStringLiteral("&#xFFFD;");
    return QString::fromUcs4(&code, 1);
}

bool isWordChar(QChar c)
{
    // "&", "#" and ";" count as word characters so that PodzielNaLinie, which runs on finished
    // HTML text, prefers to cut after a reference such as "&nbsp;" and not inside it.
    const QChar u = c.toUpper();
    return u.isLetterOrNumber() || u == u'#' || u == u'&' || u == u';' || (u.unicode() >= 128 && u.unicode() <= 255);
}

} // namespace

QString FormatHTML(const QString& text)
{
    QString out;
    out.reserve(text.size() * 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'<') { out += QStringLiteral("&lt;"); continue; }
        if (c == u'>') { out += QStringLiteral("&gt;"); continue; }
        // Two different break characters in a row make one break, in either order; two equal ones
        // make two. "\r\n\r\n" gives two "<br>", and so does "\n\n".
        if (c == u'\r' || c == u'\n') {
            const QChar other = c == u'\r' ? u'\n' : u'\r';
            if (i + 1 < n && text[i + 1] == other) ++i;
            out += QStringLiteral("<br>");
            continue;
        }
        if (c == u' ') {
            qsizetype j = i;
            while (j < n && text[j] == u' ') ++j;
            const qsizetype run = j - i;
            // Spaces followed by other text become two "&nbsp;" each, so 3 spaces give 6. At the
            // very end of the text a single space stays plain and 3 spaces give 5.
            if (j < n) {
                out += QStringLiteral("&nbsp;").repeated(2 * run);
            } else if (run == 1) {
                out += u' ';
            } else {
                out += QStringLiteral("&nbsp;").repeated(2 * run - 1);
            }
            // The loop's own ++i then moves on to the first character after the run.
            i = j - 1;
            continue;
        }
        if (c == u'&') {
            // The reference reaches to the next ";" however far away it is. Without one, only the
            // "&" is escaped and the rest goes through the loop as usual.
            const qsizetype semi = text.indexOf(u';', i + 1);
            if (semi < 0) { out += QStringLiteral("&amp;"); continue; }
            const QString ref = text.mid(i + 1, semi - i - 1);
            bool ok = false;
            char32_t code = 0;
            if (ref.startsWith(u"#x") || ref.startsWith(u"#X"))
                code = ref.mid(2).toUInt(&ok, 16);
            else if (ref.startsWith(u'#'))
                code = ref.mid(1).toUInt(&ok, 10);
            // ok is false for named references and also for digits that do not parse or overflow,
            // so "&#xZZ;" goes on to the check below and is copied unchanged.
            if (ok) {
                out += charAsHtml(code);
            } else {
                // In "a & b; c" the reference is " b"; its space makes named false, and the output
                // is "&amp; b;".
                bool named = !ref.isEmpty();
                for (QChar r : ref)
                    if (!r.isLetterOrNumber() && r != u'#') named = false;
                // A named reference is copied; a stray "&" is escaped so that it cannot start markup.
                out += named ? QStringLiteral("&") + ref + u';' : QStringLiteral("&amp;") + Escape(ref) + u';';
            }
            i = semi;
            continue;
        }
        out += c;
    }
    return out;
}

QString PodzielNaLinie(const QString& text, int a, int b)
{
    QString src = text;
    // "<br>" and "\n" both end a line here, so text that has already been through FormatHTML can
    // be cut.
    src.replace(QStringLiteral("<br>"), QStringLiteral("\n"));
    const QStringList lines = src.split(u'\n');
    QStringList result;
    for (const QString& line : lines) {
        // An empty line would give no piece in the loop below; it is added here so that blank
        // lines survive.
        if (line.isEmpty()) { result << QString(); continue; }
        qsizetype pos = 0;
        while (pos < line.size()) {
            // The last piece may be shorter than a, so pos moves by the real size. Callers pass a
            // above 0; with 0 a line made of word characters only would never advance.
            QString piece = line.mid(pos, a);
            pos += piece.size();
            // The first non-word character within reach ends the piece.
            for (qsizetype j = 1; pos + j - 1 < line.size() && a + j <= b; ++j) {
                // With a = 250 and b = 300 up to 50 more characters are tried, and the non-word
                // character found stays at the end of this piece. If none is found, the cut
                // remains at 250. When a equals b nothing is tried and every cut is exact.
                if (!isWordChar(line[pos + j - 1])) {
                    piece += line.mid(pos, j);
                    pos += j;
                    break;
                }
            }
            result << piece;
        }
    }
    return result.join(u'\n');
}

QString PodzielNaLinieBR(const QString& text, int a, int b)
{
    QString r = PodzielNaLinie(text, a, b);
    // The breaks that were in the text and the new cuts look the same from here on.
    r.replace(QStringLiteral("\n"), QStringLiteral("<br>"));
    return r;
}

QString FormatXMLForView(const QByteArray& xml)
{
    const QByteArray formatted = FormatXML(xml);
    return QString::fromUtf8(formatted.isEmpty() ? xml : formatted);
}

QString ListTitle(const QByteArray& title, int index)
{
    // index counts from 0, so the first untitled document is "XML 1". The title comes back
    // unescaped; callers escape it before it goes into a page.
    return title.isEmpty() ? QStringLiteral("XML %1").arg(index + 1) : QString::fromUtf8(title);
}

QString MakeHTMLFromXML(const TXMLDataList& list, int index)
{
    const int count = list.Count();
    QString html = QStringLiteral("<font face=\"Verdana\">");
    const QString plain = QStringLiteral("Dane XML przed podpisaniem:");
    // The list of links appears only when several documents are shown together. A single document
    // has its title in the heading whatever index says; one picked out of several gets the plain
    // heading here and its title further down.
    if (count > 1 && index < 0) {
        html += QStringLiteral("<h1>%1</h1>").arg(plain) + QStringLiteral("<ul>");
        for (int i = 0; i < count; ++i)
            html += QStringLiteral("<li><a href=\"#xml%1\">%2</a></li>")
                        .arg(QString::number(i), Escape(ListTitle(list.Items(i)->FTitle, i)));
        html += QStringLiteral("</ul>");
    } else if (count == 1) {
        html += QStringLiteral("<h1>%1</h1>")
                    .arg(u'"' + Escape(ListTitle(list.Items(0)->FTitle, 0)) + u'"' + QStringLiteral("<br>") + plain);
    } else {
        html += QStringLiteral("<h1>%1</h1>").arg(plain);
    }
    html += QStringLiteral("</font>");
    for (int i = 0; i < count; ++i) {
        if (index >= 0 && i != index) continue;
        // The anchor must use the same number as the "#xml" link above. Passing both values in one
        // arg call keeps a "%1" inside a title from being replaced.
        if (count > 1)
            html += QStringLiteral("<font face=\"Verdana\"><a name=\"xml%1\"></a><h2>%2</h2></font>")
                        .arg(QString::number(i), Escape(ListTitle(list.Items(i)->FTitle, i)));
        html += QStringLiteral("<table border=\"0\" bgcolor=\"#FFF7D2\"><tr><td>") +
                FormatHTML(FormatXMLForView(list.Items(i)->FXML)) + QStringLiteral("</td></tr></table>");
    }
    html += QStringLiteral("<p></p>");
    return QStringLiteral("<html><head><title>XML do wysłania</title></head><body>%1</body></html>").arg(html);
}

namespace {

// "field = value" lines as list items with the value in bold.
QString certLines(const QString& lines)
{
    QString s = lines;
    while (s.endsWith(u'\0')) s.chop(1);
    // The last line break is removed first, as it would otherwise leave an empty list item at the
    // end.
    if (s.endsWith(QStringLiteral("\r\n"))) s.chop(2);
    else if (s.endsWith(u'\n')) s.chop(1);
    // Escaping comes before the tags are added, or the tags would be escaped too. "CN = A\r\nO =
    // B\r\n" ends as "<li>CN: <b>A</b></li><br><li>O: <b>B</b></li>".
    s = Escape(s);
    s.replace(QStringLiteral(" = "), QStringLiteral(": <b>"));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QStringLiteral("\n"), QStringLiteral("</b></li><br><li>"));
    return QStringLiteral("<li>") + s + QStringLiteral("</b></li>");
}

QString signatureKind(TSignatureType t)
{
    switch (t) {
    case stPIT_EDEK:
    case stPIT_UBD: return QStringLiteral("Podpisano danymi XML");
    case stMPO_EDEK:
    case stMPO_UBD: return QStringLiteral("Podpisano danymi MPO");
    case stCertZ_UBD: return QStringLiteral("Dokument zbiorczy podpisano ceryfikatem");
    case stPITZ_UBD: return QStringLiteral("Dokument zbiorczy podpisano danymi XML");
    // Every other type lands here, among them stCert_EDEK and stCert_UBD.
    default: return QStringLiteral("Podpisano ceryfikatem");
    }
}

QString table(const QString& body)
{
    return QStringLiteral("<table border=\"0\" bgcolor=\"#FFF7D2\"><tr><td>") + body +
           QStringLiteral("</td></tr></table>");
}

} // namespace

QString MakeHTMLFromSignedData(const TXMLDataList& list, int index)
{
    const int count = list.Count();
    QString html = QStringLiteral("<font face=\"Verdana\"><h1>%1</h1>").arg(QStringLiteral("Podpisane dane są gotowe do wysłania."));
    // SignAll fills these fields only when a document needs a certificate, so a queue signed with
    // authorisation data alone has no certificate table.
    if (list.FCertIndex >= 0 || !list.FCertName.isEmpty())
        html += QStringLiteral("<p>Do podpisywania użyto certyfikat wystawiony:</p>") +
                QStringLiteral("<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\"><tr> <td>dla:</td> <td>przez:</td> "
                               "</tr><tr> <td><ul>%1</ul> </td> <td><ul>%2</ul> </td> </tr></table>")
                    .arg(certLines(list.FCertName), certLines(list.FIssuer));
    html += QStringLiteral("<p>Podgląd danych:</p>");
    if (index < 0) {
        html += QStringLiteral("<ul>");
        for (int i = 0; i < count; ++i)
            html += QStringLiteral("<li>%1 - <a href=\"#xml%2\">podpisane</a>&nbsp;i&nbsp;<a href=\"#xmlbase64_%2\">zakodowane</a></li>")
                        .arg(Escape(ListTitle(list.Items(i)->FTitle, i)), QString::number(i));
        html += QStringLiteral("</ul>");
    }
    html += QStringLiteral("</font>");
    for (int i = 0; i < count; ++i) {
        if (index >= 0 && i != index) continue;
        const TXMLData* d = list.Items(i);
        // Unlike ListTitle, a single untitled document is just "XML" with no number. The title is
        // escaped here once for both headings.
        QString title = d->FTitle.isEmpty() ? (count > 1 ? QStringLiteral("XML %1").arg(i + 1) : QStringLiteral("XML"))
                                            : Escape(QString::fromUtf8(d->FTitle));
        html += QStringLiteral("<a name=\"xml%1\"></a><font face=\"Verdana\"><h2>%2 - %3</h2></font>")
                    .arg(QString::number(i), title, signatureKind(d->FSignatureType));
        // The cut counts HTML characters, not visible ones: one space inside the text already
        // takes 12 of the 250.
        html += table(PodzielNaLinieBR(FormatHTML(QString::fromUtf8(d->FSignedData)), 250, 300));
        html += QStringLiteral("<a name=\"xmlbase64_%1\"></a><font face=\"Verdana\"><h2>%2 - Podpisano i zakodowano xBase64</h2></font>")
                    .arg(QString::number(i), title);
        // The Base64 alphabet has no markup characters, so this text needs no escaping. Equal
        // limits cut it exactly: 450 characters give lines of 200, 200 and 50.
        html += table(PodzielNaLinieBR(QString::fromLatin1(d->SignedDataAsBase64()), 200, 200));
    }
    html += QStringLiteral("<p></p>");
    return QStringLiteral("<html><head><title>Podpisany XML do wysłania</title></head><body>%1</body></html>").arg(html);
}

} // namespace wizardhtml
