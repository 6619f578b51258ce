/*
 * Settles, before the application object exists, how the window is drawn and what the web engine
 * will find when it starts. The environment and device nodes are read into a plain struct, from
 * which a separate function picks the renderer, so that choice depends on nothing else. In builds
 * with the web engine, the name proxy is also turned into a script and put into the engine's flags
 * through the environment. The last functions look up which libraries the process has mapped.
 */
#include "WebViewSetup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSGRendererInterface>

// Qt's own setter of the shared context (exported by Qt GUI, used by Qt
// WebEngine, not in a public header): the only way to offer one without
// creating it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace quelt {

Q_LOGGING_CATEGORY(lcGraphics, "quelt.graphics")

namespace {

// Blank, "0", "false" and "no" count as off, whatever their case and surrounding spaces: " No " is
// off, "1" is on.
bool isSet(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return !v.isEmpty() && v != "0" && v != "false" && v != "no";
}

bool anyEntry(const QString &folder, const QStringList &patterns)
{
    // Device nodes are neither regular files nor folders, and QDir lists them only with the System
    // filter. A folder that does not exist gives an empty list, hence false.
    return !QDir(folder).entryList(patterns, QDir::System | QDir::Files | QDir::NoDotAndDotDot).isEmpty();
}

// Run by the application object's constructor, before any window exists.
void offerShareContextStandIn()
{
    // A program without a GUI needs no context, and one that is already shared must not be
    // replaced.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()) || QOpenGLContext::globalShareContext())
        return;
    // Never created: its format is what the engine reads.
    auto *standIn = new QOpenGLContext(QCoreApplication::instance());
    standIn->setFormat(QSurfaceFormat::defaultFormat());
    qt_gl_set_global_share_context(standIn);
}

// The engine takes its proxy script from its command line; a proxy the
// user gave the engine there wins.
void useNameProxy(const QString &nameProxy)
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--proxy-pac-url") || flags.contains("--proxy-server") || flags.contains("--no-proxy-server"))
        return;
    const QByteArray script = nameProxyScript(nameProxy);
    if (!flags.isEmpty())
        flags += ' ';
    // Base64 keeps the script's spaces, quotes and line breaks out of the flags, which are split
    // at spaces. Flags the user set stay in front.
    flags += "--proxy-pac-url=data:application/x-ns-proxy-autoconfig;base64," + script.toBase64();
    // The engine reads the variable when it starts, so this has to come before it. Child processes
    // inherit the value.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

} // namespace

QString nameProxyFromSettings()
{
    const QString organization = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    // Both names fall back together, so an application name without an organization is not used.
    // Naming them outright lets this run before the application has been given its names.
    const QSettings settings(organization.isEmpty() ? QStringLiteral("Quelt") : organization,
                             organization.isEmpty() ? QStringLiteral("Quelt") : application);
    return settings.value(QLatin1String(nameProxySetting), QLatin1String(defaultNameProxy)).toString();
}

QByteArray nameProxyScript(const QString &nameProxy)
{
    // Only a plain host and port reach the script's text.
    static const QRegularExpression address(
        QStringLiteral(R"(^([A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\[[0-9A-Fa-f:.]{2,45}\]):([0-9]{1,5})$)"));
    QString proxy = nameProxy.trimmed();
    // The host can be a name of up to 253 characters or an address in square brackets. No quote or
    // space gets through, so the value cannot end the quoted string it is placed in below.
    const QRegularExpressionMatch match = address.match(proxy);
    const int port = match.hasMatch() ? match.captured(2).toInt() : 0;
    // The pattern limits the port to five digits but not its value: "localhost:70000" matches and
    // is turned down here. Text that did not match has port 0 and takes the same way to the
    // default.
    if (port < 1 || port > 65535)
        proxy = QString::fromLatin1(defaultNameProxy);
    // "ever" and "shop.ever" go to the proxy; "forever" goes direct, because the suffix is
    // compared with its dot. The host is lowercased first so that case makes no difference.
    return QByteArrayLiteral("function FindProxyForURL(url, host) {\n"
                             "  host = host.toLowerCase();\n"
                             "  if (host === 'ever' || dnsDomainIs(host, '.ever'))\n"
                             "    return 'PROXY ")
           + proxy.toLatin1()
           + QByteArrayLiteral("';\n"
                               "  return 'DIRECT';\n"
                               "}\n");
}

