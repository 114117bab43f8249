#include "sending/wizard/WizardSeams.h"

#include <mutex>

#include "lib/download/XsltSharedState.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "sending/queue/UWendra.h"
#include "sending/xades/QueueSigning.h"

namespace wizardseams {

namespace {

std::mutex gMutex;
TQueueSigner gSigner;
TFormViewFactory gFormView;

// The declaration drawn by the ministry's stylesheet: the transformer identifies the form, finds its
// stylesheet and schema (in the cache or over HTTPS; what they import by name also in the program's
// "XSD" folder), checks the declaration against the schema, drops empty elements and delivers on the
// UI thread. Whatever went wrong on the way arrives through the same handler as the error text.
class TransformerFormView : public IFormViewRenderer {
public:
    TransformerFormView()
    {
        // The start-up chose the shipped folder already; one shipped since is taken too. Without one the
        // folder set before stays.
        XsltShared::UseShippedReadOnlyDir();
        FTransformer.setValidateInData(true);
        FTransformer.setRemoveBlancNode(true);
    }
    void Start(const QByteArray& xml, TDone done) override
    {
        FTransformer.Cancel();
        FTransformer.OnEndTransform = [done](QObject*, const QByteArray& html, const QString& errors, int count) {
            done(html, errors, count);
        };
        FTransformer.SetXML(xml);
        FTransformer.RunTransform();
    }
    void Cancel() override { FTransformer.Cancel(); }

private:
    TXMLToHTML FTransformer;
};

} // namespace

void SetQueueSigner(TQueueSigner signer)
{
    std::lock_guard lock(gMutex);
    gSigner = std::move(signer);
}

bool SignQueue(TXMLDataList& list)
{
    TQueueSigner signer;
    {
        std::lock_guard lock(gMutex);
        signer = gSigner;
    }
    return signer ? signer(list) : SignAll(list);
}

void SetFormViewFactory(TFormViewFactory factory)
{
    std::lock_guard lock(gMutex);
    gFormView = std::move(factory);
}

std::unique_ptr<IFormViewRenderer> MakeFormViewRenderer()
{
    TFormViewFactory f;
    {
        std::lock_guard lock(gMutex);
        f = gFormView;
    }
    return f ? f() : std::make_unique<TransformerFormView>();
}

} // namespace wizardseams
