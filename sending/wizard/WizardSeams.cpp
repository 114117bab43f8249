#include "sending/wizard/WizardSeams.h"

#include <mutex>

#include "sending/queue/UWendra.h"

namespace wizardseams {

namespace {

std::mutex gMutex;
TQueueSigner gSigner;
TFormViewFactory gFormView;

// Until a signer is wired in, signing reports that it cannot be done.
bool noSigner(TXMLDataList& list)
{
    list.FLastError = TError::Create(1, QStringLiteral("Podpisywanie dokumentów nie jest dostępne w tej wersji programu."));
    return false;
}

class NoFormView : public IFormViewRenderer {
public:
    void Start(const QByteArray&, TDone done) override
    {
        done({}, QStringLiteral("Podgląd formularza nie jest dostępny w tej wersji programu."), 1);
    }
    void Cancel() override {}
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
    return signer ? signer(list) : noSigner(list);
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
    return f ? f() : std::make_unique<NoFormView>();
}

} // namespace wizardseams
