#include "AccountPolling.h"

namespace quelt::kestrom {

using walletcore::transport::Transport;

QString transportKindName(Transport::Kind kind)
{
    switch (kind) {
    case Transport::Kind::gql: return QStringLiteral("GqlTransport");
    case Transport::Kind::jrpc: return QStringLiteral("JrpcTransport");
    case Transport::Kind::proto: return QStringLiteral("ProtoTransport");
    }
    return QStringLiteral("Transport");
}

void PollingSlot::stop()
{
    if (queue)
        queue->stop();
    if (timer)
        timer->stop();
}

void PollingSlot::retire(std::unique_ptr<PollingSlot> slot, QObject *keeper)
{
    if (!slot)
        return;
    slot->stop();
    if (keeper)
        slot->setParent(keeper);
    slot.release()->deleteLater();
}

void PollingSlot::dispose(std::unique_ptr<PollingSlot> slot)
{
    if (slot)
        slot->stop();
}

} // namespace quelt::kestrom
