// The group wizard in the running app, signed in on the test homeserver and
// driven with the mouse and keyboard: members, then name and a cropped photo,
// then settings; back keeps the details; Create makes the room on the server,
// closes the wizard and opens the group's chat.

#include "Await.h"
#include "HttpTransport.h"
#include "IMediaPicker.h"
#include "OneFileGallery.h"
#include "SignedInClient.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "Route.h"
#include "Navigator.h"
#include "SignedInWindow.h"
#include "TestHomeserver.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// As the user opens it: the chats column's menu, then the drawer's
// "New group".
bool openWizard(QmlTestHelper &helper)
{
    if (!helper.click(QStringLiteral("chatMainMenu")))
        return false;
    if (!QmlTestHelper::waitFor([&] {
            auto *entry = helper.find(QStringLiteral("drawerCreateGroup"));
            return entry && entry->isVisible();
        }))
        return false;
    // The drawer's rows are placed when the window is drawn.
    helper.window()->grabWindow();
    if (!helper.click(QStringLiteral("drawerCreateGroup")))
        return false;
    return QmlTestHelper::waitFor([&] {
        auto *picker = helper.find(QStringLiteral("addGroupMembers"));
        return picker && picker->isVisible() && helper.find(QStringLiteral("appDrawer")) == nullptr;
    });
}

// Once the wizard is gone, the room id of the group the chats pane opens;
// empty when the pane does not open it.
QString openedGroup(QmlTestHelper &helper)
{
    auto *chats = helper.findAs<nav::Navigator>(QStringLiteral("chatsNavigator"));
    if (!chats)
        return {};
    if (!QmlTestHelper::waitFor(
            [&] {
                return helper.find(QStringLiteral("creatingGroupScreen")) == nullptr && chats->currentRoute()
                    && chats->currentRoute()->name() == QLatin1String("group_chat_screen");
            },
            30s))
        return {};
    return chats->currentRoute()->arguments().toMap().value(QStringLiteral("roomId")).toString();
}

bool visible(QmlTestHelper &helper, const QString &name)
{
    auto *item = helper.find(name);
    return item && item->isVisible() && item->opacity() > 0.99;
}

// Screenshots wait until no page of the window or the wizard is moving.
void settle(QmlTestHelper &helper)
{
    QmlTestHelper::waitFor([&] {
        for (const char *name : {"signedInNavigator", "creatingGroupNavigator"}) {
            auto *navigator = helper.findAs<nav::Navigator>(QString::fromLatin1(name));
            if (navigator && navigator->transitioning())
                return false;
        }
        return true;
    });
}

bool enabled(QmlTestHelper &helper, const QString &name)
{
    auto *item = helper.find(name);
    return item && item->isEnabled();
}

} // namespace

TEST(CreatingGroupRoute, TheWizardCreatesTheNamedGroupWithItsCroppedPhotoAndOpensIt)
{
    auto picker = std::make_shared<quelt::test::OneFileGallery>();
    SignedInWindow window;
    window.mediaPicker = picker;
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 120, 200));
    picker->path = window.dir.filePath(QStringLiteral("group.png"));
    ASSERT_TRUE(picture.save(picker->path));
    ASSERT_TRUE(window.open(QStringLiteral("g2wizard")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    ASSERT_TRUE(openWizard(helper));
    settle(helper);
    helper.saveScreenshot("group-wizard-members");
    // Nobody chosen: Next still goes on, to the details step.
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    EXPECT_FALSE(enabled(helper, QStringLiteral("detailsNextButton")));

    // A gallery photo goes through the crop editor before the step shows it.
    ASSERT_TRUE(helper.click(QStringLiteral("photoPicker")));
    // Done answers once the picture is in.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("avatarEditorDone")) && enabled(helper, QStringLiteral("avatarEditorDone")); }, 10s));
    EXPECT_EQ(picker->asked, 1);
    ASSERT_TRUE(helper.click(QStringLiteral("avatarEditorDone")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("avatarEditor")) == nullptr; }, 10s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("photoPickerImage")); }));

    ASSERT_TRUE(helper.click(QStringLiteral("groupNameField")));
    helper.typeText(QStringLiteral("Wizard Group"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return enabled(helper, QStringLiteral("detailsNextButton")); }));
    settle(helper);
    helper.saveScreenshot("group-wizard-details");

    // Back from the settings step keeps the name and the photo.
    ASSERT_TRUE(helper.click(QStringLiteral("detailsNextButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupSettings")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("settingsStepBack")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("creatingGroupSettings")) == nullptr; }));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    EXPECT_EQ(helper.find(QStringLiteral("groupNameField"))->property("text").toString(), "Wizard Group");
    EXPECT_TRUE(visible(helper, QStringLiteral("photoPickerImage")));

    ASSERT_TRUE(helper.click(QStringLiteral("detailsNextButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("createButton")); }));
    // The step's texts come from the app's catalog.
    EXPECT_EQ(helper.find(QStringLiteral("createButton"))->property("text").toString(), "Create");
    EXPECT_EQ(helper.find(QStringLiteral("roomTypePrivate"))->property("text").toString(), "Private");
    ASSERT_TRUE(helper.click(QStringLiteral("roomTypePrivate")));
    settle(helper);
    helper.saveScreenshot("group-wizard-settings");
    ASSERT_TRUE(helper.click(QStringLiteral("createButton")));

    // The wizard closes and the chats pane opens the new group.
    const QString roomId = openedGroup(helper);
    ASSERT_FALSE(roomId.isEmpty());
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            const auto *room = client->room(roomId);
            return room && room->name() == QLatin1String("Wizard Group") && !room->avatarUrl().isEmpty();
        },
        20s));
    EXPECT_EQ(client->room(roomId)->joinRule(), QStringLiteral("invite"));
    EXPECT_EQ(client->room(roomId)->membership(), QStringLiteral("join"));
}

