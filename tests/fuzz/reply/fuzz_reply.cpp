// Takes arbitrary bytes as a reply of the ministry's services: the gateway client judges it, and the main
// window lays it out as the receipt it shows. Every outcome must be a result or an error: no crash, no
// hang, no leak, no undefined behaviour, and what is kept of a reply stays within its bounds.
#include "app/mainwindow/XmlLayout.h"
#include "sending/gateway/GatewayReply.h"

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TReplyResult r = ParseReply(200, "HTTP/1.1 200 OK", bytes);
    const qsizetype mostText = gatewayreply::kMaxReplyTextChars + 64;
    if (r.Ok) {
        if (r.Status < 100 || r.Status > 999) abort();
        if (r.StatusOpis.size() > mostText) abort();
        if (r.HasRefId && !r.RefId.isEmpty() && !gatewayreply::IsValidRefId(r.RefId)) abort();
    } else if (!r.Error || r.Error->GetText().size() > mostText + 64) {
        abort();
    }
    (void)ParseReply(500, "HTTP/1.1 500 Internal Server Error", bytes);

    const QString receipt = QString::fromUtf8(bytes);
    (void)XmlLayout::Displayable(XmlLayout::Format(XmlLayout::DecodeCharRefs(receipt)));
    return 0;
}
