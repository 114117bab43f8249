// Validation of element values against the node's facets, and their XML text.
#include "declaration/xsd/UVYRXSDXML3.h"
#include "declaration/xsd/QuotedValue.h"

#include "platform/ExactDecimal.h"
#include "platform/Error.h"

#include <QHash>
#include <QMutex>
#include <cmath>

#include <libxml/xmlerror.h>
#include <libxml/xmlregexp.h>
#include <libxml/globals.h>

// ---------------------------------------------------------------------------------------------------------
// XML Schema regular expressions

namespace {

// Stands in for libxml2's generic error handler while a pattern compiles. The signature has to
// match xmlGenericErrorFunc, variadic part included.
void quiet(void*, const char*, ...) {}

// Compiled patterns are kept for the life of the process: a generation checks the same few patterns for
// every occurrence.
class RegexpCache {
public:
    // Failed patterns are stored as nullptr entries, hence the test before each free.
    ~RegexpCache()
    {
        for (xmlRegexpPtr r : std::as_const(FCompiled))
            if (r)
                xmlRegFreeRegexp(r);
    }
    // nullptr when the pattern does not compile. The compiled automaton is shared; xmlRegexpExec only
    // reads it.
    xmlRegexpPtr get(const QByteArray& pattern)
    {
        // The lock covers the compile as well as the lookup, so two threads asking for the same
        // new pattern cannot both compile it and lose one automaton on insert. The pointer is used
        // after the lock is released; that holds because entries are not removed before the
        // destructor runs.
        QMutexLocker lock(&FMutex);
        auto it = FCompiled.constFind(pattern);
        if (it != FCompiled.constEnd())
            return it.value();
        // a pattern that does not compile is reported as an error line; keep libxml2's own complaint
        // off the console (the handler is per thread and restored at once)
        xmlGenericErrorFunc savedFunc = xmlGenericError;
        void* savedContext = xmlGenericErrorContext;
        xmlSetGenericErrorFunc(nullptr, quiet);
        xmlRegexpPtr r = xmlRegexpCompile(BAD_CAST pattern.constData());
        xmlSetGenericErrorFunc(savedContext, savedFunc);
        // A failed compile is stored too, as nullptr, so a bad pattern is compiled once and later
        // calls get the same answer from the table.
        FCompiled.insert(pattern, r);
        return r;
    }

private:
    QMutex FMutex;
    QHash<QByteArray, xmlRegexpPtr> FCompiled;
};

// A function-local static is built on first use, and C++ guarantees that concurrent first calls
// build it once.
RegexpCache& regexps()
{
    static RegexpCache cache;
    return cache;
}

} // namespace

