#pragma once

#include <QCoroTask>

namespace quelt::background {

// Where notifications come from: the push service, or the host's background
// poll. This build always uses the push-service mode.
enum class NotificationsSettings { FireBase, AndroidBackground };

class IPushNotificationsManager {
public:
    virtual ~IPushNotificationsManager() = default;
    virtual QCoro::Task<NotificationsSettings> currentNotificationsSettings() = 0;
};

} // namespace quelt::background
