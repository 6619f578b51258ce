#pragma once

// Steps for tests that drive routes of the signed-in app as the user
// reaches them: push a named route on the app's navigator, read what an item
// shows, look below an item, make a group on the homeserver; and a fixture
// that opens the signed-in window with its Matrix client at hand. Header
// only: include it from tests that link the app's start-up.

#include "Await.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInWindow.h"

#include <QQuickItem>
#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <chrono>

namespace quelt::test {

namespace route {

// The app's navigator as the signed-in scope offers it to QML.
inline QObject *appNavigator(QmlTestHelper &helper)
{
    QQuickItem *scope = helper.find(QStringLiteral("authorizedUserScope"));
    return scope ? qvariant_cast<QObject *>(scope->property("appNavigator")) : nullptr;
}

// Pushes a named route with its arguments; fails the test when the window
// has no navigator.
inline void push(QmlTestHelper &helper, const QString &route, const QVariantMap &args = {})
{
    QObject *navigator = appNavigator(helper);
    ASSERT_NE(navigator, nullptr);
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, route), Q_ARG(QVariant, QVariant(args)));
}

// The text an item shows; empty while there is no such item.
inline QString text(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = helper.find(name);
    return item ? item->property("text").toString() : QString();
}

inline bool shown(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = helper.find(name);
    return item && item->isVisible();
}

// The item named `name` below the item named `parent`.
inline QQuickItem *below(QmlTestHelper &helper, const QString &parent, const QString &name)
{
    QQuickItem *from = helper.find(parent);
    return from ? QmlTestHelper::findBelow(from, name) : nullptr;
}

// The shown item of that name under `from`: lists keep rows they put aside
// hidden, with the names of the messages they showed, and the message list
// keeps rows pooled for reuse visible where they were (culled, not drawn;
// such a row says so in `pooled`).
inline QQuickItem *visibleBelow(QQuickItem *from, const QString &name)
{
    for (QQuickItem *child : from ? from->childItems() : QList<QQuickItem *>()) {
        if (!child->isVisible() || child->property("pooled").toBool())
            continue;
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = visibleBelow(child, name))
            return found;
    }
    return nullptr;
}

// A new room of ours with that name, once the client's sync has it.
inline QString createGroup(matrix::MatrixClient &client, const QString &name,
                           const QString &preset = QStringLiteral("private_chat"))
{
    using namespace std::chrono_literals;
    matrix::CreateRoomRequest create;
    create.preset = preset;
    create.name = name;
    const QString roomId = await(client.createRoom(create));
    QmlTestHelper::waitFor([&] { return client.room(roomId) != nullptr; }, 20s);
    return roomId;
}

} // namespace route

// A test on the whole signed-in window: signIn() opens it for a fresh user
// and fails the test when the home or the Matrix client does not come.
class SignedInRouteTest : public ::testing::Test {
protected:
    void signIn(const QString &userPrefix)
    {
        ASSERT_TRUE(window.open(userPrefix));
        client = window.matrix->client();
        ASSERT_NE(client, nullptr);
    }

    SignedInWindow window;
    QmlTestHelper &helper = window.helper;
    matrix::MatrixClient *client = nullptr;
};

} // namespace quelt::test
