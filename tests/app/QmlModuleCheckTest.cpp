// Start-up over the system's QML modules: a missing required module stops the
// program with a visible message and a non-zero exit; a missing optional one
// turns off only its feature (the effects draw without effect, the camera says
// it is unavailable) and the views still load.

#include "Await.h"
#include "QmlModuleCheck.h"
#include "QmlTestHelper.h"
#include "QuickMediaPicker.h"

#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

QmlModuleProbe without(const QStringList &missing)
{
    return [missing](const QString &uri) { return !missing.contains(uri); };
}

TEST(QmlModuleCheckTest, MissingModulesSortIntoStopsAndUnavailableFeatures)
{
    const struct {
        QStringList missing;
        QStringList required;
        QStringList optional;
        QStringList features;
    } cases[] = {
        {{}, {}, {}, {}},
        {{QStringLiteral("QtMultimedia")}, {}, {QStringLiteral("QtMultimedia")}, {QStringLiteral("the camera")}},
        {{QStringLiteral("Qt5Compat.GraphicalEffects"), QStringLiteral("QtMultimedia")},
         {},
         {QStringLiteral("QtMultimedia"), QStringLiteral("Qt5Compat.GraphicalEffects")},
         {QStringLiteral("the camera"), QStringLiteral("shadows, blurs and masks")}},
        {{QStringLiteral("QtQuick.Controls"), QStringLiteral("QtMultimedia")},
         {QStringLiteral("QtQuick.Controls")},
         {QStringLiteral("QtMultimedia")},
         {QStringLiteral("the camera")}},
        {{QStringLiteral("QtQuick")}, {QStringLiteral("QtQuick")}, {}, {}},
    };
    for (const auto &c : cases) {
        const QmlModuleReport report = checkQmlModules(applicationQmlModules(), without(c.missing));
        EXPECT_EQ(report.missingRequired, c.required) << c.missing.join(u',').toStdString();
        EXPECT_EQ(report.missingOptional, c.optional) << c.missing.join(u',').toStdString();
        EXPECT_EQ(report.unavailableFeatures, c.features) << c.missing.join(u',').toStdString();
        EXPECT_EQ(report.canStart(), c.required.isEmpty());
    }
}

TEST(QmlModuleCheckTest, TheEngineProbeImportsForReal)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QmlModuleProbe probe = engineModuleProbe(engine);
    EXPECT_TRUE(probe(QStringLiteral("QtQuick")));
    EXPECT_TRUE(probe(QStringLiteral("Quelt.Ui.Popups")));
    EXPECT_FALSE(probe(QStringLiteral("NoSuchModule.Anywhere")));
    // What this machine has: every required module is there.
    EXPECT_TRUE(checkQmlModules(applicationQmlModules(), probe, installedModuleProbe(engine)).canStart());
}

bool isMapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

// The camera's and the file dialogs' modules are only looked up at start:
// importing them would load the multimedia stack and the dialogs into every
// start, though only the camera view and the first pick need them.
TEST(QmlModuleCheckTest, ModulesLoadedOnDemandAreLookedUpNotImported)
{
    QStringList imported;
    QStringList lookedUp;
    const QmlModuleProbe importing = [&imported](const QString &uri) {
        imported << uri;
        return true;
    };
    const QmlModuleProbe lookingUp = [&lookedUp](const QString &uri) {
        lookedUp << uri;
        return uri != QLatin1String("QtMultimedia");
    };
    const QmlModuleReport report = checkQmlModules(applicationQmlModules(), importing, lookingUp);
    EXPECT_EQ(lookedUp, QStringList({QStringLiteral("QtQuick.Dialogs"), QStringLiteral("QtMultimedia")}));
    EXPECT_FALSE(imported.contains(QStringLiteral("QtMultimedia")));
    EXPECT_FALSE(imported.contains(QStringLiteral("QtQuick.Dialogs")));
    EXPECT_TRUE(imported.contains(QStringLiteral("QtQuick.Controls")));
    EXPECT_EQ(report.missingOptional, QStringList{QStringLiteral("QtMultimedia")});
    EXPECT_TRUE(report.canStart());

    // The real look-up finds modules in files and resources alike, and loads
    // nothing of them.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QmlModuleProbe installed = installedModuleProbe(engine);
    ASSERT_FALSE(isMapped("libQt6MultimediaQuick")) << "loaded before the look-up";
    EXPECT_TRUE(installed(QStringLiteral("QtQuick.Controls")));
    EXPECT_TRUE(installed(QStringLiteral("QtMultimedia")));
    EXPECT_TRUE(installed(QStringLiteral("Quelt.Ui.Popups")));
    EXPECT_FALSE(installed(QStringLiteral("NoSuchModule.Anywhere")));
    EXPECT_FALSE(isMapped("libQt6MultimediaQuick"));
    EXPECT_TRUE(checkQmlModules(applicationQmlModules(), engineModuleProbe(engine), installed).canStart());
    EXPECT_FALSE(isMapped("libQt6MultimediaQuick"));
    // Importing it is what loads it.
    EXPECT_TRUE(engineModuleProbe(engine)(QStringLiteral("QtMultimedia")));
    EXPECT_TRUE(isMapped("libQt6MultimediaQuick"));
}

