/*
 * Turns the bytes of an INI settings file into a list of classified lines and back, and finds,
 * sets and removes values in that list. The constructor passes each line to parsed() with the
 * section in force, and contents() joins the raw lines again. Reads go through lastEntry() and
 * decodedValue(); writes splice the result of encodedValue() into a raw line. Groups are not
 * stored but derived by children() from entry paths, so a header alone makes no group. Any edit
 * must keep a line's raw text, path and value offsets in step.
 */
#include "platform/RegistryText.h"

#include <QStringDecoder>

namespace {

const char kHex[] = "0123456789ABCDEF";

// The result -1 doubles as the test for a hexadecimal digit, so callers compare with 0 before
// using the number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool sameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Path is Group itself or lies below it.
bool within(const QString& path, const QString& group)
{
    if (group.isEmpty()) return true;
    // The size test keeps at() in range, and the "/" test keeps "Software/VYRTAL2" out of
    // "Software/VYRTAL", as the character at position 15 is "2". A path equal to a non-empty group
    // gives false here, so removeGroup() also asks sameName() for headers.
    return path.size() > group.size() && path.at(group.size()) == QLatin1Char('/')
           && sameName(path.left(group.size()), group);
}

QString normalised(const QString& path)
{
    // Empty levels go, so "/A//B/" becomes "A/B"; within() and children() count characters and
    // rely on this form.
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('/'));
}

// Where the text of a value ends: at a ";" outside double quotes (a comment), or at the line's end.
int valueEnd(const QByteArray& raw, int from)
{
    bool quoted = false;
    for (int i = from; i < raw.size(); ++i) {
        const char c = raw.at(i);
        if (c == '\\') {
            // The escaped character is skipped unseen: \" does not switch the quoting and "\;"
            // does not begin a comment.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            // Blanks before the ";" are left out of the value, so setValue() keeps them together
            // with the comment.
            int end = i;
            while (end > from && (raw.at(end - 1) == ' ' || raw.at(end - 1) == '\t')) --end;
            return end;
        }
    }
    return raw.size();
}