// Returns 1 when the text matches, 0 when it does not, and -1 when the pattern is empty, does not
// compile or libxml2 fails while running it. The match covers the whole text, as XML Schema
// patterns are implicitly anchored: "[0-9]" accepts "5" but not "57".
int CheckRegExp(const QByteArray& pattern, const QByteArray& text)
{
    if (pattern.isEmpty())
        return -1;
    xmlRegexpPtr r = regexps().get(pattern);
    if (!r)
        return -1;
    int rc = xmlRegexpExec(r, BAD_CAST text.constData());
    if (rc < 0)
        return -1;
    return rc == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Validation

namespace {

// Checks one value against one node. run() settles fixed values, single enumerations and nulls
// first, then hands the value to one method chosen by base type, and then to enumerations(). The
// type methods return true when the value can go on to enumerations(), even if they reported
// errors, and false when it is of the wrong kind or unreadable.
class Validator {
public:
    Validator(TXSDClass* node, OleVariant& V, const QString& prefix, int pass)
        : N(node), V(V), FPrefix(prefix), FPass(pass) {}

    void run(QString& text);

private:
    TXSDClass* N;
    // A reference to the caller's value: decimalType() and yearOrMonth() replace it with a
    // converted or rounded one, and the caller sees the change.
    OleVariant& V;
    QString FPrefix;
    // Only printed in the error line and handed to GoErrors(); it does not affect which checks
    // run.
    int FPass;

    void err(const QString& message);
    bool textType(QString& text);
    bool booleanType(QString& text);
    bool decimalType(QString& text, ExactDecimal& value);
    bool dateType(QString& text);
    bool dateTimeType(QString& text);
    bool yearOrMonth(QString& text, bool year);
    bool integerType(QString& text);
    void patterns(const QString& text);
    // number is the exact value from decimalType(), or nullptr for the other types.
    void enumerations(QString& text, const ExactDecimal* number);
};

// Text of a facet for use in a message; "?" keeps the sentence readable when the facet has no
// text.
QString boundText(const OleVariant& b)
{
    QString t = b.toString();
    return t.isEmpty() ? QStringLiteral("?") : t;
}

bool isSet(const OleVariant& b)
{
    return !b.isEmpty() && !b.isNull();
}

struct Invalid {};   // a failure the type's own steps turn into "Nieprawidłowa wartość"

// Reads an integer facet. One that is not a 64-bit integer throws Invalid, which integerType()
// catches and reports as an invalid value.
std::int64_t boundInt(const OleVariant& b)
{
    auto v = b.toInt64();
    if (!v)
        throw Invalid{};
    return *v;
}

int compareNumbers(const ExactDecimal& a, const ExactDecimal& b)
{
    const auto c = a <=> b;
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Decimal text of a 128-bit number, which QString::number does not take. Messages need the width
// because a bound plus or minus one may leave the 64-bit range: 9223372036854775807 + 1 is printed
// as 9223372036854775808.
QString int128Text(__int128 v)
{
    // The digit loop below does not run for zero and would return an empty string.
    if (v == 0)
        return QStringLiteral("0");
    bool neg = v < 0;
    // Adding one before negating keeps the lowest __int128 from overflowing, and the one is given
    // back in unsigned arithmetic: -120 gives -(-119) = 119, then 120.
    unsigned __int128 u = neg ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    QString r;
    while (u) {
        // Digits come out lowest first, so each goes in front: 120 yields 0, 2, 1 and ends as
        // "120".
        r.prepend(QChar('0' + static_cast<int>(u % 10)));
        u /= 10;
    }
    return neg ? QLatin1Char('-') + r : r;
}

} // namespace

// Builds one error line and passes it on. The value is read from V at the moment of the call, so
// an error raised after decimalType() has turned a text into a float quotes the float.
void Validator::err(const QString& message)
{
    TXSDUnitState& u = XSDUnit();
    const QString namePart = FPrefix + N->Name() + QStringLiteral(", ") + u.CurrentPath;
    const QString valuePart = V.isNull() ? QString() : QuotedValue(V.toString());
    QString line;
    // The arg() overload taking several strings fills all places in one pass. With chained calls,
    // a "%1" inside the documentation or the value would itself be replaced.
    if (!N->FDocumentation.isEmpty())
        line = QStringLiteral("Nazwa: %1, Opis: %2, Wartość: %3, Nr Wywołania: %4 Komunikat: %5.")
                   .arg(namePart, N->FDocumentation, valuePart, QString::number(FPass), message);
    else
        line = QStringLiteral("Nazwa: %1, Wartość: %2, Nr Wywołania: %3 Komunikat: %4.")
                   .arg(namePart, valuePart, QString::number(FPass), message);
    // A line already in ReportedIndex is dropped whole: nothing is queued and GoErrors() is not
    // called. The comparison is on the full text, so the same fault with another path, value or
    // pass number is a new line.
    if (u.ReportedIndex.contains(line))
        return;
    // Queued before GoErrors() runs, since that call receives the names, the node and the pass but
    // not the message.
    u.PendingErrors.append(line);
    N->GoErrors(FPrefix + N->Name() + QStringLiteral(", ") + FPrefix + N->FTitle, N, FPass);
}

// The patterns are alternatives: one match is enough and ends the check without an error. If none
// matches, a single error is reported, worded by the result of the last non-empty pattern tried.
void Validator::patterns(const QString& text)
{
    if (!N->FRestriction)
        return;
    const QStringList& list = N->FRestriction->FPattern;
    const QByteArray utf8 = text.toUtf8();
    int last = -1, lastResult = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].isEmpty())
            continue;
        int r = CheckRegExp(list[i].toUtf8(), utf8);
        if (r == 1)
            return;
        last = i;
        lastResult = r;
    }
    // Still -1 when there was no pattern to try, so the text is not restricted.
    if (last < 0)
        return;
    // Only the last result decides here: if the first pattern is broken and the second merely does
    // not match, the message is about the text, not about the broken pattern.
    if (lastResult == -1)
        err(QStringLiteral("Nieprawidłowy \"xs:pattern\" %1").arg(list[last]));
    else if (!text.isEmpty())
        err(QStringLiteral("Tekst %1 zawiera nieprawidłowe znaki lub jest zapisany w nieprawidłowym formacie. "
                           "Wymagany format to:%2 ")
                .arg(QuotedValue(text), list.join(QStringLiteral(" lub "))));
    else
        err(QStringLiteral("Brak wartości"));
}