// Drawn in software the views take the effects' stand-ins anyway: the effects
// module is looked up, not imported (which would load its plugin), and a
// missing one is still reported; with OpenGL it is imported to be sure it loads.
TEST(QmlModuleCheckTest, DrawnInSoftwareTheEffectsModuleIsOnlyLookedUp)
{
    const QString effects = QStringLiteral("Qt5Compat.GraphicalEffects");
    for (const bool software : {false, true}) {
        SCOPED_TRACE(software ? "software" : "OpenGL");
        QStringList imported;
        QStringList lookedUp;
        const QmlModuleProbe importing = [&imported](const QString &uri) {
            imported << uri;
            return true;
        };
        const QmlModuleProbe lookingUp = [&lookedUp, effects](const QString &uri) {
            lookedUp << uri;
            return uri != effects;
        };
        const QmlModuleReport report = checkQmlModules(applicationQmlModules(software), importing, lookingUp);
        EXPECT_EQ(imported.contains(effects), !software);
        EXPECT_EQ(lookedUp.contains(effects), software);
        EXPECT_TRUE(imported.contains(QStringLiteral("QtQuick.Shapes")));
        EXPECT_EQ(report.missingOptional.contains(effects), software);
        EXPECT_TRUE(report.canStart());
    }
}

// Without the effects module the views that use effects still load, over
// stand-ins that draw nothing of the effect itself.
TEST(QmlModuleCheckTest, ViewsWithEffectsLoadOverTheStandIns)
{
    QQmlEngine engine;
    addQueltImportPaths(engine);
    QmlModuleReport report;
    report.missingOptional << QStringLiteral("Qt5Compat.GraphicalEffects");
    useQmlFallbacks(engine, report);

    QQmlComponent glow(&engine);
    glow.setData("import QtQuick\nimport Qt5Compat.GraphicalEffects\nRectangularGlow { glowRadius: 4 }\n",
                 QUrl(QStringLiteral("qrc:/qt/qml/Quelt/probe.qml")));
    std::unique_ptr<QObject> made(glow.create());
    ASSERT_TRUE(made) << glow.errorString().toStdString();
    auto *item = qobject_cast<QQuickItem *>(made.get());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->childItems().isEmpty()) << "a stand-in, not the real glow";

    for (const char *url : {"qrc:/qt/qml/Quelt/Ui/Popups/PopupShadow.qml", "qrc:/qt/qml/Quelt/Ui/Popups/ShimmerLoading.qml",
                            "qrc:/qt/qml/Quelt/Ui/Popups/DesktopPopupRouteLayout.qml",
                            "qrc:/qt/qml/Quelt/Ui/Popups/PropertyActionItem.qml",
                            "qrc:/qt/qml/Quelt/Ui/Gallery/GalleryImagesGridAssetItem.qml",
                            "qrc:/qt/qml/Quelt/Ui/Gallery/GalleryImagesGridAssetItemSelectableMarker.qml",
                            "qrc:/qt/qml/Quelt/Ui/AvatarEditor/AvatarEditorDesktopRouteLayout.qml"}) {
        QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
        if (component.isLoading()) {
            ASSERT_TRUE(QTest::qWaitFor([&component] { return !component.isLoading(); }));
        }
        EXPECT_TRUE(component.isReady()) << url << ": " << component.errorString().toStdString();
    }
}

