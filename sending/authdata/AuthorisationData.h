#pragma once
// Documents sent without a qualified signature: the taxpayer's authorisation block is rebuilt from
// a fixed template and put back into the declaration (e-Deklaracje gateway), or the whole declaration
// is wrapped, as Base64 with its MD5 digest, into an authorisation document (document service).
// The signature procedures of all eight signature types are reached through SignatureProcOf.
#include <QByteArray>
#include <QStringList>

#include "sending/queue/UWendraIntf.h"

class TSignDataEDeklaracje;

namespace authns {
// The ministry's namespace of signature and authorisation data.
inline const char* const SignatureData = "http://e-deklaracje.mf.gov.pl/Repozytorium/Definicje/Podpis/";
// The ministry's definition types of 2011-06-21, declared by the authorisation document.
inline const char* const DefinitionTypes = "http://crd.gov.pl/xml/schematy/dziedzinowe/mf/2011/06/21/eD/DefinicjeTypy/";
inline const char* const XMLSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
} // namespace authns

// What a signature procedure is given and gives back.
struct TSignatureJob {
    QByteArray Data;                   // the declaration (UTF-8), its authorisation block cut out
    QStringList AttachmentFileNames;   // type 0 only
    QStringList SigData;               // "name=value" lines of the authorisation fields
    TSignDataEDeklaracje* Signer = nullptr;
    TSignatureType Type = stCert_EDEK;
};
struct TSignatureResult {
    QByteArray SignedData;
    QByteArray SignedAttachment;
    IErrorPtr Error;                   // why a procedure without a signer failed
};
using TSignatureProc = bool (*)(const TSignatureJob& job, TSignatureResult& result);

bool SignatureProcCert_eDEK(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcPIT_eDEK(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcMPO_eDEK(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcCert_UBD(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcPIT_UBD(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcMPO_UBD(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcCertZ_UBD(const TSignatureJob& job, TSignatureResult& result);
bool SignatureProcPITZ_UBD(const TSignatureJob& job, TSignatureResult& result);
// The procedure of a signature type; nullptr for a value outside 0..7.
TSignatureProc SignatureProcOf(int type);

// The three templates, empty fields, one run of text.
QByteArray PitBlockTemplate();
QByteArray VatBlockTemplate();
QByteArray WrapperTemplate();

// The filled blocks (the field rules: PESEL wins over NIP, amounts rewritten, empty fields removed).
QByteArray FillPitBlock(const QStringList& sigData);
QByteArray FillVatBlock(const QStringList& sigData);

// Amount of last year's income: "" becomes "0.00", a number is written with exactly two decimals
// (rounded half away from zero, computed on the decimal digits), anything else passes unchanged.
QByteArray FormatIncomeAmount(const QByteArray& value);
// VAT tax base and tax: a number is written rounded to a whole number, anything else unchanged.
QByteArray FormatWholeAmount(const QByteArray& value);

// The declaration with one leading byte-order mark and XML declaration removed, and the UTF-8 XML
// declaration put in front: the document the authorisation document wraps.
QByteArray WithOwnXmlDeclaration(const QByteArray& data);

// ZIP archive in memory with the single entry "XMLZ.XML" (deflate, level 2).
QByteArray ZIPData(const QByteArray& document);
// The same, also giving the upper-case hexadecimal MD5 of the archive and, when asked, its Base64
// (EncodeBase64 form).
QByteArray ZIPData(const QByteArray& document, QByteArray& md5Hex, QByteArray* base64 = nullptr);

// Upper-case hexadecimal MD5 of the bytes (32 characters).
QByteArray Md5Hex(const QByteArray& data);
