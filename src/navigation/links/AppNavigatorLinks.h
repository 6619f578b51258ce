#pragma once

#include "ILinkNavigator.h"

#include <QPointer>

namespace quelt {

class AppNavigator;

// Link pushes on the scope's navigation facade. On the signed-in facade a
// conversation route goes to the chats navigator, every other name to the
// signed-in navigator, as the facade's own named pushes do.
class AppNavigatorLinks final : public ILinkNavigator {
public:
    explicit AppNavigatorLinks(AppNavigator *navigator);

    void pushNamed(const QString &name, const QVariant &args = {}) override;
    void pushNamedAboveFirst(const QString &name, const QVariant &args = {}) override;

private:
    QPointer<AppNavigator> m_navigator;
};

} // namespace quelt
