/*
 * Turns script text into a flat list of tokens in one pass from left to right, and turns token
 * types back into words for error messages. tokenize skips blanks and comments, then decides by
 * the first character whether a name, number, string or symbol starts, looking ahead at most two
 * characters. One keyword table serves both directions, so a word added there is recognised and
 * can be described. The line counter moves only at line feeds, and the first malformed piece ends
 * the work with a CompileError.
 */
#include "declaration/script/PasLexer.h"

#include "declaration/script/PasProgram.h"

#include <QHash>
#include <limits>

namespace pas::detail {

namespace {

// Keys must be lower case, because tokenize lower-cases a word before the lookup. Each type should
// have one spelling, because describe searches the table by value.
const QHash<QString, T>& keywords()
{
    static const QHash<QString, T> table = {
        {QStringLiteral("and"), T::KwAnd}, {QStringLiteral("array"), T::KwArray},
        {QStringLiteral("begin"), T::KwBegin}, {QStringLiteral("case"), T::KwCase},
        {QStringLiteral("const"), T::KwConst}, {QStringLiteral("div"), T::KwDiv},
        {QStringLiteral("do"), T::KwDo}, {QStringLiteral("downto"), T::KwDownto},
        {QStringLiteral("else"), T::KwElse}, {QStringLiteral("end"), T::KwEnd},
        {QStringLiteral("for"), T::KwFor}, {QStringLiteral("function"), T::KwFunction},
        {QStringLiteral("if"), T::KwIf}, {QStringLiteral("in"), T::KwIn},
        {QStringLiteral("mod"), T::KwMod}, {QStringLiteral("not"), T::KwNot},
        {QStringLiteral("of"), T::KwOf}, {QStringLiteral("or"), T::KwOr},
        {QStringLiteral("procedure"), T::KwProcedure}, {QStringLiteral("repeat"), T::KwRepeat},
        {QStringLiteral("shl"), T::KwShl}, {QStringLiteral("shr"), T::KwShr},
        {QStringLiteral("then"), T::KwThen}, {QStringLiteral("to"), T::KwTo},
        {QStringLiteral("until"), T::KwUntil}, {QStringLiteral("uses"), T::KwUses},
        {QStringLiteral("var"), T::KwVar}, {QStringLiteral("while"), T::KwWhile},
        {QStringLiteral("xor"), T::KwXor}, {QStringLiteral("unit"), T::KwUnit},
        {QStringLiteral("interface"), T::KwInterface}, {QStringLiteral("implementation"), T::KwImplementation},
        {QStringLiteral("initialization"), T::KwInitialization}, {QStringLiteral("finalization"), T::KwFinalization},
        {QStringLiteral("type"), T::KwType}, {QStringLiteral("nil"), T::KwNil},
        {QStringLiteral("program"), T::KwProgram}, {QStringLiteral("try"), T::KwTry},
        {QStringLiteral("with"), T::KwWith}, {QStringLiteral("goto"), T::KwGoto},
        {QStringLiteral("label"), T::KwLabel}, {QStringLiteral("record"), T::KwRecord},
        {QStringLiteral("class"), T::KwClass},
    };
    return table;
}

// Letters are Unicode letters, so names may hold Polish ones.
bool isIdentStart(QChar c) { return c == QLatin1Char('_') || c.isLetter(); }
bool isIdentChar(QChar c) { return c == QLatin1Char('_') || c.isLetterOrNumber(); }
// ASCII digits only, so that subtracting '0' gives the digit's value; isLetterOrNumber above also
// accepts other digits.
bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }
// Gives -1 for anything that is not a hexadecimal digit, including the null character that at()
// returns past the end, so a test for >= 0 is enough to end a digit loop.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

[[noreturn]] void fail(int line, const QString& message) { throw CompileError(message, line); }

} // namespace

