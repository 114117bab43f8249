/*
 * Holds the schema model and the engine that turns it into an XML document, along with type
 * tables, value conversions and rounding. Model objects register with their TVYRXSDXML when built
 * and unregister when destroyed, so the engine can delete those that remain. Value, condition and
 * error callbacks run from a node through the engine to the host's handlers. Path maps, error
 * lists and the list of uniqueness constraints are process-wide, so engines share them, and
 * creating or destroying one resets part of that state. ReturnXMLBytes() resets the walk, lets the
 * document element fill the tree and serializes it.
 */
#include "declaration/xsd/UVYRXSDXML3.h"

#include "lib/foundation/XmlHandles.h"
#include "platform/CodePage1250.h"
#include "platform/Error.h"
#include "platform/ExactDecimal.h"
#include "platform/Prompter.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>

#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>

// ---------------------------------------------------------------------------------------------------------
// Built-in types

namespace {

// The position in this table is cast to TXSDType and back, so its order must match the
// enumeration; moving one name would silently change the type of others.
const char* const kTypeNames[kXSDTypeNameCount] = {
    "string", "boolean", "decimal", "float", "double", "duration", "dateTime", "time", "date", "gYearMonth",
    "gYear", "gMonthDay", "gDay", "gMonth", "hexBinary", "base64Binary", "anyURI", "QName", "NOTATION",
    "normalizedString", "token", "language", "IDREFS", "ENTITIES", "NMTOKEN", "NMTOKENS", "Name", "NCName",
    "ID", "IDREF", "ENTITY", "integer", "nonPositiveInteger", "negativeInteger", "long", "int", "short",
    "byte", "nonNegativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte",
    "positiveInteger", "anySimpleType", "anyType"};

} // namespace

