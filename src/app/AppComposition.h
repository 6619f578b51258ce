#pragma once

#include "DiContainer.h"
#include "WebViewSetup.h"

#include <QQmlApplicationEngine>
#include <QSettings>

#include <memory>
#include <optional>

namespace quelt {

class AppStartup;

// The process settings that must be in place before the application object
// exists: memory handed back promptly, the web views' renderer and the size
// of the texture atlases. The renderer chosen.
SceneRenderer prepareApplicationProcess();

// The application's names, its controls style and the QML modules linked
// in; right after the application object is made.
void nameApplication();

// The program's services and its root view over one preferences store, as
// the entry point builds them once the application object exists: logging
// and crash reports first, then the locator, the start-up, the QML engine
// with its module check and the desktop notifications. Views go before the
// services they read when it ends.
class AppComposition {
public:
    explicit AppComposition(std::shared_ptr<QSettings> preferences);
    ~AppComposition();
    AppComposition(const AppComposition &) = delete;
    AppComposition &operator=(const AppComposition &) = delete;

    // Loads the root view; the exit code instead when the program cannot
    // start (a required QML module is missing: the user was told which).
    std::optional<int> load(SceneRenderer renderer);

    AppStartup &startup() { return *m_startup; }
    QQmlApplicationEngine &engine() { return *m_engine; }
    const std::shared_ptr<QSettings> &preferences() const { return m_preferences; }

private:
    std::shared_ptr<QSettings> m_preferences;
    // The process-wide locator; the initialization steps fill it.
    DiContainer m_container;
    std::unique_ptr<AppStartup> m_startup;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
};

} // namespace quelt
