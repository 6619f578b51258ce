/*
 * Finds the engine library in a list of folders, resolves its factory and keeps the engine it
 * makes for later calls.
 */
#include "BrowserEngineLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

namespace quelt::browser {

Q_LOGGING_CATEGORY(lcBrowserEngine, "quelt.browser.engine")

IBrowserEngine *BrowserEngineLoader::engine()
{
    // A failed search counts too: later calls return null without looking again.
    if (m_tried)
        return m_engine;
    m_tried = true;
    QStringList folders{QCoreApplication::applicationDirPath()};
#ifdef QUELT_BROWSER_ENGINE_BUILD_DIR
    folders << QStringLiteral(QUELT_BROWSER_ENGINE_BUILD_DIR);
#endif
#ifdef QUELT_BROWSER_ENGINE_INSTALL_DIR
    folders << QStringLiteral(QUELT_BROWSER_ENGINE_INSTALL_DIR);
#endif
    for (const QString &folder : folders) {
        const QString path = QDir(folder).filePath(QStringLiteral("libquelt_browser_engine.so"));
        if (!QFile::exists(path))
            continue;
        QLibrary library(path);
        // resolve() loads the library first, so null means either a failed load or a missing entry
        // point; the next folder is then tried. QLibrary's destructor does not unload, so the
        // engine's code outlives `library`.
        auto create = reinterpret_cast<BrowserEngineFactory>(library.resolve(browserEngineFactoryName));
        if (!create) {
            qCWarning(lcBrowserEngine) << "cannot load the web engine's browser library" << path << library.errorString();
            continue;
        }
        m_engine = create(this, &m_account);
        return m_engine;
    }
    qCWarning(lcBrowserEngine) << "no web engine browser library in" << folders;
    return nullptr;
}

} // namespace quelt::browser
