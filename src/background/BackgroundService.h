#pragma once

#include "ChannelValue.h"
#include "IBinaryMessenger.h"

#include <QCoroTask>

namespace quelt::background {

// The background instance's way to the host: each call goes through a
// fresh host API object on the instance's messenger.
class BackgroundService {
public:
    // The messenger must outlive the service.
    explicit BackgroundService(IBinaryMessenger &messenger) : m_messenger(messenger) {}
    virtual ~BackgroundService() = default;

    virtual QCoro::Task<BooleanValue> isPollEnabled();
    virtual QCoro::Task<Auth> getAuth();
    virtual QCoro::Task<> notify(NotifyMessage message);

private:
    IBinaryMessenger &m_messenger;
};

} // namespace quelt::background
