#pragma once
// Formats the printf-style messages libxml2 and libxslt hand to their generic error functions. Only the
// conversions those libraries use are understood, each written as "%" and its letter alone: %% (a
// percent sign), %d and %i (int), %u (unsigned int), %x (unsigned int as eight upper-case hexadecimal
// digits), %s (UTF-8 text; a null pointer gives nothing) and %g (double, as printf's %g in the C locale).
// Any other conversion (another letter, a flag, a width, a length, a lone "%" at the end) makes the whole
// message kUnsupportedFormat instead: the arguments after it cannot be read without knowing their type.
#include <QByteArray>
#include <cstdarg>

inline constexpr char kUnsupportedFormat[] = "Unsupported Format Specifier";

inline constexpr qsizetype kMaxXmlMessageBytes = 4096;

// The message's UTF-8 bytes; at most kMaxXmlMessageBytes of them, cut at a character boundary.
QByteArray FormatXmlMessage(const char* format, va_list args);