// Drops any prefix and ignores letter case, so "xs:INT" finds "int". An unknown name becomes
// txsdanyType, which IsXSDTextType counts as text.
TXSDType GetXSDType(const QString& typeName)
{
    QString name = UsunPrefixy(typeName);
    for (int i = 0; i < kXSDTypeNameCount; ++i)
        if (name.compare(QLatin1String(kTypeNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TXSDType>(i);
    return txsdanyType;
}

QString GetXSDTypeName(TXSDType type)
{
    if (type < 0 || type >= kXSDTypeNameCount)
        return QStringLiteral("anyType");
    return QLatin1String(kTypeNames[type]);
}

bool IsXSDIntegerType(TXSDType t)
{
    // A range test on the enumeration's order; a type inserted between these two would count as an
    // integer.
    return t >= txsdInteger && t <= txsdPositiveInteger;
}

bool IsXSDTextType(TXSDType t)
{
    switch (t) {
    case txsdString: case txsdNormalizedString: case txsdToken: case txsdLanguage: case txsdNMTOKEN:
    case txsdName: case txsdNCName: case txsdID: case txsdIDREF: case txsdENTITY: case txsdanyType:
    case txsd1type:
        return true;
    default:
        return false;
    }
}

// Maps a schema type to the variant kind that carries it. Zero means no kind is prescribed, and
// VarAsType returns a value unchanged for kind 0.
static std::uint16_t varTypeOf(TXSDType t)
{
    switch (t) {
    case txsdBoolean: return varBoolean;
    case txsdFloat: case txsdDouble: return varDouble;
    case txsdDateTime: case txsdTime: case txsdDate: return varDate;
    case txsdGYear: case txsdInt: return varInteger;
    case txsdInteger: case txsdLong: case txsdNonNegativeInteger: case txsdUnsignedLong:
    case txsdPositiveInteger: return varInt64;
    case txsdShort: return varSmallint;
    case txsdByte: return varShortInt;
    case txsdUnsignedInt: return varLongWord;
    case txsdUnsignedShort: return varWord;
    case txsdUnsignedByte: return varByte;
    default: return IsXSDTextType(t) ? varString : 0;
    }
}

std::uint16_t ReturnVarType(const TXSDClass* node)
{
    switch (node->FBaseType) {
    case txsd1type:
        return varString;
    case txsdDecimal:
        // Up to two fraction digits go into Currency, which counts ten-thousandths exactly; three
        // or more use a double.
        return node->FFractionDigits < 3 ? varCurrency : varDouble;
    case txsdByte:
        if ((!node->FMinInclusive.isEmpty() && node->FMinInclusive.toString().startsWith(QLatin1Char('0')))
            || (!node->FMinExclusive.isEmpty() && node->FMinExclusive.toString().startsWith(QLatin1Char('0'))))
            return node->FMinInclusive.kind();
        return varShortInt;
    default:
        return varTypeOf(node->FBaseType);
    }
}

// Without a node there are no fraction digits to look at, so a decimal is a double here, whereas
// ReturnVarType may choose currency.
std::uint16_t ReturnVarType2(TXSDType type)
{
    if (type == txsd1type)
        return 0;
    if (type == txsdDecimal)
        return varDouble;
    return varTypeOf(type);
}

// Types whose schema range goes past 64 bits, and unsignedLong, are capped at INT64_MAX because
// the result is signed. A type that is not an integer type throws.
std::int64_t GetXSDMaxInt(TXSDType t)
{
    switch (t) {
    case txsdInteger: case txsdLong: case txsdNonNegativeInteger: case txsdUnsignedLong:
    case txsdPositiveInteger:
        return INT64_MAX;
    case txsdNonPositiveInteger: return 0;
    case txsdNegativeInteger: return -1;
    case txsdInt: return 2147483647;
    case txsdShort: return 32767;
    case txsdByte: return 127;
    case txsdUnsignedInt: return 4294967295LL;
    case txsdUnsignedShort: return 65535;
    case txsdUnsignedByte: return 255;
    default:
        throw AppError(QStringLiteral("Niewłaściwy typ XSD w GetXSDMaxInt"));
    }
}

// The counterpart of GetXSDMaxInt: types with no lower bound give INT64_MIN, and other than
// integer types throw.
std::int64_t GetXSDMinInt(TXSDType t)
{
    switch (t) {
    case txsdInteger: case txsdLong: case txsdNonPositiveInteger: case txsdNegativeInteger:
        return INT64_MIN;
    case txsdInt: return -2147483648LL;
    case txsdShort: return -32768;
    case txsdByte: return -128;
    case txsdNonNegativeInteger: case txsdUnsignedLong: case txsdUnsignedInt: case txsdUnsignedShort:
    case txsdUnsignedByte:
        return 0;
    case txsdPositiveInteger: return 1;
    default:
        throw AppError(QStringLiteral("Niewłaściwy typ XSD w GetXSDMinInt"));
    }
}

const UVYRXSDXML3::TFormatSettings XMLFS = {QLatin1Char('-'), QStringLiteral("yyyy-MM-dd"), QLatin1Char(':'),
                               QStringLiteral("hh:mm:ss"), QString(), QLatin1Char('.'), QChar()};

// ---------------------------------------------------------------------------------------------------------
// Variant routines

QString VarToStrInternal(const TXSDClass* node, const UVYRXSDXML3::TFormatSettings& fs, const OleVariant& value)
{
    // Floats need extra care because their ordinary text may use an exponent, which xs:decimal
    // does not allow. Such values are written out through ExactDecimal, rounded to the node's
    // fraction digits when these are set. With two digits, 0.000001 rounds to zero and gives
    // "0.0".
    if (value.isFloat()) {
        QString ordinary = FloatToStrGeneral(value.asDouble(), fs.DecimalSeparator);
        if (ordinary.contains(QLatin1Char('E'), Qt::CaseInsensitive) && std::isfinite(value.asDouble())) {
            const ExactDecimal exact = ExactDecimal::fromDouble(value.asDouble());
            if (node && node->FFractionDigits >= 0) {
                const ExactDecimal r = exact.rounded(node->FFractionDigits, ExactDecimal::Rounding::HalfAwayFromZero);
                if (r.isZero())
                    return QStringLiteral("0") + fs.DecimalSeparator + QStringLiteral("0");
                return r.toString(fs.DecimalSeparator);
            }
            return exact.toString(fs.DecimalSeparator);
        }
        return ordinary;
    }
    return value.toString(fs.DecimalSeparator);
}

namespace {

[[noreturn]] void conversionFailed(const OleVariant& v, std::uint16_t kind)
{
    // The zero value exists just to obtain the name of the target kind for the message.
    throw AppError(QStringLiteral("Nie można przekształcić wartości \"%1\" typu %2 na typ %3")
                       .arg(v.toString(), v.kindName(), OleVariant::Int(0, kind).kindName()));
}

// Tests a signed value against the kind's range, so 300 does not fit varByte. varUInt64 merely
// needs a value that is not negative, since toInt64() has already turned down anything above
// INT64_MAX.
bool intFitsKind(std::int64_t v, std::uint16_t kind)
{
    switch (kind) {
    case varSmallint: return v >= -32768 && v <= 32767;
    case varInteger: return v >= INT32_MIN && v <= INT32_MAX;
    case varShortInt: return v >= -128 && v <= 127;
    case varByte: return v >= 0 && v <= 255;
    case varWord: return v >= 0 && v <= 65535;
    case varLongWord: return v >= 0 && v <= 4294967295LL;
    case varUInt64: return v >= 0;
    default: return true;
    }
}

} // namespace

// Strict conversion: a value that cannot be represented throws through conversionFailed. An equal
// kind or kind 0 returns the value as it is, even when null; any other conversion of null or
// unassigned fails, text included.
OleVariant VarAsType(const OleVariant& value, std::uint16_t kind)
{
    if (value.kind() == kind || kind == 0)
        return value;
    if (value.isNull() || value.isEmpty())
        conversionFailed(value, kind);
    switch (kind) {
    case varSingle: case varDouble: {
        if (value.isFloat())
            return OleVariant::Float(value.asDouble(), kind);
        // A date becomes its serial number, the same double it is stored as.
        if (value.kind() == varDate)
            return OleVariant::Float(value.asDouble(), kind);
        // True converts to -1 in the numeric branches, matching how Bool() stores it.
        if (value.kind() == varBoolean)
            return OleVariant::Float(value.asBool() ? -1 : 0, kind);
        auto d = value.toDecimalText();
        if (!d)
            conversionFailed(value, kind);
        return OleVariant::Float(d->toDouble(), kind);
    }
    case varCurrency: {
        if (value.kind() == varBoolean)
            return OleVariant::Money(Currency::fromUnits(value.asBool() ? -1 : 0));
        if (value.isFloat()) {
            // Floats go straight to Currency and skip the 15-digit text that toDecimalText() would
            // produce.
            auto c = Currency::fromDouble(value.asDouble());
            if (!c)
                conversionFailed(value, kind);
            return OleVariant::Money(*c);
        }
        auto d = value.toDecimalText();
        auto c = d ? Currency::parse(*d) : std::nullopt;
        if (!c)
            conversionFailed(value, kind);
        return OleVariant::Money(*c);
    }
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64: {
        if (value.kind() == varBoolean)
            return OleVariant::Int(value.asBool() ? -1 : 0, kind);
        // Two separate refusals: toInt64() gives nothing for a fraction such as 3.5, and
        // intFitsKind rejects a whole number outside the target's range.
        auto i = value.toInt64();
        if (!i || !intFitsKind(*i, kind))
            conversionFailed(value, kind);
        return OleVariant::Int(*i, kind);
    }
    case varDate: {
        if (value.isFloat() || value.kind() == varCurrency || value.isInteger()) {
            auto d = value.toDecimalText();
            return OleVariant::Date(d->toDouble());
        }
        if (value.isText()) {
            QString t = value.asText().trimmed();
            // Text is tried as an ISO date and time first; a bare date then counts as midnight of
            // that day.
            QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
            if (!dt.isValid()) {
                QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
                if (d.isValid())
                    dt = QDateTime(d, QTime(0, 0));
            }
            if (dt.isValid())
                return OleVariant::Date(DelphiTime::fromDateTime(dt));
        }
        conversionFailed(value, kind);
    }
    case varBoolean: {
        if (value.isNumber()) {
            auto d = value.toDecimalText();
            return OleVariant::Bool(ExactDecimal::parse(*d)->isZero() == false);
        }
        if (value.isText()) {
            // Accepts the same words as boolOf in the variant's comparison; keep the two in step,
            // or a text could convert to a boolean and yet not compare equal to it.
            QString t = value.asText().trimmed().toLower();
            if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1"))
                return OleVariant::Bool(true);
            if (t == QLatin1String("false") || t == QLatin1String("0"))
                return OleVariant::Bool(false);
        }
        conversionFailed(value, kind);
    }
    case varString: case varUString:
        return OleVariant::Text(value.toString(), kind);
    default:
        conversionFailed(value, kind);
    }
}

// Lenient counterpart for plain text: where the OleVariant overload throws on an unreadable
// number, this one gives zero. Kinds without a case here, such as dates and booleans, throw.
OleVariant VarAsType(const QString& text, std::uint16_t kind)
{
    switch (kind) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64: case varUInt64: {
        bool ok = false;
        int v = text.trimmed().toInt(&ok);
        return OleVariant::Int(ok ? v : 0, kind);
    }
    case varSingle: case varDouble: {
        bool ok = false;
        double v = text.trimmed().toDouble(&ok);
        return OleVariant::Float(ok ? v : 0, kind);
    }
    case varCurrency: {
        auto c = Currency::parse(text.trimmed());
        return OleVariant::Money(c ? *c : Currency{});
    }
    case varString: case varUString:
        return OleVariant::Text(text, kind);
    default:
        throw AppError(QStringLiteral("Brak definicji konwersji typu"));
    }
}

bool VarIsNull(const OleVariant& v) { return v.isNull(); }
bool VarIsNull(const QString& text) { return text.isEmpty(); }
bool VarIsNotEmpty(const OleVariant& v) { return !v.isNull() && !v.isEmpty(); }

QByteArray IntToStrEx(std::int64_t v) { return QByteArray::number(static_cast<qlonglong>(v)); }
// Writes true as -1, the form in which the variant stores it.
QByteArray BoolToStrEx(bool v) { return v ? QByteArrayLiteral("-1") : QByteArrayLiteral("0"); }
QByteArray VarToStrEx(const OleVariant& v) { return v.toString().toUtf8(); }
QString UTF8ToNormal(const QByteArray& utf8) { return QString::fromUtf8(utf8); }

QByteArray UTF8ToAnsi(const QByteArray& utf8)
{
    QString s = QString::fromUtf8(utf8);
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#60;", "<"}, {"&#62;", ">"},
        {"&#34;", "\""}, {"&#39;", "'"}};
    for (const auto& [from, to] : entities)
        s.replace(QLatin1String(from), QLatin1String(to));
    // The ampersand is decoded after the other entities. Decoding it first would turn "&amp;lt;"
    // into "&lt;" and then into "<", one level too many.
    s.replace(QLatin1String("&#38;"), QLatin1String("&"));
    s.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return CodePage1250::fromUnicode(s);
}

// ---------------------------------------------------------------------------------------------------------
// Text routines

QString StringToToken(const QString& text, bool keepSpace)
{
    QString s = text;
    QString blank = keepSpace ? QStringLiteral(" ") : QString();
    // The pair goes first so that it counts as one line break. Without keepSpace, breaks vanish
    // and join their neighbours, while tabs become blanks either way.
    s.replace(QLatin1String("\r\n"), blank);
    s.replace(QLatin1Char('\n'), blank);
    s.replace(QLatin1Char('\r'), blank);
    s.replace(QLatin1Char('\t'), QLatin1Char(' '));
    // One pass may leave doubled blanks behind, so it repeats: four blanks become two, then one. A
    // blank at either end stays.
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    return s;
}

// Removes the prefix of every step in a dotted path: "a:B.c:D" first loses "a:", then "c:", and
// gives "B.D".
QString UsunPrefixy(const QString& dottedPath)
{
    if (!dottedPath.contains(QLatin1Char(':')))
        return dottedPath;
    QString s = dottedPath;
    int colon;
    while ((colon = static_cast<int>(s.indexOf(QLatin1Char(':')))) >= 0) {
        // With no dot before the colon this is -1, so removal starts at the beginning of the text.
        int dot = static_cast<int>(s.lastIndexOf(QLatin1Char('.'), colon));
        s.remove(dot + 1, colon - dot);
    }
    return s;
}

QString GetKey(const QString& text)
{
    qsizetype p = text.indexOf(QLatin1Char('='));
    return p < 0 ? text : text.left(p);
}

// Strips from both ends every character below '1', which covers zeros, blanks, signs, points and
// commas. "0010.50" gives "10.5", "100" gives "1", and a text of zeros gives "".
QString Trim0(const QString& text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text[b].unicode() < '1')
        ++b;
    while (e > b && text[e - 1].unicode() < '1')
        --e;
    return text.mid(b, e - b);
}