bool Validator::textType(QString& text)
{
    // A value of another kind is reported but not turned away; its string form still goes through
    // the cleaning and the facet checks below.
    if (!V.isText())
        err(QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ tekstowy").arg(V.kindName()));
    QString t = V.toString().trimmed();
    if (N->FBaseType == txsdString) {
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    } else if (N->FBaseType == txsdToken) {
        t.replace(QString::fromUtf8("˙ţ"), QLatin1String(" "));
        t.replace(QString::fromUtf8("˙"), QLatin1String(" "));
        t.replace(QString::fromUtf8("ţ"), QLatin1String(" "));
        t = StringToToken(t, true);
        // One pass of replace does not join longer runs: four spaces become two, and the next pass
        // makes them one. The loop ends when no double space is left.
        while (t.contains(QLatin1String("  ")))
            t.replace(QLatin1String("  "), QLatin1String(" "));
    } else {
        // Line breaks and tabs are removed here, not turned into spaces, so "a", tab, "b" becomes
        // "ab".
        t.remove(QLatin1Char('\n'));
        t.remove(QLatin1Char('\r'));
        t.remove(QLatin1Char('\t'));
    }
    const int L = static_cast<int>(t.size());
    // Limits of zero or less mean no limit. The length is taken after cleaning, so surrounding
    // blanks do not count. Patterns are tried only when the length fits, which leaves at most one
    // of these errors for a text.
    if (N->FMinLength > 0 && L < N->FMinLength) {
        if (N->FMinLength == 1)
            err(QStringLiteral("Tekst nie może być pusty"));
        else
            err(QStringLiteral("Ilość znaków tekstu nie może być mniejsza niż %1 znak/ów").arg(N->FMinLength));
    } else if (N->FMaxLength > 0 && N->FMaxLength < L) {
        err(QStringLiteral("Długość tekstu wynosi %1 znaków. Ilość znaków tekstu nie może przekraczać %2 znaków")
                .arg(L)
                .arg(N->FMaxLength));
    } else {
        patterns(t);
    }
    // The cleaned text is handed back even after an error, and the return value lets the
    // enumeration check go on.
    text = t;
    return true;
}

bool Validator::booleanType(QString& text)
{
    if (V.kind() != varBoolean && V.kind() != varByte) {
        err(QStringLiteral("Nieprawidłowy typ"));
        return false;
    }
    // For a boolean any non-zero number is true, a negative one included; a byte has to be above
    // zero.
    text = V.asInt64() != 0 && (V.kind() == varBoolean || V.asInt64() > 0) ? QStringLiteral("1") : QStringLiteral("0");
    return true;
}

// Works on an exact decimal d from start to end, because a double cannot hold most decimal
// fractions exactly. V is kept in step where d is rounded, text receives the XML form, and value
// receives d for the enumeration check.
bool Validator::decimalType(QString& text, ExactDecimal& value)
{
    switch (V.kind()) {
    case varDouble: case varSingle: case varCurrency: case varString: case varUString: case varByte:
    case varInteger: case varInt64: case varSmallint: case varShortInt:
        break;
    default:
        err(QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwana wartość liczbowa").arg(V.kindName()));
        return false;
    }
    std::optional<ExactDecimal> d;
    if (V.isText()) {
        d = ExactDecimal::parse(V.asText());
        if (!d) {
            err(QStringLiteral("Nieprawidłowa wartość"));
            return false;
        }
        // From here on V is a float, so the isFloat() branch further down and enumerations() treat
        // a number given as text like one given as a double. The digits still come from d, not
        // from this double.
        V = OleVariant::Float(d->toDouble().value_or(0));
    } else if (V.isFloat()) {
        // Infinity and NaN have no decimal digits, so they must be turned away before a text is
        // made and parsed.
        if (!std::isfinite(V.asDouble())) {
            err(QStringLiteral("Nieprawidłowa wartość"));
            return false;
        }
        QString t = FloatToStrGeneral(V.asDouble());
        // An exponent form is replaced by the text VarToStrInternal() makes with the XML format
        // settings before it is parsed.
        if (t.contains(QLatin1Char('E')))
            t = VarToStrInternal(N, XMLFS, V);
        d = ExactDecimal::parse(t);
    } else if (V.kind() == varCurrency) {
        d = ExactDecimal::fromCurrency(V.asCurrency());
    } else {
        d = ExactDecimal::parse(*V.toDecimalText());
    }
    // A negative FFractionDigits means the facet is not set. With 2, the number 1.234 has three
    // fraction digits and is reported; the validation goes on with it rounded below.
    const int F0 = N->FFractionDigits;
    if (F0 >= 0 && d->fractionDigits() > F0) {
        if (F0 == 0)
            err(QStringLiteral("Oczekiwana liczba bez cyfr po przecinku"));
        else
            err(QStringLiteral("Ilość cyfr po przecinku przekracza %1").arg(F0));
    }
    // Without facets the working limits are 30 digits in total and 10 after the point. More than
    // 10 fraction digits are then rounded off with no error, since the check above needs a set
    // facet.
    const int T = N->FTotalDigits < 0 ? 30 : N->FTotalDigits;
    const int F = F0 < 0 ? 10 : F0;
    if (F < d->fractionDigits()) {
        d = RoundUpDecimal(*d, -F);
        if (V.kind() == varCurrency) {
            // Rounded up past Currency's range the amount keeps its value; the text has the rounded one.
            if (const auto c = d->toCurrency())
                V = OleVariant::Money(*c);
        } else if (V.isFloat())
            V = OleVariant::Float(d->toDouble().value_or(0), V.kind());
    }
    text = d->toString();
    // Counted after rounding, so fraction digits already cut off do not add to the total. Over the
    // limit, the text is written with F fraction digits instead of d's own form.
    if (d->totalDigits() > T) {
        err(QStringLiteral("Ilość cyfr przekracza %1").arg(T));
        text = d->toFixed(F);
    }
    value = *d;
    struct Bound { const OleVariant* b; bool exclusive; bool max; };
    // Compares d, already rounded, with a facet read as an exact decimal. An unreadable facet is
    // reported here and returns false, so the callers skip their own message and do not use c.
    auto compareWith = [&](const OleVariant& b, int& c) -> bool {
        auto bd = ExactDecimal::parse(b.toString());
        if (!bd) {
            err(QStringLiteral("Nieprawidłowa wartość "));
            return false;
        }
        c = compareNumbers(*d, *bd);
        return true;
    };
    int c = 0;
    // When both kinds of upper bound are set, only the exclusive one is tested. With a bound of
    // 100, the value 100 gives c = 0: an error if exclusive, accepted if inclusive. The lower
    // bounds work the same way.
    if (isSet(N->FMaxExclusive)) {
        if (compareWith(N->FMaxExclusive, c) && c >= 0)
            err(QStringLiteral("Wartość jest większa lub równa %1").arg(boundText(N->FMaxExclusive)));
    } else if (isSet(N->FMaxInclusive)) {
        if (compareWith(N->FMaxInclusive, c) && c > 0)
            err(QStringLiteral("Wartość jest większa od %1").arg(boundText(N->FMaxInclusive)));
    }
    if (isSet(N->FMinExclusive)) {
        if (compareWith(N->FMinExclusive, c) && c <= 0)
            err(QStringLiteral("Wartość jest mniejsza lub równa %1").arg(boundText(N->FMinExclusive)));
    } else if (isSet(N->FMinInclusive)) {
        if (compareWith(N->FMinInclusive, c) && c < 0)
            err(QStringLiteral("Wartość jest mniejsza od %1").arg(boundText(N->FMinInclusive)));
    }
    return true;
}

namespace {

// Takes the day of a date facet. Only the first ten characters of a text are read, so
// "2024-01-31T00:00:00" gives 2024-01-31. Returns nullopt when they are not a date in that form.
std::optional<QDate> boundDate(const OleVariant& b)
{
    if (b.kind() == varDate)
        return DelphiTime::toDate(b.asDouble());
    QString t = b.toString().trimmed();
    QDate d = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return std::nullopt;
    return d;
}

} // namespace

bool Validator::dateType(QString& text)
{
    if (V.kind() != varDate) {
        err(QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ \"DataCzas\"").arg(V.kindName()));
        return false;
    }
    const QDate v = DelphiTime::toDate(V.asDouble());
    // Returns true when the bound is broken. A bound that is not set or cannot be read as a date
    // returns false, so it raises no error.
    auto bound = [&](const OleVariant& b, auto test) -> bool {
        if (!isSet(b))
            return false;
        auto d = boundDate(b);
        return d && test(*d);
    };
    if (bound(N->FMaxExclusive, [&](QDate b) { return v >= b; }))
        err(QStringLiteral("Data nie może być późniejsza od %1").arg(boundText(N->FMaxExclusive)));
    else if (bound(N->FMaxInclusive, [&](QDate b) { return v > b; }))
        err(QStringLiteral("Data nie może być późniejsza od %1").arg(boundText(N->FMaxInclusive)));
    if (bound(N->FMinExclusive, [&](QDate b) { return v <= b; }))
        err(QStringLiteral("Data nie może być wcześniejsza od %1").arg(boundText(N->FMinExclusive)));
    if (bound(N->FMinInclusive, [&](QDate b) { return v < b; })) {
        // Zero in Delphi's date count is 30 December 1899, which is also what an unfilled date
        // holds. Below a minimum of 1900-01-01 it is therefore reported as an empty date, not as
        // one that is too early.
        if (V.asDouble() == 0 && boundDate(N->FMinInclusive) == QDate(1900, 1, 1))
            err(QStringLiteral("Data nie może być pusta"));
        else
            err(QStringLiteral("Data nie może być wcześniejsza od %1").arg(boundText(N->FMinInclusive)));
    }
    if (!v.isValid()) {
        err(QStringLiteral("Nieprawidłowa wartość"));
        return false;
    }
    text = v.toString(XMLFS.ShortDateFormat);
    return true;
}

bool Validator::dateTimeType(QString& text)
{
    if (V.kind() != varDate) {
        err(QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ \"DataCzas\"").arg(V.kindName()));
        return false;
    }
    const QDateTime dt = DelphiTime::toDateTime(V.asDouble());
    if (!dt.isValid()) {
        err(QStringLiteral("Nieprawidłowa wartość"));
        return false;
    }
    const QString time = dt.time().toString(XMLFS.ShortTimeFormat);
    // Time elements get the time alone; the others get date and time joined by the "T" of ISO
    // 8601.
    text = N->FBaseType == txsdTime ? time : dt.date().toString(XMLFS.ShortDateFormat) + QLatin1Char('T') + time;
    return true;
}