// The escapes a value may use, as the letter after "\" and what it stands for.
const char kEscapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'},
                            {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

// The text of a value: escapes resolved, quotes taken off, blanks around unquoted parts dropped. Unquoted
// commas make a list, whose items are joined again with ",".
QString unescapedValue(const QByteArray& raw)
{
    QStringList items;
    QString current;
    bool inQuotes = false;
    bool quotedItem = false;
    qsizetype keepFrom = 0;   // blanks after this point at the end of an unquoted item are dropped
    int i = 0;
    const auto skipBlanks = [&] {
        while (i < raw.size() && (raw.at(i) == ' ' || raw.at(i) == '\t')) ++i;
    };
    const auto chopBlanks = [&] {
        // After a quoted part nothing is chopped, since blanks at the end may come from inside the
        // quotes.
        if (quotedItem) return;
        while (current.size() > keepFrom && (current.endsWith(QLatin1Char(' ')) || current.endsWith(QLatin1Char('\t'))))
            current.chop(1);
    };
    skipBlanks();
    while (i < raw.size()) {
        const char c = raw.at(i);
        if (c == '\\') {
            ++i;
            // A lone backslash at the end of the text adds nothing.
            if (i >= raw.size()) break;
            const char e = raw.at(i++);
            bool known = false;
            for (const auto& esc : kEscapes)
                if (e == esc[0]) {
                    current += QLatin1Char(esc[1]);
                    known = true;
                }
            if (!known && e == 'x') {
                // Takes as many hexadecimal digits as follow and keeps the low 16 bits. This is
                // why appendEscaped() may not leave a plain digit right after such an escape.
                uint v = 0;
                while (i < raw.size() && hexValue(raw.at(i)) >= 0) v = (v << 4) + uint(hexValue(raw.at(i++)));
                current += QChar(char16_t(v));
            } else if (!known && e >= '0' && e <= '7') {
                // The first digit was consumed above, so "\101" starts at 1, goes to 8 and ends at
                // 65, the letter "A".
                uint v = uint(e - '0');
                while (i < raw.size() && raw.at(i) >= '0' && raw.at(i) <= '7') v = (v << 3) + uint(raw.at(i++) - '0');
                current += QChar(char16_t(v));
            }
            // What an escape produced is protected from chopBlanks(): a trailing "\t" stays while
            // plain blanks after it go.
            keepFrom = current.size();
        } else if (c == '"') {
            ++i;
            quotedItem = true;
            inQuotes = !inQuotes;
            if (!inQuotes) skipBlanks();
        } else if (c == ',' && !inQuotes) {
            chopBlanks();
            items.append(current);
            current.clear();
            keepFrom = 0;
            quotedItem = false;
            ++i;
            skipBlanks();
        } else {
            // Takes the whole run up to the next special character and decodes it at once. The
            // delimiters are ASCII, so no multi-byte UTF-8 character is cut, and starting at i + 1
            // guarantees progress.
            int j = i + 1;
            while (j < raw.size() && raw.at(j) != '\\' && raw.at(j) != '"' && (raw.at(j) != ',' || inQuotes)) ++j;
            current += QString::fromUtf8(raw.mid(i, j - i));
            i = j;
        }
    }
    chopBlanks();
    // Without an unquoted comma the text is returned as it is. With one, "a, b" comes out as
    // "a,b", the blank after the comma lost; a quoted "a, b" keeps it.
    if (items.isEmpty()) return current;
    items.append(current);
    return items.join(QLatin1Char(','));
}

void appendEscaped(QByteArray& out, const QString& text, bool asBytes)
{
    const int start = out.size();
    bool needsQuotes = false;
    bool escapeHexDigit = false;   // after "\x..." or "\0" a hexadecimal digit would be read as part of it
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // U+0001 followed by "a" is written "\x1\x61", because "\x1a" would be read as one
        // character. The flag stays set after this branch, so a further digit is escaped too.
        if (escapeHexDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(uint(c), 16);
            continue;
        }
        escapeHexDigit = false;
        switch (c) {
        case 0: out += "\\0"; escapeHexDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            // Bytes arrive as Latin-1 characters, one for each byte, so those from 0x7F up are
            // escaped rather than turned into UTF-8 sequences.
            if (c <= 0x1F || (c >= 0x7F && asBytes)) {
                out += "\\x" + QByteArray::number(uint(c), 16);
                escapeHexDigit = true;
            } else {
                out += QString(qc).toUtf8();
            }
        }
    }
    // Unquoted, a ";" would begin a comment, a "," would split a list and outer blanks would be
    // dropped on reading. Only the part added by this call is looked at and quoted, so for bytes
    // the quotes stand inside the parentheses: @ByteArray("a;b").
    if (needsQuotes || (out.size() > start && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

} // namespace

// ---- Codecs ------------------------------------------------------------------------------------------------

QString RegistryText::unescapedName(const QByteArray& raw)
{
    QString name;
    int i = 0;
    while (i < raw.size()) {
        const char c = raw.at(i);
        if (c == '\\' || c == '/') {
            name += QLatin1Char('/');
            // Both separators become "/", the one the paths in this class use; escapedName()
            // writes it back as a backslash.
            ++i;
        } else if (c == '%' && i + 5 < raw.size() && raw.at(i + 1) == 'U' && hexValue(raw.at(i + 2)) >= 0
                   && hexValue(raw.at(i + 3)) >= 0 && hexValue(raw.at(i + 4)) >= 0 && hexValue(raw.at(i + 5)) >= 0) {
            name += QChar(char16_t((hexValue(raw.at(i + 2)) << 12) | (hexValue(raw.at(i + 3)) << 8)
                                   | (hexValue(raw.at(i + 4)) << 4) | hexValue(raw.at(i + 5))));
            i += 6;
        } else if (c == '%' && i + 2 < raw.size() && hexValue(raw.at(i + 1)) >= 0 && hexValue(raw.at(i + 2)) >= 0) {
            name += QChar(char16_t((hexValue(raw.at(i + 1)) << 4) | hexValue(raw.at(i + 2))));
            i += 3;
        } else {
            // Also reached by a "%" that begins no valid escape; it is kept literally, which lets
            // parsed() recognise "%General".
            int j = i + 1;
            while (j < raw.size() && raw.at(j) != '%' && raw.at(j) != '\\' && raw.at(j) != '/') ++j;
            name += QString::fromUtf8(raw.mid(i, j - i));
            i = j;
        }
    }
    return name;
}

QByteArray RegistryText::escapedName(const QString& name)
{
    QByteArray out;
    for (QChar qc : name) {
        const char16_t c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
                   || c == '.') {
            out += char(c);
        } else if (c <= 0xFF) {
            // "%" itself is escaped to "%25", so a literal "%20" in a name is not read back as a
            // blank. "=", "[", ";" and "#" are escaped too, so a name cannot be taken for a
            // separator, header or comment.
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += "%U";
            // Four digits from the highest down: 0x017C gives 0, 1, 7, C and so "%U017C".
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
        }
    }
    return out;
}

std::optional<RegistryText::Value> RegistryText::decodedValue(const QByteArray& raw)
{
    const QString text = unescapedValue(raw);
    Value v;
    // The doubled "@" must be tested first; one is taken off, so "@@x" is the text "@x" and not a
    // special form.
    if (text.startsWith(QLatin1String("@@"))) {
        v.text = text.mid(1);
    } else if (text.startsWith(QLatin1String("@ByteArray(")) && text.endsWith(QLatin1Char(')'))) {
        v.isBytes = true;
        // The prefix has 11 characters and the ")" one more: "@ByteArray(ab)" has 14, so 2 are
        // taken from position 11.
        v.bytes = text.mid(11, text.size() - 12).toLatin1();
        v.text = QString::fromUtf8(v.bytes);
    } else if (text == QLatin1String("@Invalid()")) {
        // The entry counts as having no value, though its line stays in the file.
        return std::nullopt;
    } else {
        v.text = text;
    }
    return v;
}

QByteArray RegistryText::encodedValue(const Value& value)
{
    QByteArray out;
    if (value.isBytes) {
        out = "@ByteArray(";
        appendEscaped(out, QString::fromLatin1(value.bytes), true);
        out += ')';
        return out;
    }
    appendEscaped(out, value.text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + value.text : value.text, false);
    return out;
}

// ---- Lines -------------------------------------------------------------------------------------------------

RegistryText::Line RegistryText::parsed(const QByteArray& raw, const QString& section)
{
    Line line;
    line.raw = raw;
    const QByteArray t = raw.trimmed();
    // Lines left as Other, here and at the returns below for a header without "]" or an entry
    // without "=" or a name, are still written back unchanged.
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#')) return line;
    if (t.startsWith('[')) {
        const int close = t.indexOf(']');
        if (close < 0) return line;
        QString name = normalised(unescapedName(t.mid(1, close - 1).trimmed()));
        // The top level has the empty path, so its entries get no prefix; "%General" is the
        // spelling for a section really named General.
        if (sameName(name, QStringLiteral("General")))
            name.clear();
        else if (sameName(name, QStringLiteral("%General")))
            name = QStringLiteral("General");
        line.kind = Kind::Section;
        line.path = name;
        return line;
    }
    // Searched in the untrimmed line, because valueFrom and valueTo are offsets into raw.
    const int eq = raw.indexOf('=');
    if (eq < 0) return line;
    const QString key = normalised(unescapedName(raw.left(eq).trimmed()));
    if (key.isEmpty()) return line;
    line.kind = Kind::Entry;
    line.path = section.isEmpty() ? key : section + QLatin1Char('/') + key;
    line.valueFrom = eq + 1;
    line.valueTo = valueEnd(raw, eq + 1);
    return line;
}

RegistryText::RegistryText(const QByteArray& contents)
{
    if (contents.isEmpty()) return;
    QByteArray text = contents;
    // Left in place, the byte order mark would hide the "[" of a first header. It is not stored,
    // so contents() returns the text without it.
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    FEndsWithBreak = text.endsWith('\n');
    // Without this, split() would add an empty line after the last one; contents() puts the break
    // back from the flag.
    if (FEndsWithBreak) text.chop(1);
    const QList<QByteArray> raws = text.split('\n');
    // The first line decides the break that contents() writes after all lines.
    if (!raws.isEmpty() && raws.first().endsWith('\r')) FBreak = "\r\n";
    QString section;
    for (QByteArray raw : raws) {
        if (raw.endsWith('\r')) raw.chop(1);
        Line line = parsed(raw, section);
        // Entries before the first header keep the empty section, the top level.
        if (line.kind == Kind::Section) section = line.path;
        FLines.push_back(std::move(line));
    }
}

QByteArray RegistryText::contents() const
{
    QByteArray out;
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        out += FLines[i].raw;
        if (i + 1 < FLines.size() || FEndsWithBreak) out += FBreak;
    }
    return out;
}

