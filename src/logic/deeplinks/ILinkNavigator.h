#pragma once

#include <QString>
#include <QVariant>

namespace quelt {

// The named pushes that link handling makes on the signed-in navigation.
class ILinkNavigator {
public:
    virtual ~ILinkNavigator() = default;
    virtual void pushNamed(const QString &name, const QVariant &args = {}) = 0;
    // Pushes the route after removing every route above the navigator's first.
    virtual void pushNamedAboveFirst(const QString &name, const QVariant &args = {}) = 0;
};

} // namespace quelt
