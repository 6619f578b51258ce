#include "WebViewSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace quelt {

void prepareForWebViews()
{
#ifdef QUELT_HAS_WEBENGINE
    // What the engine's own initialize() amounts to: the shared context. The
    // engine draws through OpenGL only, so the scene graph must too.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
}

bool isWebEngineLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

} // namespace quelt
