/*
 * Text and number functions for form scripts, in two layers. The ScriptText functions do the work
 * on plain Qt and C++ values; the unnamed-namespace wrappers below unpack A.Values, call them or
 * do a small job directly, and store the result in Value. RegisterTextFunctions ties each wrapper
 * to its script name and signature, so a wrapper's argument indexes and its registered parameter
 * list must change together. The word functions share CleanForWords, and positions in strings and
 * word lists count from 1, with 0 meaning none. There is no shared mutable state.
 */
#include "declaration/script/UVYRPasInterpreterFunctions.h"

#include "declaration/script/UVYRPasInterpreter.h"
#include "platform/Prompter.h"

#include <cmath>
#include <limits>

namespace ScriptText {

namespace {
// A tab is not a break, so it stays inside a word.
bool isWordBreak(QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' '); }

// Comma and dot also end a word here, unlike in IleSlow, which counts only the separators
// CleanForWords keeps: "a,b" gives two entries here but a count of 1 there.
QStringList words(const QString& text)
{
    const QString clean = CleanForWords(text);
    QStringList out;
    QString word;
    for (QChar c : clean) {
        // The empty check matters for text such as "a, b", where comma and blank follow each other
        // and would otherwise add an empty word and shift later positions.
        if (isWordBreak(c) || c == QLatin1Char(',') || c == QLatin1Char('.')) {
            if (!word.isEmpty()) out << word;
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty()) out << word;
    return out;
}

// Upper bound on the length LoadChar may be asked to build, in characters.
constexpr int kMaxText = 64 * 1024 * 1024;
} // namespace

// Strips every character up to code 32 at both ends, control characters included; a no-break space
// (160) stays.
QString Trim(const QString& S)
{
    qsizetype b = 0, e = S.size();
    while (b < e && S[b].unicode() <= 32) ++b;
    while (e > b && S[e - 1].unicode() <= 32) --e;
    return S.mid(b, e - b);
}

// Reduces a run of breaks to its last one and drops breaks beside a hyphen, so "a  - b" becomes
// "a-b" with 0 separators and counts as one word. Separators may be null when the caller wants
// only the text.
QString CleanForWords(const QString& Text, int* Separators)
{
    const QString t = Trim(Text);
    QString out;
    out.reserve(t.size());
    int separators = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (isWordBreak(c)) {
            // Trimming first means no break stands at either end, so each one kept here lies
            // between two words.
            const bool nextJoins = i + 1 < t.size() && (isWordBreak(t[i + 1]) || t[i + 1] == QLatin1Char('-'));
            const bool afterHyphen = i > 0 && t[i - 1] == QLatin1Char('-');
            if (nextJoins || afterHyphen) continue;
            ++separators;
        }
        out += c;
    }
    if (Separators) *Separators = separators;
    return out;
}

// Words are separators plus one, which fails only for empty text, hence the separate 0.
int IleSlow(const QString& Text)
{
    int separators = 0;
    const QString clean = CleanForWords(Text, &separators);
    return clean.isEmpty() ? 0 : separators + 1;
}

// Words come out in the order of Positions, not of the text, and a repeated position repeats its
// word: "a b c" with {3, 1, 3} gives "c a c". Positions outside 1 to the word count are skipped.
QString DajSlowa(const QString& Text, const std::vector<int>& Positions)
{
    const QStringList w = words(Text);
    QStringList out;
    for (int p : Positions)
        if (p >= 1 && p <= w.size()) out << w[p - 1];
    return out.join(QLatin1Char(' '));
}

// Keeps text order and ignores positions that match no word. The result is rejoined with single
// blanks, so commas, dots and line breaks are lost even when Positions is empty.
QString DajBezSlow(const QString& Text, const std::vector<int>& Positions)
{
    const QStringList w = words(Text);
    QStringList out;
    for (qsizetype i = 0; i < w.size(); ++i)
        if (std::find(Positions.begin(), Positions.end(), static_cast<int>(i + 1)) == Positions.end()) out << w[i];
    return out.join(QLatin1Char(' '));
}