std::vector<Token> tokenize(const QString& src, int firstLine)
{
    std::vector<Token> out;
    // Room for about one token per three characters; the vector still grows when there are more.
    out.reserve(src.size() / 3 + 4);
    int line = firstLine;
    const qsizetype n = src.size();
    qsizetype i = 0;
    // Past the end this gives a null character, which matches no digit, quote or symbol, so
    // looking ahead needs no bounds check.
    auto at = [&](qsizetype k) { return k < n ? src[k] : QChar(); };
    auto push = [&](T type, int l) { Token t; t.type = type; t.line = l; out.push_back(std::move(t)); };

    while (i < n) {
        const QChar c = src[i];
        // Must come before the test for blanks, which would also swallow the line feed and leave
        // the line uncounted.
        if (c == QLatin1Char('\n')) { ++line; ++i; continue; }
        if (c.unicode() <= 32 || c.unicode() == 0xFEFF || c.unicode() == 0xA0) { ++i; continue; }   // blanks, BOM, no-break space
        // comments
        if (c == QLatin1Char('{')) {
            // An unclosed comment is reported at the line where it opens, not at the end of the
            // text. Comments do not nest: the first closing brace ends this one.
            const int start = line;
            ++i;
            while (i < n && src[i] != QLatin1Char('}')) { if (src[i] == QLatin1Char('\n')) ++line; ++i; }
            if (i >= n) fail(start, QStringLiteral("niezakończony komentarz"));
            ++i;
            continue;
        }
        if (c == QLatin1Char('(') && at(i + 1) == QLatin1Char('*')) {
            const int start = line;
            // Both opening characters are passed first, so the star in "(*)" cannot also serve as
            // the start of the closing pair.
            i += 2;
            while (i < n && !(src[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char(')'))) {
                if (src[i] == QLatin1Char('\n')) ++line;
                ++i;
            }
            if (i >= n) fail(start, QStringLiteral("niezakończony komentarz"));
            i += 2;
            continue;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('/')) {
            while (i < n && src[i] != QLatin1Char('\n')) ++i;
            // The line feed is left for the main loop, which counts it.
            continue;
        }
        const int tokLine = line;
        if (isIdentStart(c)) {
            const qsizetype b = i;
            while (i < n && isIdentChar(src[i])) ++i;
            Token t;
            t.line = tokLine;
            // The text keeps its spelling for messages; only the keyword lookup ignores case.
            t.text = src.mid(b, i - b);
            if (t.text.size() > 255) fail(tokLine, QStringLiteral("zbyt długi identyfikator"));
            const auto k = keywords().constFind(t.text.toLower());
            t.type = k == keywords().constEnd() ? T::Ident : k.value();
            out.push_back(std::move(t));
            continue;
        }
        // A "$" with no hexadecimal digit after it is no number and ends as a forbidden character
        // below.
        if (isDigit(c) || (c == QLatin1Char('$') && hexValue(at(i + 1)) >= 0)) {
            Token t;
            t.type = T::Number;
            t.line = tokLine;
            if (c == QLatin1Char('$')) {
                ++i;
                // Wider than the result, so the check after each digit sees an overflow before
                // anything wraps: v is below 2^64 when a digit is added, and the sum is below
                // 2^68.
                unsigned __int128 v = 0;
                while (i < n && hexValue(src[i]) >= 0) {
                    v = v * 16 + hexValue(src[i++]);
                    if (v > static_cast<unsigned __int128>(std::numeric_limits<quint64>::max()))
                        fail(tokLine, QStringLiteral("zbyt duża liczba"));
                }
                const qint64 s = static_cast<qint64>(static_cast<quint64>(v));   // $FFFFFFFFFFFFFFFF is -1
                // The smallest fitting integer type is chosen after the change of sign: $FF is the
                // int 255, $FFFFFFFF does not fit an int and stays the 64-bit 4294967295.
                t.number = (s >= std::numeric_limits<qint32>::min() && s <= std::numeric_limits<qint32>::max())
                               ? Variant(static_cast<int>(s)) : Variant(s);
                out.push_back(std::move(t));
                continue;
            }
            const qsizetype b = i;
            while (i < n && isDigit(src[i])) ++i;
            bool real = false;
            // A point belongs to the number only when a digit follows. "1..5" therefore gives 1,
            // ".." and 5, as array bounds and case labels need.
            if (at(i) == QLatin1Char('.') && isDigit(at(i + 1))) {
                real = true;
                ++i;
                while (i < n && isDigit(src[i])) ++i;
            }
            // The "e" is taken only when digits follow, with or without a sign; otherwise it
            // starts a name of its own.
            if ((at(i) == QLatin1Char('e') || at(i) == QLatin1Char('E')) &&
                (isDigit(at(i + 1)) || ((at(i + 1) == QLatin1Char('+') || at(i + 1) == QLatin1Char('-')) && isDigit(at(i + 2))))) {
                real = true;
                // Passes the "e" and the sign or first digit, which the condition has already
                // checked.
                i += 2;
                while (i < n && isDigit(src[i])) ++i;
            }
            const QString text = src.mid(b, i - b);
            qint64 iv;
            if (!real && VariantText::parseInt64(text, iv)) {
                // The text has no sign, so the upper bound is enough: 2147483647 becomes an int,
                // 2147483648 a 64-bit integer. Digits that parseInt64 refuses are read as a
                // floating-point number instead.
                t.number = (iv <= std::numeric_limits<qint32>::max()) ? Variant(static_cast<int>(iv)) : Variant(iv);
            } else {
                double d;
                if (!VariantText::parseFloat(text, d)) fail(tokLine, QStringLiteral("niepoprawna liczba %1").arg(text));
                t.number = Variant(d);
            }
            out.push_back(std::move(t));
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('#')) {
            Token t;
            t.type = T::String;
            t.line = tokLine;
            // Quoted pieces and character codes that touch make one token: 'a'#13#10'b' is a
            // single string of four characters.
            while (i < n && (src[i] == QLatin1Char('\'') || src[i] == QLatin1Char('#'))) {
                if (src[i] == QLatin1Char('\'')) {
                    ++i;
                    for (;;) {
                        // A literal must close on the line where it opens, so a forgotten quote is
                        // reported there and does not swallow the lines below.
                        if (i >= n || src[i] == QLatin1Char('\n') || src[i] == QLatin1Char('\r'))
                            fail(tokLine, QStringLiteral("niezakończony napis"));
                        if (src[i] == QLatin1Char('\'')) {
                            // Two quotes inside a literal stand for one: 'it''s' gives it's, and
                            // '''' gives a single quote.
                            if (at(i + 1) == QLatin1Char('\'')) { t.text += QLatin1Char('\''); i += 2; continue; }
                            ++i;
                            break;
                        }
                        t.text += src[i++];
                    }
                } else {
                    ++i;
                    qint64 code = 0;
                    bool any = false;
                    if (at(i) == QLatin1Char('$')) {
                        ++i;
                        // Stops as soon as the code passes 0xFFFF, so a long run of digits cannot
                        // overflow; the check below then refuses it. #65 and #$41 both give "A".
                        while (i < n && hexValue(src[i]) >= 0) { code = code * 16 + hexValue(src[i++]); any = true; if (code > 0xFFFF) break; }
                    } else {
                        while (i < n && isDigit(src[i])) { code = code * 10 + (src[i++].unicode() - '0'); any = true; if (code > 0xFFFF) break; }
                    }
                    if (!any || code > 0xFFFF) fail(tokLine, QStringLiteral("niepoprawny kod znaku"));
                    // The code is one UTF-16 unit, so a character above 0xFFFF has to be written
                    // as its two surrogates.
                    t.text += QChar(static_cast<char16_t>(code));
                }
            }
            out.push_back(std::move(t));
            continue;
        }
        // From here i is past the first character, so the symbols of two characters take one more
        // step.
        ++i;
        const QChar nx = at(i);
        switch (c.unicode()) {
        case '+': push(T::Plus, tokLine); break;
        case '-': push(T::Minus, tokLine); break;
        case '*': push(T::Star, tokLine); break;
        case '/': push(T::Slash, tokLine); break;
        case '=': push(T::Eq, tokLine); break;
        case '(': push(T::LParen, tokLine); break;
        case ')': push(T::RParen, tokLine); break;
        case '[': push(T::LBracket, tokLine); break;
        case ']': push(T::RBracket, tokLine); break;
        case ',': push(T::Comma, tokLine); break;
        case ';': push(T::Semicolon, tokLine); break;
        case '^': push(T::Caret, tokLine); break;
        case '@': push(T::At, tokLine); break;
        // The longer symbol wins: "<=" is one token, while "< =" is two.
        case '<':
            if (nx == QLatin1Char('>')) { push(T::Ne, tokLine); ++i; }
            else if (nx == QLatin1Char('=')) { push(T::Le, tokLine); ++i; }
            else push(T::Lt, tokLine);
            break;
        case '>':
            if (nx == QLatin1Char('=')) { push(T::Ge, tokLine); ++i; }
            else push(T::Gt, tokLine);
            break;
        case ':':
            if (nx == QLatin1Char('=')) { push(T::Assign, tokLine); ++i; }
            else push(T::Colon, tokLine);
            break;
        case '.':
            if (nx == QLatin1Char('.')) { push(T::DotDot, tokLine); ++i; }
            else push(T::Dot, tokLine);
            break;
        default:
            fail(tokLine, QStringLiteral("niedozwolony znak \"%1\"").arg(c));
        }
    }
    // The closing Eof is there even for empty text. The parser relies on it: it stops at the last
    // token and reads it without checking bounds.
    push(T::Eof, line);
    return out;
}

// The words are Polish because they are put into messages shown to the script's author.
QString describe(T type)
{
    switch (type) {
    case T::Eof: return QStringLiteral("koniec tekstu");
    case T::Ident: return QStringLiteral("identyfikator");
    case T::Number: return QStringLiteral("liczba");
    case T::String: return QStringLiteral("napis");
    case T::Plus: return QStringLiteral("\"+\"");
    case T::Minus: return QStringLiteral("\"-\"");
    case T::Star: return QStringLiteral("\"*\"");
    case T::Slash: return QStringLiteral("\"/\"");
    case T::Eq: return QStringLiteral("\"=\"");
    case T::Ne: return QStringLiteral("\"<>\"");
    case T::Lt: return QStringLiteral("\"<\"");
    case T::Gt: return QStringLiteral("\">\"");
    case T::Le: return QStringLiteral("\"<=\"");
    case T::Ge: return QStringLiteral("\">=\"");
    case T::Assign: return QStringLiteral("\":=\"");
    case T::LParen: return QStringLiteral("\"(\"");
    case T::RParen: return QStringLiteral("\")\"");
    case T::LBracket: return QStringLiteral("\"[\"");
    case T::RBracket: return QStringLiteral("\"]\"");
    case T::Comma: return QStringLiteral("\",\"");
    case T::Semicolon: return QStringLiteral("\";\"");
    case T::Colon: return QStringLiteral("\":\"");
    case T::Dot: return QStringLiteral("\".\"");
    case T::DotDot: return QStringLiteral("\"..\"");
    case T::Caret: return QStringLiteral("\"^\"");
    case T::At: return QStringLiteral("\"@\"");
    default: break;
    }
    // A scan of the whole table, good enough for messages and type names.
    for (auto it = keywords().constBegin(); it != keywords().constEnd(); ++it)
        if (it.value() == type) return QLatin1Char('"') + it.key() + QLatin1Char('"');
    return QStringLiteral("?");
}

// Shows the name or number itself; a string literal is only called a string, so its contents do
// not enter the message.
QString describe(const Token& t)
{
    switch (t.type) {
    case T::Ident: return QLatin1Char('"') + t.text + QLatin1Char('"');
    case T::Number: return QLatin1Char('"') + t.number.toString() + QLatin1Char('"');
    case T::String: return QStringLiteral("napis");
    default: return describe(t.type);
    }
}

} // namespace pas::detail
