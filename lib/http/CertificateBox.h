#pragma once
// The box that tells a refused server certificate. Outside a view every refusal is shown. Within a view
// (a CertificateBoxScope on the thread that makes the view's requests; the view's download run holds one)
// a box is shown once per text, that is once per host and reasons: a stylesheet with twenty imports from
// a host whose certificate is not trusted asks once. Scopes nest: an inner one counts with the outermost.
#include <QSet>
#include <QString>

class CertificateBoxScope {
public:
    CertificateBoxScope();
    ~CertificateBoxScope();
    CertificateBoxScope(const CertificateBoxScope&) = delete;
    CertificateBoxScope& operator=(const CertificateBoxScope&) = delete;

    // Shows the box through the prompter unless the scope of this thread has shown the same one.
    static void Show(const QString& text, const QString& caption, int flags);

private:
    CertificateBoxScope* FOuter;
    QSet<QString> FShown;   // caption and text of each box shown
};
