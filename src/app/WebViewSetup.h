#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quelt {

// How the window is drawn. OpenGL where the machine has a graphics device;
// Qt Quick's own software renderer where OpenGL could only be Mesa's
// software rasteriser (llvmpipe): that one costs ~55 MiB of code (LLVM)
// and ~25 MiB of memory for its compiled shaders and buffers, while the
// software renderer draws the same screens with neither.
enum class SceneRenderer { OpenGL, Software };

// What the choice depends on, read from the process and the machine.
struct GraphicsEnvironment {
    QByteArray quickBackend;      // QT_QUICK_BACKEND, as the user set it
    QByteArray graphicsApi;       // QSG_RHI_BACKEND, as the user set it
    bool softwareOpenGL = false;  // LIBGL_ALWAYS_SOFTWARE, or a Mesa software driver asked for
    bool graphicsDevice = false;  // a GPU device node (/dev/dri/*, /dev/nvidia*)

    static GraphicsEnvironment current();
};

// A renderer the user asked for wins; otherwise software when OpenGL would
// be drawn in software anyway.
SceneRenderer chooseSceneRenderer(const GraphicsEnvironment &environment);

// What the web engine needs from the process before the application object
// exists, set without loading the engine: the scene graph (chosen above)
// and an OpenGL context shared between threads. With OpenGL that is a real
// context, made by the application object; with the software renderer the
// engine draws without a GPU and only reads the shared context's format, so
// it gets a context that is never created and no OpenGL library is loaded.
// The engine's library loads only when a view first imports it (the
// homeserver's home page, the sign-up check), not at start. Call before
// constructing QGuiApplication; returns the renderer chosen. Without the
// web engine in the build only the renderer is chosen.
SceneRenderer prepareForWebViews();
// The same with the name proxy given rather than read from the settings.
SceneRenderer prepareForWebViews(const QString &nameProxy);

// The setting that holds the name proxy's address ("host:port"): the web
// engine sends requests for ".ever" names, which the public name system does
// not know, to it, and every other request as it would without it.
inline constexpr const char *nameProxySetting = "browser/name_proxy";
inline constexpr const char *defaultNameProxy = "127.0.0.1:3000";
// The proxy as the setting holds it, read with the program's names before
// the application object exists.
QString nameProxyFromSettings();
// The engine's proxy script for a "host:port" address; a value that is not
// one gives the default's script.
QByteArray nameProxyScript(const QString &nameProxy);

// Whether a library whose file name contains `name` is in this process.
bool isLibraryLoaded(QByteArrayView name);

// Whether the web engine's library is in this process.
bool isWebEngineLoaded();

} // namespace quelt