// Turns U and D into a power of ten, 10^e, scales X by it, cuts or rounds to a whole number and
// scales back.
double Zaokraglij(double X, double U, int D, bool Truncate)
{
    if (!std::isfinite(X) || !std::isfinite(U)) throw AppError(QStringLiteral("Zaokraglij - niepoprawna wartość."));
    // The exponent is defined for U >= 0; a negative unit counts by its size.
    long double u = std::fabs(static_cast<long double>(U));
    // With U = 0 the unit is 10^-D. From 1 up, e is the power of ten at or above U: 50 goes 5, 0.5
    // and gives e = 2, so rounding is to hundreds. Below 1, D caps the decimals: 0.05 needs k = 2,
    // but D = 1 gives e = -1.
    int e = 0;
    if (u == 0) {
        e = -D;
    } else if (u >= 1) {
        while (u > 1 && e < 400) { u /= 10; ++e; }
    } else {
        int k = 0;
        while (u < 1 && k < 400) { u *= 10; ++k; }
        e = std::max(-k, -D);
    }
    const long double x = X;
    // The power is taken of |e| and then divided or multiplied, so that 10^2 is used rather than
    // the inexact 10^-2.
    const long double p = std::pow(10.0L, std::abs(e));
    if (Truncate) {
        const long double n = std::trunc(e > 0 ? x / p : x * p);
        return static_cast<double>(e > 0 ? n * p : n / p);
    }
    // The small push away from zero makes up for binary error: 1.005 at e = -2 scales to just
    // under 100.5, the push lifts it over, and the result is 1.01.
    const long double s = X >= 0 ? 1 : -1;
    const long double v = (e > 0 ? x / p : x * p) + s * 0.0000001L;
    // The scaled value must fit 64 bits, not X itself: 1e17 at e = -2 becomes 1e19 and is refused.
    if (v > 9223372036854775807.0L)
        throw AppError(QStringLiteral("RoundToFloat - błąd przekroczenia zakresu \"MaxInt64\"."));
    if (v < -9223372036854775808.0L)
        throw AppError(QStringLiteral("RoundToFloat - błąd przekroczenia zakresu \"MinInt64\"."));
    long double n = std::trunc(v);
    if (std::fabs(v - n) >= 0.5L) n += s;
    const long double r = e > 0 ? n * p : n / p;
    if (std::fabs(r) > std::numeric_limits<double>::max())   // rounded up past the largest double
        throw AppError(QStringLiteral("RoundToFloat - błąd przekroczenia zakresu \"MaxInt64\"."));
    return static_cast<double>(r);
}

// Pads on the left with the first character of C up to N characters: "0", "7", 3 gives "007".
// Longer text is returned whole, never cut.
QString LoadChar(const QString& C, const QString& S, int N)
{
    if (C.isEmpty() || S.size() >= N) return S;
    if (N > kMaxText) throw AppError(QStringLiteral("LoadChar - zbyt długi napis."));
    return QString(N - S.size(), C[0]) + S;
}

// From counts from 1, and a smaller value is raised to 1 without shortening Count: "abcdef", 0, 3
// gives "abc".
QString Copy(const QString& S, qint64 From, qint64 Count)
{
    if (From < 1) From = 1;
    if (From > S.size() || Count <= 0) return QString(QLatin1String(""));
    // Capping Count at the text length keeps the cast in range for huge script values.
    return S.mid(From - 1, static_cast<qsizetype>(std::min<qint64>(Count, S.size())));
}

// Every failure gives 0, including a value beyond int such as "2147483648", so a caller cannot
// tell it from a real zero.
int StrToInt(const QString& S)
{
    // Leading blanks are skipped, trailing ones are not; "$" and "0x" introduce hexadecimal digits.
    qsizetype i = 0;
    while (i < S.size() && S[i] == QLatin1Char(' ')) ++i;
    const QString t = S.mid(i);
    if (t.isEmpty() || t.back().unicode() <= 32) return 0;
    qint64 v;
    if (!VariantText::parseInt64(t, v)) return 0;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(v);
}

} // namespace ScriptText