// One method for both types: year selects the part taken from a date, the way bounds are read and
// the wording of messages.
bool Validator::yearOrMonth(QString& text, bool year)
{
    switch (V.kind()) {
    case varDate: case varWord: case varInteger: case varString: case varUString:
        break;
    default:
        err(year ? QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ \"DataCzas\", \"Word\", \"Integer\" lub tekstowy")
                       .arg(V.kindName())
                 : QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ \"DataCzas\", \"Integer\", \"Word\" lub tekstowy")
                       .arg(V.kindName()));
        return false;
    }
    std::int64_t v;
    if (V.kind() == varDate) {
        QDate d = DelphiTime::toDate(V.asDouble());
        v = year ? d.year() : d.month();
        // The date is replaced by its year or month number, so that enumerations() compares that
        // number and not the whole date.
        V = OleVariant::Int(v);
    } else {
        auto i = V.toInt64();
        if (!i) {
            err(QStringLiteral("Nieprawidłowa wartość"));
            return false;
        }
        v = *i;
    }
    // Reads a bound as a number. For months the leading dashes go and two characters are kept, so
    // "--05" gives 5. For years the text is read whole and a minus sign stays. Anything else
    // throws Invalid, caught below.
    auto boundOf = [&](const OleVariant& b) -> std::int64_t {
        QString t = b.toString().trimmed();
        while (t.startsWith(QLatin1Char('-')) && !year)
            t.remove(0, 1);
        bool ok = false;
        qlonglong r = t.left(year ? t.size() : 2).toLongLong(&ok);
        if (!ok)
            throw Invalid{};
        return r;
    };
    const QString later = year ? QStringLiteral("Rok musi być wcześniejszy od %1 r") : QStringLiteral("Miesiąc musi być wcześniejszy od %1");
    const QString earlier = year ? QStringLiteral("Rok musi być późniejszy od %1 r") : QStringLiteral("Miesiąc musi być późniejszy od %1");
    try {
        if (isSet(N->FMaxExclusive)) {
            std::int64_t b = boundOf(N->FMaxExclusive);
            if (v >= b)
                err(later.arg(b));
        } else if (isSet(N->FMaxInclusive)) {
            std::int64_t b = boundOf(N->FMaxInclusive);
            // The message is worded as a strict limit, so an inclusive bound is shifted by one:
            // with a maximum of 2030, the year 2031 is told to be earlier than 2031. The inclusive
            // minimum is shifted down likewise.
            if (v > b)
                err(later.arg(b + 1));
        }
        if (isSet(N->FMinExclusive)) {
            std::int64_t b = boundOf(N->FMinExclusive);
            if (v <= b)
                err(earlier.arg(b));
        } else if (isSet(N->FMinInclusive)) {
            std::int64_t b = boundOf(N->FMinInclusive);
            if (v < b)
                err(earlier.arg(b - 1));
        }
    } catch (const Invalid&) {
        err(QStringLiteral("Nieprawidłowa wartość"));
    }
    text = QString::number(v);
    return true;
}

