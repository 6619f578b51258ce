// The settings step on screen, offscreen, driven with the mouse: privacy and
// encryption reach the group, entry types follow what the wallet holds, and
// Create is enabled only for complete input.

#include "CreatingGroupDetailsWidgetModel.h"
#include "CreatingGroupSettingsWidgetModel.h"
#include "QmlTestHelper.h"

#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

namespace {

std::shared_ptr<CreatingGroupSettingsModel> stepModel(bool ever, QList<std::exception_ptr> *errors)
{
    GroupCreationServices services;
    services.isEver = [ever] { return ever; };
    services.reportError = [errors](std::exception_ptr e) { errors->append(e); };
    return std::make_shared<CreatingGroupSettingsModel>(services);
}

CreateGroupModel detailsGroup()
{
    CreateGroupModel group;
    group.name = "Friends";
    return group;
}

QString english(const QString &key)
{
    static const QHash<QString, QString> texts{
        {"creating_group_private_message",
         "Users can join a private group by using an invitation link or being added by a group member."},
        {"creating_group_public_message", "Anyone can find and join a public group, no owners permission needed."},
        {"create", "Create"}};
    return texts.value(key, key);
}

bool enabled(test::QmlTestHelper &helper, const QString &name)
{
    auto *item = helper.find(name);
    return item && item->isEnabled();
}

} // namespace

TEST(SettingsStepScreen, WithoutTheExtensionPrivacyAndEncryptionReachTheGroupAndCreateRuns)
{
    QList<std::exception_ptr> errors;
    CreatingGroupSettingsWidgetModel vm(detailsGroup(), stepModel(false, &errors), {});
    vm.setTexts(english);
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupSettings.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 640)),
              nullptr);

    EXPECT_FALSE(helper.find("entrySection")->isVisible());
    EXPECT_TRUE(enabled(helper, "createButton"));
    EXPECT_TRUE(helper.find("privacyMessage")->property("text").toString().startsWith("Anyone can find"));

    helper.saveScreenshot("group-settings-plain");
    ASSERT_TRUE(helper.click("roomTypePrivate"));
    EXPECT_EQ(vm.group().isPrivate, true);
    EXPECT_TRUE(helper.find("privacyMessage")->property("text").toString().startsWith("Users can join"));
    ASSERT_TRUE(helper.click("encryptionSwitch"));
    EXPECT_EQ(vm.group().isEnableEncryption, true);
    ASSERT_TRUE(helper.click("encryptionSwitch"));
    EXPECT_EQ(vm.group().isEnableEncryption, false);

    // No client here: the creation fails, is reported, and Create comes back.
    ASSERT_TRUE(helper.click("createButton"));
    ASSERT_TRUE(helper.waitFor([&] { return errors.size() == 1; }));
    EXPECT_TRUE(enabled(helper, "createButton"));
}

TEST(SettingsStepScreen, EntryRowsFollowTheWalletAndTokenEntryHoldsCreateBack)
{
    QList<std::exception_ptr> errors;
    CreatingGroupSettingsWidgetModel vm(detailsGroup(), stepModel(true, &errors), {});
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupSettings.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 640)),
              nullptr);
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("entryToken") != nullptr; }));
    EXPECT_TRUE(helper.find("entrySection")->isVisible());
    EXPECT_TRUE(enabled(helper, "entryStandard"));
    EXPECT_FALSE(enabled(helper, "entryNft"));
    EXPECT_FALSE(enabled(helper, "entryToken"));

    // A token arrives: its row becomes selectable; choosing it holds Create
    // back until an amount is given; standard entry releases it.
    WalletToken token;
    token.chain = UserWalletBlockchain::tron;
    token.address = "T1";
    token.name = "Tron token";
    token.symbol = "TT";
    vm.setWalletTokens({token});
    ASSERT_TRUE(helper.waitFor([&] { return enabled(helper, "entryToken"); }));
    ASSERT_TRUE(helper.click("entryToken"));
    helper.saveScreenshot("group-settings-token-entry");
    EXPECT_EQ(vm.roomType(), RoomEntryType::token);
    EXPECT_TRUE(helper.find("entryToken")->property("checked").toBool());
    EXPECT_FALSE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.click("entryStandard"));
    EXPECT_TRUE(helper.find("entryStandard")->property("checked").toBool());
    EXPECT_TRUE(enabled(helper, "createButton"));
}

TEST(DetailsStepScreen, NextNeedsANameAndHandsOverTheGroup)
{
    CreatingGroupDetailsWidgetModel vm(QList<GroupInvitee>{{"@bob:localhost", "Bob"}});
    QSignalSpy next(&vm, &CreatingGroupDetailsWidgetModel::nextRequested);
    QSignalSpy pick(&vm, &CreatingGroupDetailsWidgetModel::pickPhotoRequested);
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupDetails.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 640)),
              nullptr);
    EXPECT_FALSE(enabled(helper, "detailsNextButton"));

    ASSERT_TRUE(helper.click("groupNameField"));
    helper.typeText(" ");
    EXPECT_TRUE(enabled(helper, "detailsNextButton")); // a space counts
    helper.pressKey(Qt::Key_Backspace);
    EXPECT_FALSE(enabled(helper, "detailsNextButton"));
    helper.typeText("Friends");
    ASSERT_TRUE(helper.click("photoPicker"));
    EXPECT_EQ(pick.count(), 1);
    helper.saveScreenshot("group-details");
    ASSERT_TRUE(helper.click("detailsNextButton"));
    EXPECT_EQ(next.count(), 1);
    const CreateGroupModel handed = vm.settingsGroup();
    EXPECT_EQ(handed.name, "Friends");
    EXPECT_EQ(handed.selectUsers.size(), 1);
    EXPECT_FALSE(handed.isPrivate);
}