QString ExtractFileNameNet(const QString& address)
{
    // Without a slash the search returns -1, so the whole address comes back.
    return address.mid(address.lastIndexOf(QLatin1Char('/')) + 1);
}

QString formatXML(const QString& xml, bool, bool, bool)
{
    return xml;
}

// ---------------------------------------------------------------------------------------------------------
// Rounding

double RoundUpFloat(double value, int exponent)
{
    // Rounds away from zero to a multiple of 10^exponent. For 1.231 and -2 the scaled value is
    // 123.1, truncated to 123 and raised to 124, which gives 1.24; -1.231 gives -1.24.
    double s = value >= 0 ? 1 : -1;
    double p = std::pow(10.0, std::abs(exponent));
    double q = exponent <= 0 ? value * p : value / p;
    double t = std::trunc(q);
    // Absorbs binary noise: 1.1 * 100 comes out slightly above 110 and must not be raised to 111.
    if (std::fabs(q - t) >= 1e-9)
        t += s;
    return exponent <= 0 ? t / p : t * p;
}

ExactDecimal RoundUpDecimal(const ExactDecimal& value, int exponent)
{
    // Truncated below 1e-9 of the last kept place first: what lies there does not round up.
    using Rounding = ExactDecimal::Rounding;
    // For exponent -2 this keeps 11 places, then 2: 1.230000000004 stays 1.23, while 1.2300000001
    // becomes 1.24.
    return value.rounded(9 - exponent, Rounding::TowardZero).rounded(-exponent, Rounding::AwayFromZero);
}