bool Validator::integerType(QString& text)
{
    const TXSDType type = N->FBaseType;
    auto startsWith0 = [](const OleVariant& b) { return isSet(b) && b.toString().startsWith(QLatin1Char('0')); };
    // When a lower bound is written with a leading "0" and no total of digits is set, the value
    // keeps its own text: "007" stays "007" for the patterns and the output, while 7 is used for
    // the bounds. In this mode the kind of the value is not checked.
    const bool ownText = N->FTotalDigits < 1 && (startsWith0(N->FMinInclusive) || startsWith0(N->FMinExclusive));
    QString t;
    std::optional<std::int64_t> v;
    if (ownText) {
        t = V.toString();
        v = V.toInt64();
    } else {
        switch (V.kind()) {
        case varInteger: case varInt64: case varShortInt: case varSmallint: case varByte: case varWord:
        case varLongWord: case varUInt64:
            break;
        default:
            err(QStringLiteral("Nieprawidłowy typ \"%1\". Oczekiwany typ całkowity").arg(V.kindName()));
            return false;
        }
        v = V.toInt64();
        if (v)
            t = QString::number(*v);
    }
    try {
        // Reached with no number when the value does not fit or does not read as a 64-bit integer.
        // The throw skips the bounds, the digit count and the patterns.
        if (!v)
            throw Invalid{};
        // With no upper facet the type's own maximum is used. It is written into the node, so it
        // outlives this call; the minimum below is handled the same way.
        if (!isSet(N->FMaxExclusive)) {
            if (!isSet(N->FMaxInclusive))
                N->FMaxInclusive = OleVariant::Text(QString::number(GetXSDMaxInt(type)));
            std::int64_t b = boundInt(N->FMaxInclusive);
            // The sum is made in 128 bits because b may be the largest 64-bit number. With a
            // maximum of 10, the value 11 is told to be smaller than 11.
            if (*v > b)
                err(QStringLiteral("Liczba musi być mniejsza od %1").arg(int128Text(static_cast<__int128>(b) + 1)));
        } else {
            std::int64_t b = boundInt(N->FMaxExclusive);
            if (*v >= b)
                err(QStringLiteral("Liczba musi być mniejsza od %1").arg(int128Text(b)));
        }
        if (!isSet(N->FMinExclusive)) {
            if (!isSet(N->FMinInclusive))
                N->FMinInclusive = OleVariant::Text(QString::number(GetXSDMinInt(type)));
            std::int64_t b = boundInt(N->FMinInclusive);
            if (*v < b)
                err(QStringLiteral("Liczba musi być większa od %1").arg(int128Text(static_cast<__int128>(b) - 1)));
        } else {
            std::int64_t b = boundInt(N->FMinExclusive);
            if (*v <= b)
                err(QStringLiteral("Liczba musi być większa od %1").arg(int128Text(b)));
        }
        if (!ownText && N->FTotalDigits >= 0) {
            auto d = ExactDecimal::parse(t);
            if (!d)
                throw Invalid{};
            if (d->totalDigits() > N->FTotalDigits)
                err(QStringLiteral("Ilość cyfr przekracza %1").arg(N->FTotalDigits));
        }
        // Runs after the bounds, so one value can be reported for both its range and its format.
        patterns(t);
    } catch (const Invalid&) {
        err(QStringLiteral("Nieprawidłowa wartość"));
    }
    text = t;
    return true;
}

