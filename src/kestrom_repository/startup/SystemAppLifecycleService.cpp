#include "SystemAppLifecycleService.h"

#include <QGuiApplication>

namespace quelt::kestrom {

SystemAppLifecycleService::SystemAppLifecycleService(QObject *parent) : QObject(parent)
{
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) { publish(appLifecycleStateOf(state)); });
    }
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { publish(AppLifecycleState::detached); });
}

} // namespace quelt::kestrom
