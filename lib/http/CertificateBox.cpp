/*
 * Shows certificate refusal boxes and drops repeats by chaining a thread's scopes, the outermost
 * of which remembers what was shown.
 */
#include "lib/http/CertificateBox.h"

#include "platform/Prompter.h"

namespace {
thread_local CertificateBoxScope* tScope = nullptr;
}

CertificateBoxScope::CertificateBoxScope() : FOuter(tScope) { tScope = this; }

CertificateBoxScope::~CertificateBoxScope() { tScope = FOuter; }

void CertificateBoxScope::Show(const QString& text, const QString& caption, int flags)
{
    // With no scope on this thread this stays null and the box is shown unconditionally.
    CertificateBoxScope* outermost = tScope;
    while (outermost && outermost->FOuter) outermost = outermost->FOuter;
    if (outermost) {
        const QString key = caption + QLatin1Char('\n') + text;
        if (outermost->FShown.contains(key)) return;
        outermost->FShown.insert(key);
    }
    Prompter::instance().messageBox(text, caption, flags);
}