int RegistryText::lastEntry(const QString& path) const
{
    const QString p = normalised(path);
    // Searched from the end so that the last of several lines with one path wins. Such lines can
    // differ in form: "B\C" under "[A]" and "C" under "[A\B]" are both A/B/C.
    for (int i = int(FLines.size()) - 1; i >= 0; --i)
        if (FLines[i].kind == Kind::Entry && sameName(FLines[i].path, p)) return i;
    return -1;
}

std::optional<RegistryText::Value> RegistryText::value(const QString& path) const
{
    const int i = lastEntry(path);
    if (i < 0) return std::nullopt;
    const Line& l = FLines[i];
    return decodedValue(l.raw.mid(l.valueFrom, l.valueTo - l.valueFrom));
}

QString RegistryText::storedSpelling(const QString& group) const
{
    QString spelled;
    for (const QString& part : normalised(group).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString found = part;
        // Each level is looked up below the spelling found so far. With only "Software" stored,
        // "software/vyrtal" gives "Software/vyrtal".
        for (const QString& g : childGroups(spelled))
            if (sameName(g, part)) {
                found = g;
                break;
            }
        spelled = spelled.isEmpty() ? found : spelled + QLatin1Char('/') + found;
    }
    return spelled;
}

void RegistryText::setValue(const QString& path, const Value& value)
{
    const QByteArray encoded = encodedValue(value);
    const int found = lastEntry(path);
    if (found >= 0) {
        // One line holds the value from now on: earlier lines of the same path go.
        Line& l = FLines[found];
        // Only the value's range is replaced: "B = 1 ; note" set to 2 becomes "B =2 ; note", with
        // valueFrom 3 and valueTo 5 before the change.
        l.raw = l.raw.left(l.valueFrom) + encoded + l.raw.mid(l.valueTo);
        l.valueTo = l.valueFrom + encoded.size();
        // A copy, because erasing earlier lines shifts the vector and the reference l no longer
        // names this line.
        const QString p = l.path;
        for (int i = found - 1; i >= 0; --i)
            if (FLines[i].kind == Kind::Entry && sameName(FLines[i].path, p)) FLines.erase(FLines.begin() + i);
        return;
    }
    // The first level chooses the section and the rest is the name: "Software/VYRTAL/X" goes under
    // "[Software]" as "VYRTAL\X". A path of one level belongs to the top level.
    const QString stored = storedSpelling(normalised(path));
    const int cut = stored.indexOf(QLatin1Char('/'));
    const QString section = cut < 0 ? QString() : stored.left(cut);
    const QString key = cut < 0 ? stored : stored.mid(cut + 1);
    // Parsing the new text fills in kind, path and offsets just as for a line read from the file.
    Line line = parsed(escapedName(key) + '=' + encoded, section);
    // After the last entry (or the header) of the last section of that name.
    int header = -1;
    for (int i = int(FLines.size()) - 1; i >= 0 && header < 0; --i)
        if (FLines[i].kind == Kind::Section && sameName(FLines[i].path, section)) header = i;
    if (header < 0 && section.isEmpty() && !FLines.empty()) {
        // The top level without a "[General]" header: lines before the first section belong to it.
        int firstSection = 0;
        while (firstSection < int(FLines.size()) && FLines[firstSection].kind != Kind::Section) ++firstSection;
        // -2 marks a top level without a header, -1 that a new section is needed. If the file
        // opens with a header there is no such top part, and -1 stays.
        if (firstSection > 0) header = -2;
    }
    if (header == -1) {
        // A blank line sets the new section apart, unless the list is empty or already ends with
        // one.
        if (!FLines.empty() && !FLines.back().raw.trimmed().isEmpty()) FLines.push_back(Line{});
        Line head;
        head.raw = '[' + (section.isEmpty() ? QByteArray("General") : escapedName(section)) + ']';
        head.kind = Kind::Section;
        head.path = section;
        FLines.push_back(head);
        FLines.push_back(line);
        FEndsWithBreak = true;
        return;
    }
    int at = header == -2 ? 0 : header + 1;
    // Stops at the next header, so blank lines and comments after the section's last entry stay
    // below the new line.
    for (int i = at; i < int(FLines.size()) && FLines[i].kind != Kind::Section; ++i)
        if (FLines[i].kind == Kind::Entry) at = i + 1;
    FLines.insert(FLines.begin() + at, line);
}

