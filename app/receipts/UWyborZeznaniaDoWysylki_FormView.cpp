// The main window's form view: a sent (or only generated) declaration drawn by the form's published
// stylesheet in the HTML window. The window and the transformer are made on first use; the transformer
// delivers its result on the UI thread.
#include "app/mainwindow/UWyborZeznaniaDoWysylki_Form.h"

#include "lib/htmlview/HTML_Form.h"
#include "lib/transform/uXmlXsltTransform.h"
#include "platform/Error.h"

TForm_HTML* TSelectFormulToSend_Form::HTMLForm() const { return FHTMLForm.data(); }

TForm_HTML* TSelectFormulToSend_Form::htmlForm()
{
    if (!FHTMLForm) {
        FHTMLForm = new TForm_HTML(this);
        FHTMLForm->setObjectName(QStringLiteral("FHTMLForm"));
        FHTMLForm->ParentControl = this;
        FHTMLForm->OnClose = [this](QObject* Sender) { HTMLFormOnClose(Sender); };
    }
    return FHTMLForm;
}

void TSelectFormulToSend_Form::showInFormView(const QString& html) { htmlForm()->HTML->OpenHTMLString(this, html); }

void TSelectFormulToSend_Form::HTMLFormOnClose(QObject* Sender)
{
    // The window frees itself once closed; a later view makes a new one. A transform still running for
    // it has nobody left to show its result to: it is stopped rather than left to run to its deadline.
    if (Sender != FHTMLForm.data()) return;
    FHTMLForm = nullptr;
    if (FXMLToHTML && FXMLToHTML->RunningWorkers() > 0) FXMLToHTML->Cancel();
}

void TSelectFormulToSend_Form::mXMLViewClick()
{
    SprawdzWybranaPozycjeDoPokazania();
    if (FData->Current() >= 0 && !FData->Row(FData->Current()).XML.isEmpty())
        OpenViewFormul(FData->Row(FData->Current()).XML);
}

void TSelectFormulToSend_Form::OpenViewFormul(const QString& xml)
{
    try {
        const QString ref = FData->Current() >= 0 ? FData->Row(FData->Current()).Identyfikator : QString();
        showInFormView(QStringLiteral("Proszę czekać. Trwa tworzenie widoku dla ") + ref.toHtmlEscaped() +
                       QStringLiteral("."));
        FHTMLForm->show();
        FHTMLForm->raise();
        FHTMLForm->activateWindow();
        if (!FXMLToHTML) {
            FXMLToHTML = std::make_unique<TXMLToHTML>();
            FXMLToHTML->setValidateInData(true);
            FXMLToHTML->OnEndTransform = [this](QObject* Sender, const QByteArray& html, const QString& errors, int count) {
                OnEndTransformProc(Sender, html, errors, count);
            };
        }
        FXMLToHTML->Cancel();
        // The view shows the declaration itself: its authorisation block is split off by the engine.
        TEngineBinding* E = DajEDeklaracje(false);
        if (!E) throw AppError(QStringLiteral("Brak modułu do wysyłania danych."));
        QByteArray input = xml.toUtf8();
        QByteArray declaration;
        if (E->ExtractDaneAutoryzujace(input, declaration)) input = declaration;
        FXMLToHTML->SetXML(input);
        if (TXMLToHTML::ErrCount() < 1)
            FXMLToHTML->RunTransform();
        else
            showInFormView(TXMLToHTML::ErrTx());
    } catch (...) {
        showInFormView(QStringLiteral("Wystąpił nieprzewidziany błąd"));
    }
}

void TSelectFormulToSend_Form::OnEndTransformProc(QObject*, const QByteArray& OutHtml, const QString& ErrMsg,
                                                  int ErrCount)
{
    FLastHTML = ErrCount <= 0 ? HtmlToShow(OutHtml) : ErrMsg;
    showInFormView(FLastHTML);
}
