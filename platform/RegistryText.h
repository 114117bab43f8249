#pragma once
// The text of a settings file (registry.ini) in the INI form Qt's QSettings reads and writes, kept line by
// line: a change rewrites only the lines of the value it touches, so comments, blank lines, the order of
// sections and lines this class does not understand stay as they are (the person's own notes survive).
//
// The form: a section "[A]" holds the values whose path begins with A ("[General]" the top level); a line
// "B\C=value" in it is the value C of the key A\B. Names are %-escaped ("%20" a blank, "%U017C" a letter
// beyond Latin-1); values are escaped ("\n", "\x1", "\"") and put in double quotes when they hold ",", ";"
// or "=" or begin or end with a blank; a value beginning with "@" is written "@@..."; bytes are written
// "@ByteArray(...)". A ";" outside quotes begins a comment; a line beginning with ";" or "#" is one.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class RegistryText {
public:
    // A stored value: text, or bytes written as "@ByteArray(...)".
    struct Value {
        QString text;
        QByteArray bytes;
        bool isBytes = false;
    };

    explicit RegistryText(const QByteArray& contents = QByteArray());
    QByteArray contents() const;

    // Paths are levels joined by "/" ("Software/VYRTAL/Internet/CAFile", the value name last); every
    // level compares without regard to case.
    std::optional<Value> value(const QString& path) const;
    // Replaces the value's line (keeping its name's spelling and a comment after it) or adds one, to the
    // last section of its first level, or to a new section at the end.
    void setValue(const QString& path, const Value& value);
    bool removeValue(const QString& path);
    // Removes every value under Group; a section left with no values goes with its header.
    bool removeGroup(const QString& group);
    // The next levels below Group ("" the top), in the spelling first met: those that hold values deeper
    // down, and the value names themselves.
    QStringList childGroups(const QString& group) const;
    QStringList childValues(const QString& group) const;
    // Group in the spelling stored for each of its levels (the given spelling where none is).
    QString storedSpelling(const QString& group) const;

    // The codecs of the form, exposed for tests.
    static QString unescapedName(const QByteArray& raw);
    static QByteArray escapedName(const QString& name);
    static std::optional<Value> decodedValue(const QByteArray& raw);
    static QByteArray encodedValue(const Value& value);

private:
    enum class Kind { Other, Section, Entry };
    struct Line {
        QByteArray raw;     // as in the file, without its line break
        Kind kind = Kind::Other;
        QString path;       // a section's first levels, or an entry's whole path
        int valueFrom = 0;  // an entry's value text: raw.mid(valueFrom, valueTo - valueFrom)
        int valueTo = 0;
    };

    static Line parsed(const QByteArray& raw, const QString& section);
    int lastEntry(const QString& path) const;
    // The next levels below Group: those holding values further down (Groups), or the value names.
    QStringList children(const QString& group, bool groups) const;
    QByteArray FBreak = "\n";
    bool FEndsWithBreak = true;
    std::vector<Line> FLines;
};
