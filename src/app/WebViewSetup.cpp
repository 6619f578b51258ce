#include "WebViewSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>

// Qt's own setter of the shared context (exported by Qt GUI, used by Qt
// WebEngine, not in a public header): the only way to offer one without
// creating it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace quelt {

Q_LOGGING_CATEGORY(lcGraphics, "quelt.graphics")

namespace {

bool isSet(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

bool anyEntry(const QString &folder, const QStringList &patterns)
{
    return !QDir(folder).entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

// Run by the application object's constructor, before any window exists.
void offerShareContextStandIn()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || QOpenGLContext::globalShareContext())
        return;
    // Never created: its format is what the engine reads.
    auto *standIn = new QOpenGLContext(QCoreApplication::instance());
    standIn->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(standIn);
}

} // namespace

GraphicsEnvironment GraphicsEnvironment::current()
{
    GraphicsEnvironment environment;
    environment.quickBackend = qgetenv("QT_QUICK_BACKEND");
    if (environment.quickBackend.isEmpty())
        environment.quickBackend = qgetenv("QMLSCENE_DEVICE");
    environment.graphicsApi = qgetenv("QSG_RHI_BACKEND");
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    environment.softwareOpenGL = isSet(qgetenv("LIBGL_ALWAYS_SOFTWARE")) || gallium == "llvmpipe"
                                 || gallium == "softpipe" || gallium == "swr";
    environment.graphicsDevice = anyEntry(QStringLiteral("/dev/dri"), {QStringLiteral("renderD*"), QStringLiteral("card*")})
                                 || anyEntry(QStringLiteral("/dev"), {QStringLiteral("nvidia[0-9]*")});
    return environment;
}

SceneRenderer chooseSceneRenderer(const GraphicsEnvironment &environment)
{
    const QByteArray backend = environment.quickBackend.trimmed().toLower();
    if (backend == "software")
        return SceneRenderer::Software;
    if (!backend.isEmpty() || !environment.graphicsApi.trimmed().isEmpty())
        return SceneRenderer::OpenGL;
    if (environment.softwareOpenGL || !environment.graphicsDevice)
        return SceneRenderer::Software;
    return SceneRenderer::OpenGL;
}

SceneRenderer prepareForWebViews()
{
    const GraphicsEnvironment environment = GraphicsEnvironment::current();
    const SceneRenderer renderer = chooseSceneRenderer(environment);
    qCInfo(lcGraphics) << "drawing with" << (renderer == SceneRenderer::Software ? "the software renderer" : "OpenGL")
                       << "(graphics device:" << environment.graphicsDevice
                       << ", software OpenGL asked for:" << environment.softwareOpenGL << ")";
    if (renderer == SceneRenderer::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#ifdef QUELT_HAS_WEBENGINE
        qAddPreRoutine(offerShareContextStandIn);
#endif
        return renderer;
    }
#ifdef QUELT_HAS_WEBENGINE
    // What the engine's own initialize() amounts to: the shared context. The
    // engine draws through OpenGL only, so the scene graph must too.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#endif
    return renderer;
}

bool isLibraryLoaded(QByteArrayView name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(name);
}

bool isWebEngineLoaded()
{
    return isLibraryLoaded("libQt6WebEngineCore");
}

} // namespace quelt
