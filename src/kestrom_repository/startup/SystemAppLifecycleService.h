#pragma once

#include "lifecycle/AppLifecycle.h"

#include <QObject>

namespace quelt::kestrom {

// The application's lifecycle from the window system: every change of
// QGuiApplication::applicationState is published, and "detached" when the
// application is about to quit. Nothing is published before the first
// change. Without a GUI application only the quit is followed.
class SystemAppLifecycleService final : public QObject, public ManualAppLifecycleService {
    Q_OBJECT
public:
    explicit SystemAppLifecycleService(QObject *parent = nullptr);
};

} // namespace quelt::kestrom
