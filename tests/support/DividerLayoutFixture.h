#pragma once

// For views split by a divider the user drags, whose width the app saves in
// its settings: the view loads on a real settings repository over a file of
// the test's own, with a fake clock that also drives the animations, and the
// divider is dragged with the mouse. Header only.

#include "AnimationClock.h"
#include "AppSettingsRepository.h"
#include "AppThemeProvider.h"
#include "DiContainer.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "ResolverScope.h"
#include "ThemeController.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt::test {

class DividerLayoutFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
    }

    // A new engine with new settings and container, showing `view` (a URL or
    // inline QML) at `size`; `provide` registers what else the view
    // resolves. Returns the view's root, null when it did not load.
    QQuickItem *load(const QString &view, QSize size, const std::function<void(DiContainer &)> &provide = {})
    {
        settings = std::make_shared<AppSettingsRepository>(preferences);
        writes = std::make_unique<QSignalSpy>(settings.get(), &IAppSettingsRepository::changed);
        container = std::make_unique<DiContainer>();
        container->registerSingleton<IAppSettingsRepository>(settings);
        container->registerSingleton<Clock>(std::shared_ptr<Clock>(&clock, [](Clock *) {}));
        if (provide)
            provide(*container);
        helper = std::make_unique<QmlTestHelper>();
        ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock);
        ResolverScope::provide(helper->engine().rootContext(), *container);
        return helper->load(view, {}, size);
    }
    void close()
    {
        helper.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A second of the fake clock, in steps, with the events it causes.
    void settle()
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 4; ++i) {
            clock.advance(250ms);
            QCoreApplication::processEvents();
        }
    }
    QQuickItem *item(const char *name) const { return helper->find(QString::fromLatin1(name)); }
    bool shown(const char *name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    // Presses on the divider named `divider` and moves the mouse by each
    // step, then releases.
    void dragDivider(const char *divider, const QList<int> &steps)
    {
        QQuickItem *handle = item(divider);
        ASSERT_TRUE(handle && handle->isVisible());
        QPoint at = handle->mapToScene(QPointF(0.5, handle->height() / 2)).toPoint();
        QTest::mousePress(helper->window(), Qt::LeftButton, {}, at);
        for (int step : steps) {
            at.rx() += step;
            QTest::mouseMove(helper->window(), at);
            QCoreApplication::processEvents();
        }
        QTest::mouseRelease(helper->window(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }
    // What the settings file holds under `key`, read afresh.
    QVariant stored(const QString &key) const
    {
        QSettings check(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        return check.value(key);
    }

    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::shared_ptr<AppSettingsRepository> settings;
    std::unique_ptr<QSignalSpy> writes;
    std::unique_ptr<DiContainer> container;
    FakeClock clock;
    std::unique_ptr<QmlTestHelper> helper;
};

} // namespace quelt::test
