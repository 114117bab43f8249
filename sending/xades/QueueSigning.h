#pragma once
// Signing of the queue: every document not yet sent gets its authorisation data put back or a XAdES
// signature made with one certificate chosen for the whole pass.
#include <functional>

#include "sending/queue/UWendra.h"

class TSignDataEDeklaracje;

// Signs every document of the list whose state is ds_ToSign or ds_Signed, in queue order. When one of
// them needs a certificate (types 0, 3, 6) and list.FCertIndex is -1, the certificate chooser is shown
// first; cancelling it signs nothing and answers false with no error. The first failure stops: its IError
// is copied to list.FLastError and the answer is false. FLastError is cleared when a pass starts, so it
// only ever tells this pass's failure. Runs on the UI thread.
bool SignAll(TXMLDataList& list);

// Signs one document with the signature procedure of its type; signer is nullptr when the document
// needs no certificate. FSignedData and FSignedAttachment are replaced; FLastError is the signer's
// last error (cleared without a signer).
bool SignData(TXMLData& data, TSignDataEDeklaracje* signer);

// How SignAll asks for the certificate: true when one was chosen (its index is then the list's
// CertIndex). The program shows the chooser dialog; tests install their own.
using TCertChooser = std::function<bool(TSignDataEDeklaracje& certificates)>;
void SetCertChooser(TCertChooser chooser);
