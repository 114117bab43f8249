#pragma once
// Decoding of character references ("&#243;", "&#xF3;") and named entities left in a text. Formats
// differ in what they write, so the caller names its rule; what no rule recognises stays as written.
#include <QString>

struct CharacterReferenceRule {
    qsizetype longestReference = 0;  // characters from '&' to ';' at most; 0 for no bound
    bool upperCaseHexMark = false;   // "&#X..." is hexadecimal too
    bool htmlLetters = false;        // also "&nbsp;", "&oacute;" and "&Oacute;"
};

QString DecodeCharacterReferences(const QString& text, const CharacterReferenceRule& rule);
