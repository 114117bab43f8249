#pragma once
// An engine binding that asks the gateway (production or test address) for a reference's status and
// receipt through the real gateway client, as the engine does after a send.
#include "app/mainwindow/EngineBinding.h"
#include "sending/gateway/UEDeklaracjeComponents.h"

namespace mwtest {

// Asks the gateway (production or test address) for a reference's status and receipt.
class GatewayQueryBinding : public TEngineBinding {
public:
    explicit GatewayQueryBinding(bool test) : FTest(test) {}
    bool test() const override { return FTest; }
    bool Exists() override { return true; }
    bool NewWizard(bool) override { return true; }
    void SetNoWaitForStatus(bool) override {}
    bool GetStatus(const QString& key, TStatusAnswer& a) override
    {
        TSendDataEDeklaracje client;
        client.GatewayTest = FTest;
        client.SignatureType = stCert_EDEK;
        client.NrRef = key;
        const bool ok = client.RefreshStatusAndUPO();
        a.RefId = key;
        a.StatusNo = client.Status();
        a.StatusTx = client.StatusOpis();
        a.UPO = client.Status() == 200 ? client.OutputData() : QString();
        if (IErrorPtr e = client.LastError()) a.Reply = e->GetText();
        return ok;
    }
    bool GetStatusOffline(const QString&, TStatusAnswer&) override { return false; }

protected:
    bool FTest;
};

} // namespace mwtest
