#pragma once

#include <QList>
#include <QRasterWindow>
#include <QString>
#include <QStringList>

#include <functional>

class QQmlEngine;

namespace quelt {

// A QML module from the system that the views import. A required module
// missing stops the program with a visible message; an optional one only
// turns off the feature that needs it.
struct QmlModuleRequirement {
    QString uri;
    bool required = true;
    QString feature; // what is unavailable without an optional module
    // Imported only by views made on first use: at start it is looked up,
    // not loaded.
    bool onDemand = false;
};

// The system's QML modules the application's views import. Drawn in
// software, the views take the effects' stand-ins whatever is installed, so
// the effects module is only looked up.
QList<QmlModuleRequirement> applicationQmlModules(bool drawnInSoftware = false);

// Whether a module can be imported.
using QmlModuleProbe = std::function<bool(const QString &uri)>;

// Imports each module in a throw-away engine with the engine's import paths.
QmlModuleProbe engineModuleProbe(const QQmlEngine &engine);
// Looks for each module's qmldir in the engine's import paths, loading
// nothing of the module.
QmlModuleProbe installedModuleProbe(const QQmlEngine &engine);

struct QmlModuleReport {
    QStringList missingRequired;
    QStringList missingOptional;
    QStringList unavailableFeatures;

    bool canStart() const { return missingRequired.isEmpty(); }
};

// Probes every module and logs a warning for each feature that is off; the
// modules loaded on demand go to `onDemandProbe` when one is given.
QmlModuleReport checkQmlModules(const QList<QmlModuleRequirement> &modules, const QmlModuleProbe &probe,
                                const QmlModuleProbe &onDemandProbe = {});

// Lets the views start without the optional modules that are missing: the
// graphical effects are replaced by stand-ins that draw without the effect.
// So they are when the window is drawn by Qt Quick's software renderer
// (`drawnInSoftware`): it draws no shader effect, and the module's blurs
// would open an OpenGL context, loading the very driver that renderer
// avoids.
void useQmlFallbacks(QQmlEngine &engine, const QmlModuleReport &report, bool drawnInSoftware = false);

// The text shown when required modules are missing.
QString missingModulesMessage(const QStringList &missing);

// A plain window (no QML) that tells the user which modules are missing.
class MissingModulesWindow : public QRasterWindow {
public:
    explicit MissingModulesWindow(QString message);
    const QString &message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
};

// Shows the message window until the user closes it; the exit code is
// non-zero.
int showMissingModules(const QStringList &missing);

} // namespace quelt
