// One small screen shown in every translated language: the texts reach QML
// through the Texts singleton, switch in place, and fit the layout. The
// screenshots go to <build>/test-output/screenshots for review.
#include "Intl.h"
#include "MessagesAll.h"
#include "QmlTestHelper.h"
#include "S.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using test::QmlTestHelper;
using texts::Intl;

const char *const kGroupScreen = R"(
import QtQuick
import Quelt.Texts

Rectangle {
    width: 440; height: 420
    color: "#f4f5f7"
    Column {
        x: 20; y: 20; width: parent.width - 40
        spacing: 8
        Text { objectName: "title"; text: Texts.group_settings; font.pixelSize: 22; font.bold: true }
        Text { objectName: "members"; text: Texts.tr.room_group_members_count(21); color: "#5f6368" }
        Item { width: 1; height: 6 }
        Text { objectName: "permissions"; text: Texts.room_permission_settings_title; font.pixelSize: 16; font.bold: true }
        Repeater {
            model: [Texts.room_permission_send_messages, Texts.room_permission_send_reactions,
                    Texts.room_permission_invite_other_users, Texts.room_permission_ban_from_chat]
            Text { text: "\u2022 " + modelData }
        }
        Item { width: 1; height: 6 }
        Text {
            objectName: "question"
            width: parent.width
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 16
            text: Texts.tr.members_permission_alert_unban_users_title(3)
        }
        Text {
            objectName: "description"
            width: parent.width
            wrapMode: Text.Wrap
            text: Texts.members_permission_alert_unban_users_description
        }
        Row {
            spacing: 10
            Repeater {
                model: [Texts.members_permission_alert_unban_users_action, Texts.cancel]
                Rectangle {
                    width: label.implicitWidth + 24; height: 34; radius: 6
                    color: index === 0 ? "#1a73e8" : "#e0e3e7"
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: modelData
                        color: index === 0 ? "white" : "#202124"
                    }
                }
            }
        }
    }
}
)";

QString textOf(QmlTestHelper &qml, const char *name)
{
    QQuickItem *item = qml.find(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

TEST(CatalogScreenTest, TheSameScreenInEachLanguage)
{
    Intl::resetForTesting();
    texts::setCatalogFactoryForTesting({});
    S::load(QStringLiteral("en"));
    QmlTestHelper qml;
    QQuickItem *root = qml.load(QString::fromLatin1(kGroupScreen), {}, QSize(440, 420));
    ASSERT_TRUE(root);
    QQuickItem *question = qml.find(QStringLiteral("question"));
    ASSERT_TRUE(question);

    const struct {
        const char *language;
        const char *title;
        const char *members;
        const char *question;
    } screens[] = {
        {"de", "Gruppeneinstellungen", "21 Mitglieder", "3 Nutzer entsperren?"},
        {"es", "Ajustes del grupo", "21 miembros", "¿Desbloquear a 3 usuarios?"},
        {"fr", "Paramètres du groupe", "21 membres", " Débloquer 3 utilisateurs ?"},
        {"id", "Pengaturan Grup", "21 anggota", "Buka blokir 3 pengguna?"},
        {"pt", "Configurações do grupo", "21 membros", "Desbloquear 3 usuários?"},
        {"ru", "Настройки группы", "21 участник", "Разблокировать 3 пользователей?"},
        {"sr", "Подешавања групе", "21 члан", "Одблокирај 3 корисника?"},
    };
    for (const auto &screen : screens) {
        SCOPED_TRACE(screen.language);
        S::load(QString::fromLatin1(screen.language));
        // The same items show the new language.
        EXPECT_EQ(qml.find(QStringLiteral("question")), question);
        EXPECT_EQ(textOf(qml, "title"), QString::fromUtf8(screen.title));
        EXPECT_EQ(textOf(qml, "members"), QString::fromUtf8(screen.members));
        EXPECT_EQ(textOf(qml, "question"), QString::fromUtf8(screen.question));
        // Longer translations wrap inside the card instead of running off it.
        for (const char *name : {"question", "description"}) {
            QQuickItem *item = qml.find(QString::fromLatin1(name));
            ASSERT_TRUE(item);
            EXPECT_LE(item->mapToItem(root, QPointF(item->width(), item->height())).x(), root->width()) << name;
        }
        const QString path = qml.saveScreenshot(QStringLiteral("catalogs-group-screen-%1").arg(QLatin1String(screen.language)));
        EXPECT_FALSE(path.isEmpty());
    }
    Intl::resetForTesting();
}

} // namespace
} // namespace quelt
