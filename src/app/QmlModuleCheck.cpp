#include "QmlModuleCheck.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcModules, "quelt.app.modules")

const QString EffectsModule = QStringLiteral("Qt5Compat.GraphicalEffects");
const QString FallbackImportPath = QStringLiteral("qrc:/quelt/qml-fallback");

} // namespace

QList<QmlModuleRequirement> applicationQmlModules(bool drawnInSoftware)
{
    // The web engine is left out: the homeserver's home page that needs it is
    // loaded from its file when it is shown, and importing it here would load
    // the whole engine at every start.
    static const QList<QmlModuleRequirement> modules = {
        {QStringLiteral("QtQuick"), true, {}},
        {QStringLiteral("QtQuick.Window"), true, {}},
        {QStringLiteral("QtQuick.Controls"), true, {}},
        {QStringLiteral("QtQuick.Templates"), true, {}},
        {QStringLiteral("QtQuick.Layouts"), true, {}},
        {QStringLiteral("QtQuick.Shapes"), true, {}},
        // Imported by the file dialogs only, made at the first pick.
        {QStringLiteral("QtQuick.Dialogs"), true, {}, true},
        // Imported by the camera view only, which is made when a photo is taken.
        {QStringLiteral("QtMultimedia"), false, QStringLiteral("the camera"), true},
        {EffectsModule, false, QStringLiteral("shadows, blurs and masks")},
    };
    if (!drawnInSoftware)
        return modules;
    // Importing it would load its plugin for nothing.
    QList<QmlModuleRequirement> lookedUp = modules;
    // The copy detaches from the static list at the first write, so a later call for OpenGL
    // drawing still gets the effects module as one to load.
    for (QmlModuleRequirement &module : lookedUp) {
        if (module.uri == EffectsModule)
            module.onDemand = true;
    }
    return lookedUp;
}

QmlModuleProbe engineModuleProbe(const QQmlEngine &engine)
{
    // One throw-away engine for every probe, so that a failed import leaves
    // nothing behind in the engine that shows the views.
    auto probe = std::make_shared<QQmlEngine>();
    probe->setImportPathList(engine.importPathList());
    // The lambda shares ownership of the probing engine, which therefore lives until the last copy
    // of the returned function is gone.
    return [probe](const QString &uri) {
        QQmlComponent component(probe.get());
        // QtQml supplies QtObject, which leaves the module under test as the part that can fail.
        // The qrc URL is local, so the component is compiled by the time its state is read;
        // anything short of ready counts as missing.
        component.setData(QStringLiteral("import QtQml\nimport %1\nQtObject {}\n").arg(uri).toUtf8(),
                          QUrl(QStringLiteral("qrc:/quelt/module-probe.qml")));
        if (component.isError())
            qCDebug(lcModules).noquote() << component.errorString();
        return component.isReady();
    };
}

QmlModuleProbe installedModuleProbe(const QQmlEngine &engine)
{
    QStringList folders;
    // QFile knows resources by a leading colon, not by the qrc scheme: "qrc:/quelt/qml-fallback"
    // becomes ":/quelt/qml-fallback".
    for (const QString &path : engine.importPathList())
        folders << (path.startsWith(QLatin1String("qrc:")) ? path.mid(3) : path);
    return [folders](const QString &uri) {
        // "QtQuick.Dialogs" is looked for as "QtQuick/Dialogs/qmldir" below each folder. A hit
        // shows that the module is installed, not that its plugin loads.
        const QString relative = QString(uri).replace(QLatin1Char('.'), QLatin1Char('/')) + QStringLiteral("/qmldir");
        for (const QString &folder : folders)
            if (QFile::exists(folder + QLatin1Char('/') + relative))
                return true;
        return false;
    };
}

QmlModuleReport checkQmlModules(const QList<QmlModuleRequirement> &modules, const QmlModuleProbe &probe,
                                const QmlModuleProbe &onDemandProbe)
{
    QmlModuleReport report;
    for (const QmlModuleRequirement &module : modules) {
        // An empty std::function tests false, so without a second probe the on-demand modules are
        // imported like the others.
        const QmlModuleProbe &check = module.onDemand && onDemandProbe ? onDemandProbe : probe;
        if (check(module.uri))
            continue;
        if (module.required) {
            qCCritical(lcModules).noquote() << "The QML module" << module.uri << "is missing; the program cannot start";
            report.missingRequired << module.uri;
        } else {
            qCWarning(lcModules).noquote() << "The QML module" << module.uri << "is missing:" << module.feature
                                           << "unavailable";
            // Both lists grow together, so an index into one names the same module in the other.
            report.missingOptional << module.uri;
            report.unavailableFeatures << module.feature;
        }
    }
    return report;
}

void useQmlFallbacks(QQmlEngine &engine, const QmlModuleReport &report, bool drawnInSoftware)
{
    if (drawnInSoftware || report.missingOptional.contains(EffectsModule))
        engine.addImportPath(FallbackImportPath);
}

QString missingModulesMessage(const QStringList &missing)
{
    return QStringLiteral("Quelt cannot start: these parts of Qt are missing on this system:\n\n%1\n\n"
                          "Install them with your system's package manager and start Quelt again.")
        .arg(missing.join(QLatin1Char('\n')));
}

MissingModulesWindow::MissingModulesWindow(QString message) : m_message(std::move(message))
{
    setTitle(QStringLiteral("Quelt"));
    resize(520, 260);
}

void MissingModulesWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(), size()), QColor(0xff, 0xff, 0xff));
    painter.setPen(QColor(0x20, 0x20, 0x20));
    // The margin is 24 pixels on each side: at the initial 520 by 260 the text wraps within 472 by
    // 212.
    painter.drawText(QRect(QPoint(), size()).adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     m_message);
}

// Needs an application object, but no other event loop running yet. The window lives on the stack
// until exec() returns, which by default happens when the last window closes.
int showMissingModules(const QStringList &missing)
{
    MissingModulesWindow window(missingModulesMessage(missing));
    window.show();
    QGuiApplication::exec();
    return 2;
}

} // namespace quelt