// A picture the editor cannot open is refused in words, and the step keeps
// no photo: one over the size limit, and one whose few bytes describe more
// pixels than fit in memory, both before any pixel is unpacked; a file that
// is no picture at all.
TEST(CreatingGroupRoute, APictureTooLargeOrUnreadableIsRefusedInWords)
{
    auto picker = std::make_shared<quelt::test::OneFileGallery>();
    SignedInWindow window;
    window.mediaPicker = picker;
    ASSERT_TRUE(window.open(QStringLiteral("g2wizrefuse")));
    QmlTestHelper &helper = window.helper;
    ASSERT_TRUE(openWizard(helper));
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));

    struct Case {
        const char *what;
        QString name;
        QByteArray content;
        qint64 length; // grown (sparse) to this length when above zero
        QString words;
        bool warning; // a warning alert, else an error alert
    };
    const std::vector<Case> cases{
        {"over the size limit", "big.png", QByteArray("\x89PNG"), 64ll * 1024 * 1024,
         "Please upload one smaller than 10 MB", true},
        {"more pixels than fit in memory", "wide.pgm", QByteArray("P5\n30000 30000\n255\n") + QByteArray(64, '\x7f'),
         0, "This picture has too many pixels to open. Please choose a smaller one.", true},
        {"no picture", "notes.png", QByteArray("just some notes"), 0, "Something went wrong. Please try again.", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        picker->path = window.dir.filePath(c.name);
        ASSERT_TRUE(quelt::test::writePickedFile(picker->path, c.content, c.length));
        ASSERT_TRUE(helper.click(QStringLiteral("photoPicker")));
        const QString alert = c.warning ? QStringLiteral("warningAlert") : QStringLiteral("alertError");
        // The editor holds its words before it raises the alert.
        ASSERT_TRUE(QmlTestHelper::waitFor(
            [&] {
                const QQuickItem *editor = helper.find(QStringLiteral("avatarEditor"));
                return editor && !editor->property("errorText").toString().isEmpty() && visible(helper, alert);
            },
            10s));
        EXPECT_EQ(helper.find(QStringLiteral("avatarEditor"))->property("errorText").toString(), c.words);
        settle(helper);
        if (c.warning)
            helper.saveScreenshot(QStringLiteral("group-wizard-picture-refused-") + QFileInfo(c.name).baseName());
        // Escape closes the alert, the words stay in the editor, Done offers
        // nothing; a second Escape closes the editor.
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("avatarEditorError")); }));
        EXPECT_FALSE(enabled(helper, QStringLiteral("avatarEditorDone")));
        helper.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("avatarEditor")) == nullptr; }));
        EXPECT_FALSE(visible(helper, QStringLiteral("photoPickerImage")));
        // A closed alert is drawn until its route has left; the next case's
        // alert must not be mistaken for it.
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(alert) == nullptr; }));
    }
    EXPECT_EQ(picker->asked, int(cases.size()));
}

