#pragma once

#include <QString>

namespace quelt {

// What the application shell needs of the wallet layer's helper: to
// dispose the wallet repository hub and every native wallet-core object it
// owns, and to take back what web sites may do for an account.
class IKestromHelper {
public:
    virtual ~IKestromHelper() = default;
    virtual void dispose() = 0;
    // Every site bound to the account (its main wallet's address) keeps
    // only its basic permission.
    virtual void deletePermissionsForAccount(const QString &address) = 0;
};

} // namespace quelt
