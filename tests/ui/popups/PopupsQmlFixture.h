#pragma once

#include <AnimationClock.h>
#include <Await.h>
#include <AppThemeProvider.h>
#include <FakeClock.h>
#include <Navigator.h>
#include <QmlTestHelper.h>
#include <Route.h>
#include <ThemeController.h>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

namespace quelt::test {

using namespace std::chrono_literals;

// A window-sized screen with the window's navigator and snack-bar
// messenger, as the application root provides them. Transitions, toasts and
// snack bars follow `clock`.
inline const char *kPopupScreenQml = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui as Kit
import Quelt.Ui.Popups
SnackBarScope {
    id: root
    property var results: []
    property var lastRoute: null
    function remember(route) {
        lastRoute = route
        if (route) route.then(value => root.results = root.results.concat([value === undefined ? "nothing" : value]))
        return route
    }
    Navigator {
        id: nav
        objectName: "appNavigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component { id: homeRoute; Route { page: Component { Rectangle { objectName: "home"; color: "#DDE3EA" } } } }
}
)";

class PopupsQmlFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        provider = std::make_unique<AppThemeProvider>(settings.get());
        provider->setThemeMode(ThemeMode::Light);
        helper = std::make_unique<QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), provider.get());
        AnimationClock::use(helper->engine(), &clock, 5ms);
    }

    // Loads the screen, then `extra` QML (an object declared inside the
    // screen's root, for the pieces a test needs).
    QQuickItem *loadScreen(QSize size = QSize(1000, 700), const QString &extra = {})
    {
        QString source = QString::fromUtf8(kPopupScreenQml);
        if (!extra.isEmpty())
            source.insert(source.lastIndexOf(QLatin1Char('}')), extra);
        {
            QQmlComponent probe(&helper->engine());
            probe.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/qt/qml/Quelt/probe.qml")));
            if (probe.isError()) {
                for (const auto &e : probe.errors())
                    ADD_FAILURE() << e.toString().toStdString();
                return nullptr;
            }
        }
        QQuickItem *root = helper->load(source, {}, size);
        if (root)
            navigator = helper->findAs<nav::Navigator>(QStringLiteral("appNavigator"));
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        return root;
    }

    ThemeController *themeController()
    {
        const int id = qmlTypeId("Quelt.Core.Theme", 1, 0, "Theme");
        return helper->engine().singletonInstance<ThemeController *>(id);
    }
    QColor slot(int index) { return themeController()->colors()->at(index); }

    template <typename... Args>
    QVariant call(const char *function, const Args &...args)
    {
        QVariant out;
        QMetaObject::invokeMethod(helper->rootObject(), function, Q_RETURN_ARG(QVariant, out),
                                  QArgument<QVariant>("QVariant", QVariant::fromValue(args))...);
        return out;
    }
    QStringList results() const { return helper->rootObject()->property("results").toStringList(); }
    nav::Route *lastRoute() const
    {
        return qobject_cast<nav::Route *>(helper->rootObject()->property("lastRoute").value<QObject *>());
    }
    // Runs the transitions and deferred work to their end.
    void settle()
    {
        clock.advance(400ms);
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Finds an item by objectName through the visual tree (items made by
    // repeaters and navigators included).
    QQuickItem *item(const QString &name) const { return findIn(helper->window()->contentItem(), name); }
    static QQuickItem *findIn(QQuickItem *from, const QString &name) { return test::QmlTestHelper::findBelow(from, name); }
    QRectF sceneRect(QQuickItem *item) const
    {
        return item ? QRectF(item->mapToScene(QPointF(0, 0)), item->size()) : QRectF();
    }
    void clickAt(QPointF scenePoint, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(helper->window(), button, Qt::NoModifier, scenePoint.toPoint());
    }

    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppThemeProvider> provider;
    std::unique_ptr<QmlTestHelper> helper;
    nav::Navigator *navigator = nullptr;
};

} // namespace quelt::test