TEST(CreatingGroupRoute, BackOnTheMembersStepClosesTheWholeWizard)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g2wizback")));
    QmlTestHelper &helper = window.helper;

    ASSERT_TRUE(openWizard(helper));
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    // The details step goes back to the members step, by its button or by
    // Escape; back on the members step closes the wizard.
    ASSERT_TRUE(helper.click(QStringLiteral("detailsStepBack")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("creatingGroupDetails")) == nullptr; }));
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    settle(helper);
    helper.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("creatingGroupDetails")) == nullptr; }));
    settle(helper);
    EXPECT_NE(helper.find(QStringLiteral("creatingGroupScreen")), nullptr) << "Escape goes back one step only";
    ASSERT_TRUE(helper.click(QStringLiteral("membersStepBack")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("creatingGroupScreen")) == nullptr; }));
    EXPECT_TRUE(visible(helper, QStringLiteral("homeScreen")));
}

TEST(CreatingGroupRoute, ARefusedCreationIsShownAndTheSettingsStepStaysForAnotherTry)
{
    auto *hs = tesths::HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "the refusal is scripted on the test homeserver";
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g2wizfail")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    ASSERT_TRUE(openWizard(helper));
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("groupNameField")));
    helper.typeText(QStringLiteral("Second Try"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return enabled(helper, QStringLiteral("detailsNextButton")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("detailsNextButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("createButton")); }));

    hs->failNext("POST", "/createRoom$", 400, {{"errcode", "M_UNKNOWN"}, {"error", "Room creation is limited"}});
    ASSERT_TRUE(helper.click(QStringLiteral("createButton")));
    // The scope's message shows the refusal; the wizard stays on its step.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("warningAlert")); }, 10s));
    const QString shown = helper.find(QStringLiteral("warningTitle"))->property("text").toString() + u'|'
        + helper.find(QStringLiteral("warningDescription"))->property("text").toString();
    EXPECT_TRUE(shown.contains(QLatin1String("Room creation is limited"))) << shown.toStdString();
    EXPECT_NE(helper.find(QStringLiteral("creatingGroupSettings")), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return enabled(helper, QStringLiteral("createButton")); }));
    // The message closed, Create again makes the group and opens it.
    helper.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("warningAlert")) == nullptr; }));
    ASSERT_NE(helper.find(QStringLiteral("creatingGroupSettings")), nullptr) << "Escape closed only the message";
    settle(helper);
    ASSERT_TRUE(helper.click(QStringLiteral("createButton")));
    ASSERT_FALSE(openedGroup(helper).isEmpty());
}

TEST(CreatingGroupRoute, AContactTickedOnTheMembersStepIsInvitedToTheNewGroup)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g2wizinv")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    // Bob has a direct chat with us, so he is among the contacts.
    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("g2wizbob"), transport).client;
    const QString direct = await(client->startDirectChat(bob->userId()));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->directChatPartner(direct) == bob->userId(); }, 40s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        await(bob->oneShotSync());
        return bob->room(direct) != nullptr;
    }, 20s));
    await(bob->joinRoom(direct));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto *room = client->room(direct);
        return room && room->members(QStringLiteral("join")).size() == 2;
    }, 20s));

    ASSERT_TRUE(openWizard(helper));
    const QString bobRow = QStringLiteral("pickerRow_") + bob->userId();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, bobRow); }, 10s));
    ASSERT_TRUE(helper.click(bobRow));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("chip_") + bob->userId()) != nullptr; }));
    ASSERT_TRUE(helper.click(QStringLiteral("pickerNext")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("creatingGroupDetails")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("groupNameField")));
    helper.typeText(QStringLiteral("With Bob"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return enabled(helper, QStringLiteral("detailsNextButton")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("detailsNextButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return visible(helper, QStringLiteral("createButton")); }));
    ASSERT_TRUE(helper.click(QStringLiteral("createButton")));

    auto *chats = helper.findAs<nav::Navigator>(QStringLiteral("chatsNavigator"));
    ASSERT_NE(chats, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return chats->currentRoute() && chats->currentRoute()->name() == QLatin1String("group_chat_screen");
        },
        30s));
    const QString roomId = chats->currentRoute()->arguments().toMap().value(QStringLiteral("roomId")).toString();
    // Bob is invited, as the server tells him.
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            await(bob->oneShotSync());
            const auto *room = bob->room(roomId);
            return room && room->membership() == QLatin1String("invite");
        },
        30s));
}