// Returns silently at the first match and reports one error listing the whole set if there is
// none. It compares V, not the cleaned text, except that real numbers are compared through number.
void Validator::enumerations(QString& text, const ExactDecimal* number)
{
    if (N->FEnumerations.empty())
        return;
    const bool real = V.isFloat() || V.kind() == varCurrency;
    for (TXSDEnumeration* e : N->FEnumerations) {
        if (!e)
            continue;
        const OleVariant& ev = e->FValue;
        // Same kind, or two texts of whichever string kinds, are compared directly; a mismatch
        // moves on to the next entry without any conversion.
        if (ev.kind() == V.kind() || (ev.isText() && V.isText())) {
            if (ev.isText() && V.isText() ? ev.asText() == V.asText() : ev.equals(V))
                return;
            continue;
        }
        if (real) {
            // Real numbers are compared as exact decimals, so the rounding of a double cannot
            // spoil a match. On a match the output takes the enumeration's own spelling of the
            // number.
            auto d = ExactDecimal::parse(ev.toString().trimmed());
            if (d && number && *d == *number) {
                text = ev.toString();
                return;
            }
            continue;
        }
        try {
            if (VarAsType(ev, V.kind()).equals(V))
                return;
        } catch (const std::exception&) {
            // an enumeration value that does not convert to the value's kind cannot be the value: the next
            // one is tried, and when none matches the error line below lists them all
        }
    }
    QStringList values;
    for (TXSDEnumeration* e : N->FEnumerations)
        values.append(e ? e->FValue.toString() : QString());
    err(QStringLiteral("Element musi przyjąć jedną z wartości: %1").arg(values.join(QStringLiteral(", "))));
}

