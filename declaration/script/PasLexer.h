#pragma once
// Tokens of the script language.
#include "platform/Variant.h"

#include <QString>
#include <vector>

namespace pas::detail {

enum class T : unsigned char {
    Eof, Ident, Number, String,
    // symbols
    Plus, Minus, Star, Slash, Eq, Ne, Lt, Gt, Le, Ge, Assign, LParen, RParen, LBracket, RBracket, Comma,
    Semicolon, Colon, Dot, DotDot, Caret, At,
    // keywords
    KwAnd, KwArray, KwBegin, KwCase, KwConst, KwDiv, KwDo, KwDownto, KwElse, KwEnd, KwFor, KwFunction,
    KwIf, KwIn, KwMod, KwNot, KwOf, KwOr, KwProcedure, KwRepeat, KwShl, KwShr, KwThen, KwTo, KwUntil,
    KwUses, KwVar, KwWhile, KwXor, KwUnit, KwInterface, KwImplementation, KwInitialization,
    KwFinalization, KwType, KwNil, KwProgram, KwTry, KwWith, KwGoto, KwLabel, KwRecord, KwClass,
};

struct Token {
    T type = T::Eof;
    int line = 0;
    QString text;    // identifier as written, or the value of a string literal
    Variant number;  // value of a number literal
};

// Splits source into tokens; raises CompileError on a malformed token or an unclosed comment.
std::vector<Token> tokenize(const QString& source, int firstLine);

QString describe(const Token& t);
QString describe(T type);

} // namespace pas::detail