Currency RoundUp(Currency value, int exponent)
{
    int shift = exponent + 4;   // the unit in ten-thousandths is 10^shift
    // Currency has four decimals, so an exponent of -4 or less leaves nothing to round.
    if (shift <= 0)
        return value;
    if (shift > 18)
        return Currency{value.value == 0 ? 0 : value.value};
    // 128 bits are needed because the remainder, which can approach 10^18, is multiplied by 10^9
    // below.
    __int128 unit = 1;
    for (int i = 0; i < shift; ++i)
        unit *= 10;
    __int128 v = value.value;
    __int128 t = v / unit;
    __int128 rem = v % unit;
    // The same tolerance as in RoundUpFloat. For 1.2345 and exponent -2 the unit is 100 and 12345
    // splits into 123 and 45, so the result is 12400, or 1.24. With units up to 10^9 any remainder
    // rounds up.
    if (rem != 0 && (rem < 0 ? -rem : rem) * 1000000000 >= unit)
        t += v >= 0 ? 1 : -1;
    __int128 r = t * unit;
    // Rounding away from zero can push an amount near the limits out of 64 bits, so this is
    // checked before narrowing.
    if (r > INT64_MAX || r < INT64_MIN)
        throw AppError(QStringLiteral("Przekroczenie zakresu wartości kwoty"));
    return Currency{static_cast<std::int64_t>(r)};
}

