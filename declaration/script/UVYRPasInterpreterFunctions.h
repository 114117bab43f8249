#pragma once
// The text and number functions every form script may call: UsunZnaki, UsunCRLF, IntToStr, StrToInt,
// Pos, Trim, Copy, LoadChar, Zaokraglij, IleSlow, DajSlowa, DajBezSlow, Komunikat, UpperCase,
// LowerCase, Length.
#include <QString>
#include <vector>

class TVYRPasInterpreter;

void RegisterTextFunctions(TVYRPasInterpreter* Interpreter);

namespace ScriptText {
// The words rules of IleSlow, DajSlowa and DajBezSlow.
QString CleanForWords(const QString& Text, int* Separators = nullptr);
int IleSlow(const QString& Text);
QString DajSlowa(const QString& Text, const std::vector<int>& Positions);
QString DajBezSlow(const QString& Text, const std::vector<int>& Positions);
// Rounding (Truncate false) or truncation to the unit given by U and D; raises AppError beyond the
// 64-bit range.
double Zaokraglij(double X, double U, int D, bool Truncate);
QString LoadChar(const QString& C, const QString& S, int N);
QString Copy(const QString& S, qint64 From, qint64 Count);
int StrToInt(const QString& S);
QString Trim(const QString& S);
} // namespace ScriptText
