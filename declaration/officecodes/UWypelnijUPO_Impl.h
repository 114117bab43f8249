#pragma once
// The built-in answers over the text of an official code schema of the tax offices or their heads
// (read as text, not parsed as XML). Two enumeration forms occur: the value form, whose value is the
// code, " - " and the head-of-office name ("0202 - NACZELNIK URZĘDU SKARBOWEGO W BOLESŁAWCU"), and the
// documented form, whose value is the code alone with the name in a documentation element. The texts
// are decoded once, where the schema's bytes are read (DecodeSchemaBytes).
#include <QByteArray>
#include <QString>

namespace UWypelnijUPO_Impl {
// Head-of-office name for the code (value form); the code itself when the schema does not have it.
QString DajNazweNaczelnikaUS(const QString& code, const QString& schema);
// The whole enumeration value for the code (value form); the code itself when not found.
QString DajPelnyKodNaczelnikaUS(const QString& code, const QString& schema);
// The code whose documentation begins with the name (blanks and letter case aside), when exactly one
// does (documented form); "" otherwise.
QString DajKodUrzedu(const QString& name, const QString& schema);
// A schema's text: UTF-8 when its bytes are UTF-8 throughout (and hold a multi-byte sequence), else
// Windows-1250.
QString DecodeSchemaBytes(const QByteArray& bytes);
} // namespace UWypelnijUPO_Impl
