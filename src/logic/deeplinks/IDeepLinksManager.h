#pragma once

#include <QCoroTask>
#include <QString>

namespace quelt {

// Opens what an in-app link or a Matrix permalink points at.
class IDeepLinksManager {
public:
    virtual ~IDeepLinksManager() = default;
    // True when the link was the program's own and has been opened. Fails
    // on a permalink with a malformed percent escape.
    virtual QCoro::Task<bool> handleLink(QString link, bool replace) = 0;
};

} // namespace quelt