// Text is set early to the value's plain XML form and overwritten only at the very end, so each
// early return leaves that form in place.
void Validator::run(QString& text)
{
    QString first;
    bool hasText = true;
    try {
        first = VarToStrInternal(N, XMLFS, V);
    } catch (const std::exception&) {
        // The value has no XML text. The checks by type below build the text anew and report a value they
        // cannot read; the two checks that end early (fixed value, single enumeration) report it themselves.
        hasText = false;
    }
    text = first;

    // A fixed value replaces the other checks: the type, bounds and patterns are not looked at. A
    // single non-null enumeration below is treated the same way.
    if (!N->FFixed.isNull() && !N->FFixed.isEmpty()) {
        if (!V.equals(N->FFixed))
            err(QStringLiteral("Wartość elementu jest różna od wartości fixed ") + N->FFixed.toString());
        else if (!hasText)
            err(QStringLiteral("Nieprawidłowa wartość"));
        return;
    }
    if (N->FEnumerations.size() == 1 && N->FEnumerations[0] && !N->FEnumerations[0]->FValue.isNull()) {
        const OleVariant& only = N->FEnumerations[0]->FValue;
        if (!V.equals(only))
            err(QStringLiteral("Wartość elementu jest różna od wartości pojedyńczego elementu enumeration ")
                + only.toString());
        else if (!hasText)
            err(QStringLiteral("Nieprawidłowa wartość"));
        return;
    }
    const TXSDType type = N->FBaseType;
    // A null value ends here. Types without a message of their own, such as the text types, pass
    // without an error.
    if (V.isNull()) {
        switch (type) {
        case txsdBoolean: err(QStringLiteral("Pole wyboru nie może być puste")); break;
        case txsdDecimal: case txsdFloat: case txsdDouble: err(QStringLiteral("Wartość musi być podana")); break;
        case txsdDateTime: err(QStringLiteral("Data i czas musza być podane")); break;
        case txsdTime: err(QStringLiteral("Czas musi być podany")); break;
        case txsdDate: err(QStringLiteral("Data musi być podana")); break;
        case txsdGYear: err(QStringLiteral("Rok musi być podany")); break;
        case txsdGMonth: err(QStringLiteral("Miesiąc musi być podany")); break;
        default:
            if (IsXSDIntegerType(type))
                err(QStringLiteral("Wartość musi być podana"));
        }
        return;
    }

    try {
        // The checks fill this local text, so a step that stops or throws cannot leave a
        // half-built result in the caller's.
        QString t;
        ExactDecimal number;
        bool numeric = false;
        bool go = true;
        if (IsXSDTextType(type))
            go = textType(t);
        else if (type == txsdBoolean)
            go = booleanType(t);
        else if (type == txsdDecimal || type == txsdFloat || type == txsdDouble)
            go = numeric = decimalType(t, number);
        else if (type == txsdDate)
            go = dateType(t);
        else if (type == txsdDateTime || type == txsdTime)
            go = dateTimeType(t);
        else if (type == txsdGYear)
            go = yearOrMonth(t, true);
        else if (type == txsdGMonth)
            go = yearOrMonth(t, false);
        else if (IsXSDIntegerType(type))
            go = integerType(t);
        else {
            err(QStringLiteral("Niezaimplementowany typ danej"));
            go = false;
        }
        // The type method has already reported the reason; text still holds the value's plain
        // form.
        if (!go)
            return;
        enumerations(t, numeric ? &number : nullptr);
        // With a restriction an empty result stays empty, and collapse trims the ends. Without
        // one, an empty result falls back to the value's plain form.
        if (N->FRestriction) {
            if (N->FRestriction->FWhiteSpaces == ws_collapse)
                t = t.trimmed();
        } else if (t.isEmpty()) {
            t = first;
        }
        text = t;
    } catch (...) {
        // a failure the checks above did not report themselves ends the validation with the value's own
        // text, as it came in; every reading of the value that can fail reports before it gets here
        text = first;
    }
}

// Entry point for one element value. V may come back converted or rounded, and text receives the
// XML form even when errors were reported; the errors themselves go through the unit state and
// GoErrors(), not through a return value.
void ValidateElementValue(TXSDClass* node, OleVariant& V, QString& text, const QString& prefix, int pass)
{
    Validator(node, V, prefix, pass).run(text);
}
