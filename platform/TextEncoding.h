#pragma once
// Text bytes that are UTF-8 or Windows-1250 (the code page of the Polish systems that write the files we
// read). Formats differ in how they tell the two apart, so the caller names its rule. A UTF-8
// byte-order mark always means UTF-8 and never reaches the text.
#include <QByteArrayView>
#include <QString>

namespace TextEncoding {

enum class Utf8When {
    Always,         // the format is UTF-8
    ByteOrderMark,  // only after a byte-order mark; otherwise Windows-1250
    Valid,          // also without a mark when the bytes are valid UTF-8 throughout; otherwise Windows-1250
};

struct Rule {
    Utf8When utf8 = Utf8When::Valid;
    bool utf16Marks = false;  // FF FE and FE FF select UTF-16 little and big endian
};

enum class Coding { Windows1250, Utf8, Utf16LE, Utf16BE };

struct Decoded {
    QString text;
    Coding coding = Coding::Windows1250;
    // False when some bytes were not valid in the chosen coding: they became U+FFFD (unpaired UTF-16
    // surrogates stay, an odd last byte of UTF-16 is dropped).
    bool wellFormed = true;
};

Decoded decode(QByteArrayView bytes, const Rule& rule);
QString toUnicode(QByteArrayView bytes, const Rule& rule);

} // namespace TextEncoding
