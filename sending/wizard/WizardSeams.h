#pragma once
// What the wizard uses from units that live elsewhere, behind a seam that the program and the tests
// set: signing the queue and rendering a declaration as the filled-in form.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TXMLDataList;

namespace wizardseams {

// Signs every document of the queue that is not yet sent; on failure the queue's FLastError says why.
using TQueueSigner = std::function<bool(TXMLDataList& list)>;
// nullptr restores the default: SignAll (authorisation data or XAdES with the chosen certificate).
void SetQueueSigner(TQueueSigner signer);
bool SignQueue(TXMLDataList& list);

// Renders a declaration's XML as HTML in the background; the result arrives on the UI thread.
class IFormViewRenderer {
public:
    // html (UTF-8) when errorCount is 0, else errorText.
    using TDone = std::function<void(const QByteArray& html, const QString& errorText, int errorCount)>;
    virtual ~IFormViewRenderer() = default;
    virtual void Start(const QByteArray& xml, TDone done) = 0;
    virtual void Cancel() = 0;
};
using TFormViewFactory = std::function<std::unique_ptr<IFormViewRenderer>()>;
// nullptr restores the default: the XML-to-HTML transformer with the form's published stylesheet.
void SetFormViewFactory(TFormViewFactory factory);
std::unique_ptr<IFormViewRenderer> MakeFormViewRenderer();

} // namespace wizardseams