GraphicsEnvironment GraphicsEnvironment::current()
{
    GraphicsEnvironment environment;
    environment.quickBackend = qgetenv("QT_QUICK_BACKEND");
    // The older variable counts only when the first is unset or empty.
    if (environment.quickBackend.isEmpty())
        environment.quickBackend = qgetenv("QMLSCENE_DEVICE");
    environment.graphicsApi = qgetenv("QSG_RHI_BACKEND");
    const QByteArray gallium = qgetenv("GALLIUM_DRIVER").trimmed().toLower();
    environment.softwareOpenGL = isSet(qgetenv("LIBGL_ALWAYS_SOFTWARE")) || gallium == "llvmpipe"
                                 || gallium == "softpipe" || gallium == "swr";
    // One match is enough, such as renderD128, card0 or nvidia0. The digit in the last pattern
    // leaves out control nodes such as nvidiactl, which do not stand for a card.
    environment.graphicsDevice = anyEntry(QStringLiteral("/dev/dri"), {QStringLiteral("renderD*"), QStringLiteral("card*")})
                                 || anyEntry(QStringLiteral("/dev"), {QStringLiteral("nvidia[0-9]*")});
    return environment;
}

SceneRenderer chooseSceneRenderer(const GraphicsEnvironment &environment)
{
    const QByteArray backend = environment.quickBackend.trimmed().toLower();
    if (backend == "software")
        return SceneRenderer::Software;
    // Any other backend or graphics API the user named ends the choice before the machine is
    // looked at: "vulkan" on a machine without a device still gives OpenGL here.
    if (!backend.isEmpty() || !environment.graphicsApi.trimmed().isEmpty())
        return SceneRenderer::OpenGL;
    // Either reason is enough: software OpenGL was asked for although a card is present, or there
    // is no device node at all.
    if (environment.softwareOpenGL || !environment.graphicsDevice)
        return SceneRenderer::Software;
    return SceneRenderer::OpenGL;
}

SceneRenderer prepareForWebViews() { return prepareForWebViews(nameProxyFromSettings()); }

SceneRenderer prepareForWebViews(const QString &nameProxy)
{
#ifdef QUELT_HAS_WEBENGINE
    useNameProxy(nameProxy);
#else
    Q_UNUSED(nameProxy)
#endif
    const GraphicsEnvironment environment = GraphicsEnvironment::current();
    const SceneRenderer renderer = chooseSceneRenderer(environment);
    qCInfo(lcGraphics) << "drawing with" << (renderer == SceneRenderer::Software ? "the software renderer" : "OpenGL")
                       << "(graphics device:" << environment.graphicsDevice
                       << ", software OpenGL asked for:" << environment.softwareOpenGL << ")";
    if (renderer == SceneRenderer::Software) {
        // The graphics API must be fixed before the first Qt Quick window is made; a later call
        // has no effect.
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
    // Without the web engine no API is forced on this path, and Qt Quick keeps its own pick.
    return renderer;
}

bool isLibraryLoaded(QByteArrayView name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    // The text is searched whole, so a folder name in a mapped path matches as well. Where the
    // file cannot be opened, the answer is the same as for a library that is not loaded.
    return maps.readAll().contains(name);
}

bool isWebEngineLoaded()
{
    // The name stops before the suffix, so it matches whatever version number follows ".so".
    return isLibraryLoaded("libQt6WebEngineCore");
}

} // namespace quelt
