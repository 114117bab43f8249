/*
 * Turns an HTML fragment into plain lines in one pass from left to right. PlainLines cuts the text
 * at the tags programTag matches, decodes the references in the stretches between them, and adds a
 * line break where breaksLine asks for one. Splitting and trimming come last. The tag and
 * reference patterns are built once and reused by later calls.
 */
#include "lib/foundation/HtmlText.h"

#include <QHash>
#include <QRegularExpression>

namespace HtmlText {

namespace {

const QRegularExpression& programTag()
{
    // The name must be followed by white space, "/" or ">", so "<bold>" is not taken for "<b" and
    // stays text.
    static const QRegularExpression tag(
        QStringLiteral("<(/?)(b|i|u|font|strong|em|span|p|div|br|li|ul|ol|table|tr|td|th|h[1-6])(\\s[^<>]*)?/?>"),
        QRegularExpression::CaseInsensitiveOption);
    return tag;
}

bool breaksLine(const QString& name)
{
    // Matched names not listed here break the line, in opening and closing tags alike. The cells
    // td and th are listed so that a table row stays on one line.
    static const QStringList inline_ = {QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("font"),
                                        QStringLiteral("strong"), QStringLiteral("em"), QStringLiteral("span"),
                                        QStringLiteral("td"), QStringLiteral("th")};
    return !inline_.contains(name.toLower());
}

// &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric references; anything else stays as written.
QString decodeReferences(const QString& text)
{
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|lt|gt|amp|quot|apos|nbsp);"));
    QString out;
    qsizetype last = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            // Skipping leaves last where it was, so a refused reference such as "&#0;" is copied
            // unchanged with the next stretch.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
        } else {
            static const QHash<QString, char32_t> named = {{QStringLiteral("lt"), U'<'},   {QStringLiteral("gt"), U'>'},
                                                           {QStringLiteral("amp"), U'&'},  {QStringLiteral("quot"), U'"'},
                                                           {QStringLiteral("apos"), U'\''}, {QStringLiteral("nbsp"), U' '}};
            code = named.value(name);
        }
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += QString::fromUcs4(&code, 1);
        last = m.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

} // namespace

QStringList PlainLines(const QString& html)
{
    QString text;
    qsizetype last = 0;
    for (auto it = programTag().globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Decoding comes after the cut at tags, so "&lt;b&gt;" ends up as the text "<b>" and is
        // not dropped as markup.
        text += decodeReferences(html.sliced(last, m.capturedStart() - last));
        if (breaksLine(m.captured(2))) text += u'\n';
        last = m.capturedEnd();
    }
    text += decodeReferences(html.sliced(last));
    QStringList lines;
    // Breaks already in the fragment split it too; the empty piece inside "\r\n" is skipped.
    for (const QString& line : text.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty()) lines << line.trimmed();
    return lines;
}

} // namespace HtmlText
