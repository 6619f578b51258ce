#pragma once

// What the sign-in and sign-up screen tests share: a light theme kept in a
// temporary folder, animations on a fake clock, the QML helper, and the
// lookups of named items a user would look at.

#include "AnimationClock.h"
#include "AppThemeProvider.h"
#include "FakeClock.h"
#include "QmlTestHelper.h"
#include "ThemeController.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quelt::test {

class AuthScreenTest : public ::testing::Test {
protected:
    // The views go before the view models the derived fixtures hold.
    void TearDown() override { helper.reset(); }

    void useLightTheme()
    {
        preferences = std::make_shared<QSettings>(dir.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
        theme = std::make_unique<AppThemeProvider>(preferences.get());
        theme->setThemeMode(ThemeMode::Light);
    }

    // A fresh helper whose animations run on the fake clock, in the light
    // theme once it is used.
    void makeHelper()
    {
        using namespace std::chrono_literals;
        helper = std::make_unique<QmlTestHelper>();
        if (theme)
            ThemeController::useProvider(helper->engine(), theme.get());
        AnimationClock::use(helper->engine(), &clock, 5ms);
    }

    // Lets the animations and pending deletions run.
    void settle()
    {
        using namespace std::chrono_literals;
        for (int i = 0; i < 6; ++i) {
            clock.advance(100ms);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QQuickItem *item(const QString &name) const { return helper->find(name); }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QString text(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    // A missing field reads as such, never as a field without an error.
    QString fieldError(const QString &field) const
    {
        QQuickItem *found = item(field);
        return found ? found->property("currentErrorText").toString() : QStringLiteral("<no field>");
    }
    bool disabled(const QString &button) const
    {
        QQuickItem *found = item(button);
        return !found || found->property("isDisabled").toBool();
    }
    QString alertText() const
    {
        QQuickItem *alert = item(QStringLiteral("warningDescription"));
        return alert && alert->isVisible() ? alert->property("text").toString() : QString();
    }
    // Clicks the field's input and types the text after what it holds.
    void typeInto(const QString &field, const QString &value)
    {
        QQuickItem *found = item(field);
        ASSERT_TRUE(found) << field.toStdString();
        ASSERT_TRUE(helper->click(found->property("input").value<QQuickItem *>()));
        helper->typeText(value);
        settle();
    }

    FakeClock clock;
    QTemporaryDir dir;
    std::shared_ptr<QSettings> preferences;
    std::unique_ptr<AppThemeProvider> theme;
    std::unique_ptr<QmlTestHelper> helper;
};

} // namespace quelt::test
