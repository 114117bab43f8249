#pragma once
// A form value as error lines quote it: a value of a few megabytes would otherwise be repeated whole in
// every line and report that names it.
#include <QString>

// Values up to this many characters are quoted whole.
inline constexpr qsizetype kQuotedValueCharacters = 200;

// The value itself when it has at most kQuotedValueCharacters characters; else its first ones, "…" and
// its length: "abc… (długość w znakach: 20971520)". Characters are Unicode characters, so a surrogate
// pair counts once and is never cut.
QString QuotedValue(const QString& value);