// Drawn by the software renderer, which draws no shader effect, the views
// use the stand-ins even though the module is there: its blurs would open an
// OpenGL context and load the driver that renderer keeps out. Every view of
// the program that imports the effects must load over them.
TEST(QmlModuleCheckTest, DrawnInSoftwareEveryViewWithEffectsLoadsOverTheStandIns)
{
    QQmlEngine engine;
    addQueltImportPaths(engine);
    useQmlFallbacks(engine, QmlModuleReport{}, true);

    QQmlComponent blur(&engine);
    blur.setData("import QtQuick\nimport Qt5Compat.GraphicalEffects\nGaussianBlur { radius: 8; samples: 17 }\n",
                 QUrl(QStringLiteral("qrc:/qt/qml/Quelt/probe.qml")));
    std::unique_ptr<QObject> made(blur.create());
    ASSERT_TRUE(made) << blur.errorString().toStdString();
    EXPECT_TRUE(qobject_cast<QQuickItem *>(made.get())->childItems().isEmpty()) << "a stand-in, not the real blur";

    QStringList views;
    QDirIterator it(QStringLiteral(":/qt/qml/Quelt"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains("import Qt5Compat.GraphicalEffects"))
            views << QStringLiteral("qrc") + file.fileName();
    }
    // The scan reaches the chat's views, not only those of this library.
    EXPECT_TRUE(views.contains(QStringLiteral("qrc:/qt/qml/Quelt/Features/Chat/Message/qml/ChatAppBar.qml")))
        << views.join(QLatin1Char(' ')).toStdString();
    for (const QString &url : std::as_const(views)) {
        QQmlComponent component(&engine, QUrl(url));
        if (component.isLoading()) {
            ASSERT_TRUE(QTest::qWaitFor([&component] { return !component.isLoading(); }));
        }
        EXPECT_TRUE(component.isReady()) << url.toStdString() << ": " << component.errorString().toStdString();
    }
}

TEST(QmlModuleCheckTest, AMissingRequiredModuleShowsAWindowAndExitsNonZero)
{
    QString shownMessage;
    bool wasVisible = false;
    QTimer::singleShot(50, [&shownMessage, &wasVisible] {
        for (QWindow *window : QGuiApplication::topLevelWindows()) {
            if (auto *message = dynamic_cast<MissingModulesWindow *>(window)) {
                wasVisible = message->isVisible();
                shownMessage = message->message();
                message->close();
            }
        }
    });
    const int code = showMissingModules({QStringLiteral("QtQuick.Controls"), QStringLiteral("QtQuick.Shapes")});
    EXPECT_NE(code, 0);
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(shownMessage.contains(QStringLiteral("QtQuick.Controls"))) << shownMessage.toStdString();
    EXPECT_TRUE(shownMessage.contains(QStringLiteral("QtQuick.Shapes"))) << shownMessage.toStdString();
}

// The capture view is loaded only when asked for; a view that cannot be
// loaded (its multimedia module missing) leaves the popup saying that the
// camera is unavailable, and cancel answers nothing.
TEST(QmlModuleCheckTest, ACameraViewThatCannotLoadSaysTheCameraIsUnavailable)
{
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("CameraCaptureView.qml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick\nimport NoSuchMultimedia.Module\nItem {}\n");
    broken.close();

    auto picker = std::make_shared<QuickMediaPicker>();
    picker->setCameraCheck([] { return true; });
    QmlTestHelper helper;
    ASSERT_NE(helper.load(QStringLiteral("import QtQuick\nimport Quelt.Logic.Media\n"
                                         "Item { property MediaPicker picker\n property url cameraUrl\n"
                                         "  MediaPickerDialogs { objectName: \"dialogs\"; picker: parent.picker;"
                                         " cameraViewUrl: parent.cameraUrl } }"),
                          {{QStringLiteral("picker"), QVariant::fromValue(picker.get())},
                           {QStringLiteral("cameraUrl"), QUrl::fromLocalFile(broken.fileName())}},
                          QSize(600, 500)),
              nullptr);
    QObject *loader = helper.findObject(QStringLiteral("cameraLoader"));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->property("status").toInt(), 0) << "nothing of the camera is loaded before it is asked for";

    auto capture = picker->capturePhoto();
    ASSERT_TRUE(QmlTestHelper::waitFor([&helper] {
        QQuickItem *unavailable = helper.find(QStringLiteral("cameraUnavailable"));
        return unavailable && unavailable->isVisible();
    }));
    helper.saveScreenshot(QStringLiteral("camera-module-unavailable"));
    ASSERT_TRUE(helper.click(QStringLiteral("cameraUnavailableCancel")));
    EXPECT_FALSE(await(std::move(capture)).has_value());
    EXPECT_FALSE(helper.findObject(QStringLiteral("dialogs"))->property("capturing").toBool());
}

} // namespace
