#pragma once

#include "AppLifecycleState.h"
#include "IKestromHelper.h"

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace quelt {

// Disposes the wallet layer when the application is detached (about to
// quit), once; without a wallet layer it does nothing. Starts observing the
// application at construction.
class KestromLifecycle final : public QObject {
    Q_OBJECT
public:
    explicit KestromLifecycle(std::shared_ptr<IKestromHelper> helper, QObject *parent = nullptr);
    ~KestromLifecycle() override;

    void didChangeAppLifecycleState(AppLifecycleState state);
    // The signed-in scope calls this when it goes away.
    void stopObserving();

private:
    std::shared_ptr<IKestromHelper> m_helper;
    QMetaObject::Connection m_quit;
    bool m_disposed = false;
};

} // namespace quelt