// ---------------------------------------------------------------------------------------------------------
// Messages

void ShowMessage(QObject* Sender, const QString& Text, const TMessageBoxEvent& handler)
{
    MessageDlg(Sender, Text, mbb_Error, mbb_OK, handler);
}

// A handler, when given, decides alone and the Prompter is not asked. Otherwise type and buttons
// are translated to message box flags, and the answer is translated back.
TMessageBoxResult MessageDlg(QObject* Sender, const QString& Text, TMessageBoxType type,
                             TMessageBoxButtons buttons, const TMessageBoxEvent& handler)
{
    const QString caption = QStringLiteral("UWAGA!");
    if (handler)
        return handler(Sender, Text, caption, type, buttons);
    int flags = type == mbb_Error ? mb::ICONERROR : mb::ICONINFORMATION;
    switch (buttons) {
    case mbb_OK: flags |= mb::OK; break;
    case mbb_YesNo: flags |= mb::YESNO; break;
    case mbb_YesNoCancel: flags |= mb::YESNOCANCEL; break;
    case mbb_OKCancel: flags |= mb::OKCANCEL; break;
    }
    switch (Prompter::instance().messageBox(Text, caption, flags)) {
    case mb::IDYES: return mbr_Yes;
    case mb::IDNO: return mbr_No;
    case mb::IDCANCEL: return mbr_Cancel;
    // Any answer other than yes, no or cancel counts as OK.
    default: return mbr_OK;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Unit-wide state

void TXSDPathMap::Clear()
{
    ++FVersion;
    FLines.clear();
    FIndex.clear();
}

// Keeps every line in order, but the index takes the first expression given for a path; later ones
// for the same path, letter case aside, do not replace it.
void TXSDPathMap::Add(const QString& path, const QString& expression)
{
    ++FVersion;
    FLines.append(path + QLatin1Char('=') + expression);
    QString key = path.toCaseFolded();
    if (!FIndex.contains(key))
        FIndex.insert(key, expression);
}

void TXSDPathMap::AddLine(const QString& line)
{
    qsizetype p = line.indexOf(QLatin1Char('='));
    // A line without "=" is kept as text but cannot be found by path, so neither the index nor the
    // version changes.
    if (p < 0) {
        FLines.append(line);
        return;
    }
    // Splits at the first "=", so an expression may contain more of them: "a.b=x=1" maps "a.b" to
    // "x=1".
    Add(line.left(p), line.mid(p + 1));
}

// Leaves the expression untouched when the path is missing.
bool TXSDPathMap::Find(const QString& path, QString& expression) const
{
    auto it = FIndex.constFind(path.toCaseFolded());
    if (it == FIndex.constEnd())
        return false;
    expression = it.value();
    return true;
}

void TXSDUnitState::ClearReported()
{
    ReportedErrors.clear();
    ReportedIndex.clear();
}

// One state for the whole process, created at first use; path, pending errors and maps are
// therefore common to all engines.
TXSDUnitState& XSDUnit()
{
    static TXSDUnitState state;
    return state;
}

// Deletes the constraints of one owner, or of all owners when it is null. Going backwards keeps
// the remaining indexes valid while entries disappear.
void TXSDUniqueList::ClearObjects(TVYRXSDXML* owner)
{
    for (int i = Count() - 1; i >= 0; --i) {
        // Deleting a constraint can remove several entries at once, because its destructor calls
        // Forget, so the index may now lie past the end.
        if (i >= Count())
            continue;
        TXSDUnique* u = FItems[i].second;
        if (owner && u && u->Owner() != owner)
            continue;
        // Erased before the delete, so the list does not hold a dangling pointer while the
        // destructor runs.
        FItems.erase(FItems.begin() + i);
        delete u;
    }
}

int TXSDUniqueList::IndexOf(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TXSDUniqueList::Forget(TXSDUnique* unique)
{
    FItems.erase(std::remove_if(FItems.begin(), FItems.end(), [&](const auto& e) { return e.second == unique; }),
                 FItems.end());
}

TXSDUniqueList& XSDUniqueList()
{
    static TXSDUniqueList list;
    return list;
}

// ---------------------------------------------------------------------------------------------------------
// Model

TMainObj::TMainObj(TVYRXSDXML* owner) : FOwner(owner)
{
    // Registration is what lets the engine's destructor find and delete this object.
    if (FOwner)
        FOwner->Register(this);
}

TMainObj::~TMainObj()
{
    if (FOwner)
        FOwner->Unregister(this);
}

TXSDUnique::~TXSDUnique()
{
    // Takes the constraint out of the process-wide list no matter who deletes it.
    XSDUniqueList().Forget(this);
}

TXSDClass::TXSDClass(TVYRXSDXML* owner) : TMainObj(owner)
{
    if (owner) {
        // The callback holds a plain pointer to the engine, so the node must not report errors
        // after the engine is gone.
        FOnErrors = [owner](TXSDClass* s, const QString& n, TXSDClass* e, int i, const QStringList& l) {
            owner->OnErrorsProc(s, n, e, i, l);
        };
    }
}

TXSDClass::~TXSDClass() = default;

QString TXSDClass::Name() const
{
    // The index is appended only when positive: "Row" with index 2 gives "Row2", with 0 just
    // "Row".
    if (!FName1.isEmpty() && FObjectIndex > 0)
        return FName1 + QString::number(FObjectIndex);
    return FName1;
}

QString TXSDClass::FullTitle() const
{
    if (!FPrzestrzenNazw.isEmpty() && !FTitle.isEmpty())
        return FPrzestrzenNazw + QLatin1Char(':') + FTitle;
    return FTitle;
}

// Keeps the list sorted by name without regard to case, which the binary search depends on. A name
// already present counts as success, but the list keeps its first attribute.
bool TXSDClass::AddAtribute(TXSDAttribute* attribute, int)
{
    if (!attribute)
        return false;
    const QString& name = attribute->FName;
    auto it = std::lower_bound(FAttributeList.begin(), FAttributeList.end(), name, [](const auto& e, const QString& n) {
        return e.first.compare(n, Qt::CaseInsensitive) < 0;
    });
    if (it != FAttributeList.end() && it->first.compare(name, Qt::CaseInsensitive) == 0)
        return true;
    FAttributeList.insert(it, {name, attribute});
    return true;
}

// Refuses a second child with the same title, ignoring case; children without a title are not
// compared. Order of insertion is kept.
bool TXSDClass::AddChild(TXSDClass* child, int)
{
    if (!child)
        return false;
    QString key = child->NodeName();
    if (!child->FTitle.isEmpty())
        for (const auto& e : FChildList)
            if (e.second->FTitle.compare(child->FTitle, Qt::CaseInsensitive) == 0)
                return false;
    FChildList.emplace_back(key, child);
    // A child shared by several elements keeps the first parent it was given.
    if (!child->FParentElement)
        child->FParentElement = this;
    return true;
}

void TXSDClass::AddEnumerateElement(TXSDEnumeration* value, int)
{
    FEnumerations.push_back(value);
}

namespace {

template <typename F>
void forEachDescendant(TXSDClass* node, QSet<TXSDClass*>& seen, const F& f)
{
    // The model can share nodes and may refer back to itself; the set ensures one visit per node
    // and lets the recursion end.
    if (!node || seen.contains(node))
        return;
    seen.insert(node);
    f(node);
    for (int i = 0; i < node->ChildCount(); ++i)
        forEachDescendant(node->GetChild(i), seen, f);
}

} // namespace

// Fills in the handler for the node and its descendants where none is set, so one bound earlier
// stays.
void TXSDClass::SetOnGetValue(const TGetValueEvent& handler)
{
    QSet<TXSDClass*> seen;
    forEachDescendant(this, seen, [&](TXSDClass* n) {
        if (!n->FOnGetValue)
            n->FOnGetValue = handler;
    });
}

void TXSDClass::SetOnGetCondition(const TGetConditionEvent& handler)
{
    QSet<TXSDClass*> seen;
    forEachDescendant(this, seen, [&](TXSDClass* n) {
        if (!n->FOnGetCondition)
            n->FOnGetCondition = handler;
    });
}

void TXSDClass::SetOnCreateObject(const TCreateObjectEvent& handler)
{
    // Unlike the two setters above, this one does not pass the handler on to descendants.
    if (!FOnCreateObject)
        FOnCreateObject = handler;
}

void TXSDClass::SetVersion(std::uint8_t version)
{
    // Marks the node and all its ancestors, not its children.
    for (TXSDClass* n = this; n; n = n->FParentElement)
        n->FVersion = version;
}

void TXSDClass::SetMaxCount(int value)
{
    FMaxCount = value;
    // Raises the limit only when it still equals the owner's value for unbounded. If that value is
    // 100, SetMaxCount(500) gives 500, while an explicit maxOccurs of 3 stays 3.
    if (FOwner && FMaxOccurs < value && FMaxOccurs == FOwner->UnboundedValue)
        FMaxOccurs = value;
}

bool TXSDClass::GetValueByNodeName(const QString& path, QString& expression)
{
    return XSDUnit().ValueMap.Find(path, expression);
}

bool TXSDClass::GetConditionByNodeName(const QString& path, QString& condition)
{
    QString c;
    // A blank condition counts as none, and the caller's text is then left alone.
    if (!XSDUnit().ConditionMap.Find(path, c) || c.trimmed().isEmpty())
        return false;
    condition = c;
    return true;
}

// Hands the pending errors to the handler, then moves them to the reported list and its index. The
// handler must run first, because the pending list is emptied at the end.
void TXSDClass::GoErrors(const QString& name, TXSDClass* element, int index)
{
    TXSDUnitState& u = XSDUnit();
    if (FOnErrors)
        FOnErrors(this, name, element, index, u.PendingErrors);
    for (const QString& l : std::as_const(u.PendingErrors)) {
        u.ReportedErrors.append(l);
        u.ReportedIndex.insert(l);
    }
    u.PendingErrors.clear();
}

// A shallow copy: attributes, children, enumerations and the restriction are shared with the
// source, not cloned. Reference counters are raised for all of these except the enumerations.
void TXSDClass::CopyFrom(const TXSDClass& s)
{
    for (const auto& a : s.FAttributeList) {
        a.second->FReferenceCounter++;
        AddAtribute(a.second);
    }
    for (const auto& c : s.FChildList) {
        c.second->FReferenceCounter++;
        // Added directly instead of through AddChild, so the title check is skipped and the
        // child's parent is left as it was.
        FChildList.push_back(c);
    }
    FDefault = s.FDefault;
    FEnumerations = s.FEnumerations;
    FFixed = s.FFixed;
    FIsChoicePackage = s.FIsChoicePackage;
    FIsComplexElement = s.FIsComplexElement;
    FIsSequencePackage = s.FIsSequencePackage;
    FIsSimpleContent = s.FIsSimpleContent;
    FIsComplexContent = s.FIsComplexContent;
    FIsSimpleType = s.FIsSimpleType;
    FMixed = s.FMixed;
    FIsGroupElement = s.FIsGroupElement;
    FMaxOccurs = s.FMaxOccurs;
    FMinOccurs = s.FMinOccurs;
    FMinInclusive = s.FMinInclusive;
    FMaxInclusive = s.FMaxInclusive;
    FMinExclusive = s.FMinExclusive;
    FMaxExclusive = s.FMaxExclusive;
    FMinLength = s.FMinLength;
    FMaxLength = s.FMaxLength;
    FLength = s.FLength;
    FTotalDigits = s.FTotalDigits;
    FFractionDigits = s.FFractionDigits;
    FRestriction = s.FRestriction;
    if (FRestriction)
        FRestriction->FReferenceCounter++;
    FDocumentation = s.FDocumentation;
    FComment = s.FComment;
    FName1 = s.FName1;
    FObjectIndex = s.FObjectIndex;
    FTitle = s.FTitle;
    FType = s.FType;
    FXSDType = s.FXSDType;
    FRef = s.FRef;
    // Must come after the children are copied, since the setter walks down into them and fills in
    // missing handlers.
    if (s.FOnGetValue)
        SetOnGetValue(s.FOnGetValue);
    if (s.FOnGetCondition)
        SetOnGetCondition(s.FOnGetCondition);
    FBaseType = s.FBaseType;
    if (s.FUniqueList)
        FUniqueList = std::make_unique<TXSDUniqueListInternal>(*s.FUniqueList);
}

TXSDElement::TXSDElement(TVYRXSDXML* owner, TXSDClass* source) : TXSDClass(owner)
{
    if (source)
        CopyFrom(*source);
}

// Reduces a start tag to its attribute text: for the element Poz with a="1", just a="1" remains.
void TXSDElement::SetxmlAtr(const QString& xml)
{
    QString s = xml;
    if (!FGetValueName.isEmpty()) {
        s.remove(QLatin1String("</") + FGetValueName + QLatin1Char('>'));
        s.remove(QLatin1Char('<') + FGetValueName);
    }
    // The two-character marks go before the single brackets; otherwise their slashes would be left
    // in the text.
    s.remove(QLatin1String("/>"));
    s.remove(QLatin1String("</"));
    s.remove(QLatin1Char('>'));
    s.remove(QLatin1Char('<'));
    FxmlAtr = s.trimmed();
}

// ---------------------------------------------------------------------------------------------------------
// Namespace declarations

QString TAtrybutySchemyList::Value(int i) const
{
    const QString& l = FLines[i];
    qsizetype p = l.indexOf(QLatin1Char('='));
    return p < 0 ? QString() : l.mid(p + 1);
}

void TAtrybutySchemyList::ClearDuplicates()
{
    QSet<QString> seen;
    for (int i = 0; i < FLines.size();) {
        if (seen.contains(FLines[i])) {
            // Lines and objects are parallel lists and must lose the same position. The index
            // stays put because the next line moves into it.
            FLines.removeAt(i);
            FObjects.removeAt(i);
        } else {
            seen.insert(FLines[i]);
            ++i;
        }
    }
}

// Produces the blank-separated prefix=URI form that CheckUniqeElements splits: xmlns:a="urn:x"
// becomes a=urn:x. A default namespace has no prefix and is skipped.
QString TAtrybutySchemyList::GetnsList() const
{
    QStringList parts;
    for (const QString& l : FLines) {
        if (!l.contains(QLatin1String("xmlns:")))
            continue;
        QString s = l;
        s.remove(QLatin1String("xmlns:"));
        s.remove(QLatin1Char('"'));
        parts.append(s);
    }
    return parts.join(QLatin1Char(' ')).trimmed();
}

// ---------------------------------------------------------------------------------------------------------
// Engine component

TVYRXSDXML::TVYRXSDXML(QObject* owner) : QObject(owner)
{
    xmlInitParser();
    // Creating an engine also resets the current path and reported errors that other engines
    // share.
    XSDUnit().CurrentPath.clear();
    XSDUnit().ClearReported();
}

TVYRXSDXML::~TVYRXSDXML()
{
    FDestroying = true;
    XSDUnit().PathStack.clear();
    // Constraints go while the engine's other objects still exist; each one unregisters itself, so
    // the loop below does not meet it again.
    XSDUniqueList().ClearObjects(this);
    FAtrybutySchemy.Clear();
    FDocumentElement = nullptr;
    XSDFileName.clear();
    XSDUnit().CurrentPath.clear();
    while (!FAllElements.empty()) {
        TMainObj* last = FAllElements.back();
        delete last;   // unregisters itself
        // Guarantees progress: should the object still be listed after its deletion, its entry is
        // dropped and the loop can end.
        if (!FAllElements.empty() && FAllElements.back() == last)
            FAllElements.pop_back();
    }
    FAttachmentList.clear();
}

void TVYRXSDXML::SetActive(bool value)
{
    FActive = value;
    if (!value)
        FAttachmentList.clear();
}

void TVYRXSDXML::Unregister(TMainObj* obj)
{
    // Searches from the end, where the destructor's loop deletes, so clearing a large model does
    // not scan the whole list for each object.
    for (auto i = FAllElements.size(); i-- > 0;) {
        if (FAllElements[i] == obj) {
            FAllElements.erase(FAllElements.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void TVYRXSDXML::GetValueProc(TXSDClass* Sender, const QString& AValueDef, std::uint16_t ATypeVar,
                              int AItemIndex, bool& AUse, OleVariant& AValue)
{
    // Without a host handler, AUse and AValue keep what the caller put in them.
    if (OnGetValue)
        OnGetValue(Sender, AValueDef, ATypeVar, AItemIndex, AUse, AValue);
}

void TVYRXSDXML::GetConditionProc(TXSDClass* Sender, const QString& ACondition, int AItemIndex, bool& AUse)
{
    if (OnGetCondition)
        OnGetCondition(Sender, ACondition, AItemIndex, AUse);
}

void TVYRXSDXML::OnErrorsProc(TXSDClass* Sender, const QString& Name, TXSDClass* Element, int ItemIndex,
                              const QStringList& Errors)
{
    if (OnErrors)
        OnErrors(Sender, Name, Element, ItemIndex, Errors);
}

// Replaces whatever handlers the node had, unlike SetOnGetValue and SetOnGetCondition, and ties it
// to this engine, which must outlive its use.
void TVYRXSDXML::BindHandlers(TXSDClass* node)
{
    node->FOnGetValue = [this](TXSDClass* s, const QString& d, std::uint16_t t, int i, bool& u, OleVariant& v) {
        GetValueProc(s, d, t, i, u, v);
    };
    node->FOnGetCondition = [this](TXSDClass* s, const QString& c, int i, bool& u) { GetConditionProc(s, c, i, u); };
    node->FOnErrors = [this](TXSDClass* s, const QString& n, TXSDClass* e, int i, const QStringList& l) {
        OnErrorsProc(s, n, e, i, l);
    };
}

QString TVYRXSDXML::ReturnXML() { return QString::fromUtf8(ReturnXMLBytes()); }

// Builds a new tree on each call and returns its UTF-8 bytes, also kept in LogicalXMLBytes.
// Without a document element the result is just the XML declaration.
QByteArray TVYRXSDXML::ReturnXMLBytes()
{
    xmlh::DocPtr owned(xmlNewDoc(BAD_CAST "1.0"));
    xmlDocPtr doc = owned.get();
    // The document owns this string and frees it with itself, hence a copy made by libxml2's
    // allocator.
    doc->encoding = xmlStrdup(BAD_CAST "UTF-8");   // characters stay characters, in attributes too
    // Element names kept once in the document's dictionary, not copied into every occurrence.
    doc->dict = xmlDictCreate();
    TXSDUnitState& u = XSDUnit();
    u.PathStack.clear();
    xmlNodePtr root = nullptr;
    if (FDocumentElement) {
        root = xmlNewDocNode(doc, nullptr, BAD_CAST FDocumentElement->FullTitle().toUtf8().constData(), nullptr);
        xmlDocSetRootElement(doc, root);
    }
    u.CurrentPath.clear();
    // A new number for each walk, raised before any node is visited.
    ++u.WalkNumber;
    if (root) {
        try {
            // The document element fills the root made above; an exception ends the walk but keeps
            // the nodes already attached.
            FDocumentElement->ReturnXML(root, -1, QString());
        } catch (...) {
            // the document built so far stands
        }
    }
    QByteArray text = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
    if (root) {
        xmlh::serializeInto(root, text);
        // However the serializer ended its output, the text finishes with a single CRLF.
        while (text.endsWith('\n') || text.endsWith('\r'))
            text.chop(1);
        text.append("\r\n");
    }
    owned.reset();
    // Reported errors last for one walk; the next one starts with an empty list.
    u.ClearReported();
    LogicalXMLBytes = text;
    return text;
}
