#pragma once
// Types shared by the sending engine: how a document is signed (and so which service receives it),
// the state of a queued document, the transport mode, and the error object of signing and sending.
#include <QString>
#include <memory>

// The way a document is signed and the service that receives it (values 0 to 7, in this order).
enum TSignatureType : int {
    stCert_EDEK = 0,  // qualified signature, e-Deklaracje gateway
    stPIT_EDEK = 1,   // authorisation data (podp:DaneAutoryzujace), gateway
    stMPO_EDEK = 2,   // VAT authorisation data (podpis:DaneAutoryzujaceVAP), gateway
    stCert_UBD = 3,   // qualified signature, document service
    stPIT_UBD = 4,    // authorisation data, document service
    stMPO_UBD = 5,    // VAT authorisation data, document service
    stCertZ_UBD = 6,  // qualified signature of a collective document, document service
    stPITZ_UBD = 7,   // authorisation data of a collective document, document service
};
constexpr int SignatureTypeCount = 8;

enum TXMLDataState : int {
    ds_ToSign,
    ds_Signed,
    ds_WhenSending,
    ds_DataExpect,   // sent, awaiting processing
    ds_SentAccept,   // accepted
    ds_IsNotAccept,  // rejected or failed
};

enum TEngineMode : int { em_synapse, em_WSDL, em_INDY, em_SecureBB };

// An error of signing or sending: 1 = signing failed, 2 = connection problem with a detail,
// 3 = connection problem without one.
class IError {
public:
    virtual ~IError() = default;
    virtual int GetId() const = 0;
    virtual QString GetText() const = 0;
    // A send that failed after its request may have reached the ministry: the document may be filed
    // there, so it is never sent again without the user asking.
    virtual bool MayHaveReachedServer() const { return false; }
};
using IErrorPtr = std::shared_ptr<const IError>;

class TError : public IError {
public:
    TError(int AID, QString AText, bool mayHaveReachedServer = false)
        : FId(AID), FText(std::move(AText)), FMayHaveReachedServer(mayHaveReachedServer) {}
    int GetId() const override { return FId; }
    QString GetText() const override { return FText; }
    bool MayHaveReachedServer() const override { return FMayHaveReachedServer; }
    int Id() const { return FId; }
    const QString& Text() const { return FText; }

    static IErrorPtr Create(int AID, const QString& AText) { return std::make_shared<TError>(AID, AText); }
    // Id 2: "Wystąpił problem połączeniem: "<detail>""
    static IErrorPtr Connection(const QString& detail)
    {
        return Create(2, QStringLiteral("Wystąpił problem połączeniem: \"%1\"").arg(detail));
    }
    // Id 3: no detail
    static IErrorPtr ConnectionNoDetail() { return Create(3, QStringLiteral("Wystąpił problem z połączeniem.")); }
    // The same error of a send that may have reached the ministry, with the line that tells the user
    // what to do before sending the document again. numbered: the document holds the ministry's
    // reference number (from an earlier reply), so its status can be asked for.
    static IErrorPtr MayHaveArrived(const IErrorPtr& error, bool numbered = false)
    {
        return std::make_shared<TError>(error->GetId(), error->GetText() + QLatin1Char('\n') + MayHaveArrivedLine(numbered),
                                        true);
    }
    static QString MayHaveArrivedLine(bool numbered = false)
    {
        if (numbered)
            return QStringLiteral("Ministerstwo Finansów mogło otrzymać ten dokument. Zanim wyślesz go ponownie, sprawdź "
                                  "jego status lub poszukaj Urzędowego Poświadczenia Odbioru (UPO).");
        return QStringLiteral("Ministerstwo Finansów mogło otrzymać ten dokument, ale jego numer referencyjny nie dotarł, "
                              "więc program nie może zapytać o jego status. Zanim wyślesz go ponownie, zapytaj urząd "
                              "skarbowy albo sprawdź na koncie podatnika w e-Urzędzie Skarbowym, czy deklaracja dotarła.");
    }
    // Whether an error text (also one whose line breaks became blanks) holds that line: the mark by which
    // the fact crosses the engine's exported functions, whose errors are texts.
    static bool SaysMayHaveArrived(const QString& text)
    {
        return text.contains(MayHaveArrivedLine(false)) || text.contains(MayHaveArrivedLine(true));
    }

private:
    int FId;
    QString FText;
    bool FMayHaveReachedServer;
};
