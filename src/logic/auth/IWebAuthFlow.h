#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace quelt {

// The platform's web-authentication flow: opens an address in the user's
// browser and waits for the browser to come back to this program at an
// address under `callbackScheme`.
class IWebAuthFlow {
public:
    virtual ~IWebAuthFlow() = default;

    // The address the browser came back with; none when the flow was
    // closed, could not start or timed out.
    virtual QCoro::Task<std::optional<QUrl>> authenticate(QUrl url, QString callbackScheme) = 0;
};

} // namespace quelt
