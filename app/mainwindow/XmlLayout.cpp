/*
 * Lays XML text out with one element per line, turns text into page markup that shows it
 * literally, and decodes numeric character references. Formatting cuts the text into tokens by
 * searching for angle brackets, without an XML parser, then walks them once and picks line breaks
 * and indentation from the neighbouring tokens. The three public functions share no state and do
 * not call one another. Formatting has to come before the conversion for display, which leaves no
 * "<" for it to find.
 */
#include "app/mainwindow/XmlLayout.h"

#include <QRegularExpression>
#include <vector>

namespace {

enum class Kind { Text, Open, Empty, Close, PI, Comment };

struct Token {
    Kind kind;
    QString text;
};

// The special forms are tested before the general ones, and a tag that matches none of them counts
// as an opening tag.
Kind tagKind(const QString& tag)
{
    if (tag.startsWith(QLatin1String("<!--")) && tag.endsWith(QLatin1String("-->"))) return Kind::Comment;
    if (tag.startsWith(QLatin1String("<?")) && tag.endsWith(QLatin1String("?>"))) return Kind::PI;
    if (tag.startsWith(QLatin1String("</"))) return Kind::Close;
    if (tag.endsWith(QLatin1String("/>"))) return Kind::Empty;
    return Kind::Open;
}

// Whitespace between tags is dropped, which removes any old indentation, while other text is kept
// untrimmed. So "<a> <b>1</b></a>" gives Open, Open, Text, Close, Close. A "<" without a later ">"
// ends the search and the remainder becomes text.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const qsizetype lt = s.indexOf(QLatin1Char('<'), pos);
        if (lt < 0) break;
        const qsizetype gt = s.indexOf(QLatin1Char('>'), lt);
        if (gt < 0) break;
        const QString between = s.mid(pos, lt - pos);
        if (!between.trimmed().isEmpty()) tokens.push_back({Kind::Text, between});
        const QString tag = s.mid(lt, gt - lt + 1);
        tokens.push_back({tagKind(tag), tag});
        pos = gt + 1;
    }
    const QString rest = s.mid(pos);
    if (!rest.trimmed().isEmpty()) tokens.push_back({Kind::Text, rest});
    return tokens;
}

bool opensLine(Kind k) { return k == Kind::Open || k == Kind::Empty || k == Kind::Comment; }

} // namespace

namespace XmlLayout {

// For "<a><b>1</b></a>" the result is "<a>", then "  <b>1</b>" indented by two spaces, then
// "</a>", each line ended by CRLF. Text without any "<" is only stripped of CRLF and trimmed.
QString Format(const QString& xml)
{
    QString s = xml;
    s.remove(QStringLiteral("\r\n"));
    s = s.trimmed();
    if (!s.contains(QLatin1Char('<'))) return s;
    const std::vector<Token> tokens = tokenize(s);
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    int level = 0;
    auto indent = [&level] { return QString(2 * std::max(level, 0), QLatin1Char(' ')); };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        const bool hasNext = i + 1 < tokens.size();
        const Kind next = hasNext ? tokens[i + 1].kind : Kind::Text;
        const bool first = i == 0;
        const bool afterText = !first && tokens[i - 1].kind == Kind::Text;
        const bool afterOpen = !first && tokens[i - 1].kind == Kind::Open;
        switch (t.kind) {
        case Kind::Text:
            out += t.text;
            // An opening tag followed by text did not raise the level, so the text does it when a
            // child follows.
            if (hasNext && opensLine(next)) {
                out += crlf;
                ++level;
            }
            break;
        case Kind::Open:
            out += indent() + t.text;
            if (hasNext && opensLine(next)) {
                out += crlf;
                ++level;
            }
            break;
        case Kind::Empty:
        case Kind::PI:
        case Kind::Comment:
            if (!first && !afterText) out += indent();
            out += t.text + crlf;
            break;
        case Kind::Close:
            // A closing tag right after text or its opening tag stays on that line, as in
            // "<a></a>".
            if (!first && !afterText && !afterOpen) out += indent();
            out += t.text + crlf;
            break;
        }
        // Lowered before the parent's closing tag is written, so that it lines up with the
        // parent's opening tag.
        if ((t.kind == Kind::Empty || t.kind == Kind::Close) && hasNext && next == Kind::Close && level > 0) --level;
    }
    return out;
}

QString Displayable(const QString& text)
{
    // The text is XML, so its "&" already start references: those stay and read once on the page. Any
    // other "&" is escaped, so that nothing in the text becomes markup.
    static const QRegularExpression bareAmp(
        QStringLiteral("&(?!(?:amp|lt|gt|quot|apos|#[0-9]{1,7}|#x[0-9A-Fa-f]{1,6});)"));
    QString s = text;
    // This has to run first: the later steps add "&" of their own, and "&nbsp;" would turn into
    // "&amp;nbsp;".
    s.replace(bareAmp, QStringLiteral("&amp;"));
    s.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    s.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    s.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    // Line breaks follow the bracket steps, which would otherwise escape the "<br>" tags. The pair
    // goes before the single characters, or one CRLF would give two breaks.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    s.replace(QLatin1Char('\r'), QStringLiteral("<br>"));
    s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return s;
}

QString DecodeCharRefs(const QString& text)
{
    static const QRegularExpression ref(QStringLiteral("&#(x[0-9A-Fa-f]{1,6}|[0-9]{1,7});"));
    QString out;
    qsizetype last = 0;
    auto it = ref.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString body = m.captured(1);
        bool ok = false;
        const uint code = body.startsWith(QLatin1Char('x')) ? body.mid(1).toUInt(&ok, 16) : body.toUInt(&ok, 10);
        out += text.mid(last, m.capturedStart() - last);
        if (ok && code == '&') {
            // Zero, surrogates and numbers above 0x10FFFF are not characters, so such a reference
            // stays as written; "&#65;" becomes "A", but "&#1114112;" is left alone.
            out += QStringLiteral("&amp;");   // the text stays XML: a bare "&" would start a reference
        } else if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            out += QString::fromUcs4(&c, 1);
        } else {
            out += m.captured(0);
        }
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

} // namespace XmlLayout