bool RegistryText::removeValue(const QString& path)
{
    const QString p = normalised(path);
    bool removed = false;
    // All lines of the path go; if one were left, lastEntry() would bring its old value back.
    // Going backwards keeps the indexes still to be visited valid.
    for (int i = int(FLines.size()) - 1; i >= 0; --i)
        if (FLines[i].kind == Kind::Entry && sameName(FLines[i].path, p)) {
            FLines.erase(FLines.begin() + i);
            removed = true;
        }
    return removed;
}

bool RegistryText::removeGroup(const QString& group)
{
    const QString g = normalised(group);
    // Every path lies within the empty group, so going on would remove all entries.
    if (g.isEmpty()) return false;
    bool removed = false;
    for (int i = int(FLines.size()) - 1; i >= 0; --i)
        if (FLines[i].kind == Kind::Entry && within(FLines[i].path, g)) {
            FLines.erase(FLines.begin() + i);
            removed = true;
        }
    // Headers of sections inside the group that hold nothing now go, with the blank line after them.
    for (int i = int(FLines.size()) - 1; i >= 0; --i) {
        if (FLines[i].kind != Kind::Section || !(sameName(FLines[i].path, g) || within(FLines[i].path, g))) continue;
        int next = i + 1;
        bool holdsLines = false;
        // A comment counts as content and keeps its header; only blank lines go with it.
        for (; next < int(FLines.size()) && FLines[next].kind != Kind::Section; ++next)
            if (!FLines[next].raw.trimmed().isEmpty()) holdsLines = true;
        if (!holdsLines) FLines.erase(FLines.begin() + i, FLines.begin() + next);
    }
    // Tells whether entries went; dropping an empty header alone does not count.
    return removed;
}

QStringList RegistryText::children(const QString& group, bool groups) const
{
    const QString g = normalised(group);
    QStringList out;
    for (const Line& l : FLines) {
        if (l.kind != Kind::Entry || !within(l.path, g)) continue;
        const QString rest = g.isEmpty() ? l.path : l.path.mid(g.size() + 1);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        // For the group A, "A/B/C" leaves "B/C" and yields the group B, while "A/D" leaves "D", a
        // value name. One name can be both.
        if ((slash >= 0) != groups) continue;
        const QString child = groups ? rest.left(slash) : rest;
        if (!out.contains(child, Qt::CaseInsensitive)) out.append(child);
    }
    return out;
}

QStringList RegistryText::childGroups(const QString& group) const { return children(group, true); }

QStringList RegistryText::childValues(const QString& group) const { return children(group, false); }