namespace {

QString text(const TVYRPasInterpreterArgs& a, int i) { return a.Values[i].toString(); }

// Unusable items become 0, which matches no word because positions start at 1. A value that is not
// an array gives an empty list: DajSlowa then returns nothing, DajBezSlow all words.
std::vector<int> positions(const Variant& v)
{
    std::vector<int> out;
    if (!v.isArray()) return out;
    for (const Variant& item : v.arrayData().items) {
        try {
            const qint64 p = item.toInt64();
            out.push_back(p < 0 || p > 0x7FFFFFFF ? 0 : static_cast<int>(p));
        } catch (const VariantError&) {
            out.push_back(0);
        }
    }
    return out;
}

// The second argument is a set of characters, not a substring: "banana" with "an" leaves "b".
void UsunZnaki(Variant& Value, TVYRPasInterpreterArgs& A)
{
    QString s = text(A, 0);
    const QString z = text(A, 1);
    s.removeIf([&z](QChar c) { return z.contains(c); });
    Value = Variant(s);
}

void UsunCRLF(Variant& Value, TVYRPasInterpreterArgs& A)
{
    QString s = text(A, 0);
    // The pair must go first; otherwise each CRLF would become two blanks.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    Value = Variant(s);
}

void IntToStr(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(QString::number(A.Values[0].toInt64())); }
// The ScriptText:: prefix is needed in these wrappers, as the bare name finds the wrapper itself.
void StrToInt(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(ScriptText::StrToInt(text(A, 0))); }

// indexOf gives -1 when nothing is found, so adding 1 yields 0. An empty search text is handled
// apart because indexOf would find it at the start and yield 1.
void Pos(Variant& Value, TVYRPasInterpreterArgs& A)
{
    const QString sub = text(A, 0);
    Value = Variant(sub.isEmpty() ? 0 : static_cast<int>(text(A, 1).indexOf(sub) + 1));
}

void Trim(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(ScriptText::Trim(text(A, 0))); }

void Copy(Variant& Value, TVYRPasInterpreterArgs& A)
{
    Value = Variant(ScriptText::Copy(text(A, 0), A.Values[1].toInt64(), A.Values[2].toInt64()));
}

void LoadChar(Variant& Value, TVYRPasInterpreterArgs& A)
{
    Value = Variant(ScriptText::LoadChar(text(A, 0), text(A, 1), A.Values[2].toInt()));
}

void Zaokraglij(Variant& Value, TVYRPasInterpreterArgs& A)
{
    Value = Variant(ScriptText::Zaokraglij(A.Values[0].toDouble(), A.Values[1].toDouble(),
                                           static_cast<int>(A.Values[2].toInt64()), A.Values[3].toBool()));
}

void IleSlow(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(ScriptText::IleSlow(text(A, 0))); }
void DajSlowa(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(ScriptText::DajSlowa(text(A, 0), positions(A.Values[1]))); }
void DajBezSlow(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(ScriptText::DajBezSlow(text(A, 0), positions(A.Values[1]))); }

// Returns the text shown, so a script can use the call as an expression.
void Komunikat(Variant& Value, TVYRPasInterpreterArgs& A)
{
    const QString s = text(A, 0);
    Prompter::instance().messageBox(s, QStringLiteral("Informacja"), mb::OK | mb::ICONINFORMATION);
    Value = Variant(s);
}

void UpperCase(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(text(A, 0).toUpper()); }
void LowerCase(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(text(A, 0).toLower()); }
// Counts UTF-16 units, so a character outside the basic plane counts as 2.
void Length(Variant& Value, TVYRPasInterpreterArgs& A) { Value = Variant(static_cast<int>(text(A, 0).size())); }

} // namespace

void RegisterTextFunctions(TVYRPasInterpreter* I)
{
    // Type codes for the signatures below, where the result type comes first and the parameters
    // follow in the order the wrappers read them.
    constexpr quint16 S = Variant::String, N = Variant::Integer, D = Variant::Double, B = Variant::Byte,
                      L = Variant::Boolean, W = Variant::ArrayFlag | Variant::Word;
    I->RegisterGlobalFunction(QStringLiteral("UsunZnaki"), S, {S, S}, UsunZnaki);
    I->RegisterGlobalFunction(QStringLiteral("UsunCRLF"), S, {S}, UsunCRLF);
    I->RegisterGlobalFunction(QStringLiteral("IntToStr"), S, {N}, IntToStr);
    I->RegisterGlobalFunction(QStringLiteral("StrToInt"), N, {S}, StrToInt);
    I->RegisterGlobalFunction(QStringLiteral("Pos"), N, {S, S}, Pos);
    I->RegisterGlobalFunction(QStringLiteral("Trim"), S, {S}, Trim);
    I->RegisterGlobalFunction(QStringLiteral("Copy"), S, {S, N, N}, Copy);
    I->RegisterGlobalFunction(QStringLiteral("LoadChar"), S, {S, S, N}, LoadChar);
    I->RegisterGlobalFunction(QStringLiteral("Zaokraglij"), D, {D, D, B, L}, Zaokraglij);
    I->RegisterGlobalFunction(QStringLiteral("IleSlow"), N, {S}, IleSlow);
    I->RegisterGlobalFunction(QStringLiteral("DajSlowa"), S, {S, W}, DajSlowa);
    I->RegisterGlobalFunction(QStringLiteral("DajBezSlow"), S, {S, W}, DajBezSlow);
    I->RegisterGlobalFunction(QStringLiteral("Komunikat"), S, {S}, Komunikat);
    I->RegisterGlobalFunction(QStringLiteral("UpperCase"), S, {S}, UpperCase);
    I->RegisterGlobalFunction(QStringLiteral("LowerCase"), S, {S}, LowerCase);
    I->RegisterGlobalFunction(QStringLiteral("Length"), N, {S}, Length);
}
