// The settings step on screen, offscreen, driven with the mouse: privacy and
// encryption reach the group, entry types follow what the wallet holds, and
// Create is enabled only for complete input.

#include "CreatingGroupDetailsWidgetModel.h"
#include "CreatingGroupSettingsWidgetModel.h"
#include "QmlTestHelper.h"

#include <QColor>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

namespace {

// Builds the step without a client, so a creation can't succeed and its failure lands in the
// caller's list. The list is held by pointer and has to outlive the model, which is why the tests
// declare it first.
std::shared_ptr<CreatingGroupSettingsModel> stepModel(bool ever, QList<std::exception_ptr> *errors)
{
    GroupCreationServices services;
    services.isEver = [ever] { return ever; };
    services.reportError = [errors](std::exception_ptr e) { errors->append(e); };
    return std::make_shared<CreatingGroupSettingsModel>(services);
}

// A group as it arrives from the details step, with a name and no choice yet on privacy,
// encryption or entry.
CreateGroupModel detailsGroup()
{
    CreateGroupModel group;
    group.name = "Friends";
    return group;
}

// Translates the few texts a test looks at and returns any other key unchanged. This is why some
// checks below compare a label with its raw key.
QString english(const QString &key)
{
    static const QHash<QString, QString> texts{
        {"creating_group_private_message",
         "Users can join a private group by using an invitation link or being added by a group member."},
        {"creating_group_public_message", "Anyone can find and join a public group, no owners permission needed."},
        {"create", "Create"}};
    return texts.value(key, key);
}

// An item that doesn't exist counts as disabled, so this can be polled before the screen has built
// the item. QQuickItem::isEnabled() also takes disabled parents into account.
bool enabled(test::QmlTestHelper &helper, const QString &name)
{
    auto *item = helper.find(name);
    return item && item->isEnabled();
}

} // namespace

TEST(SettingsStepScreen, WithoutTheExtensionPrivacyAndEncryptionReachTheGroupAndCreateRuns)
{
    QList<std::exception_ptr> errors;
    // The view model is declared before the helper, so it is destroyed after it and stays valid
    // for as long as the screen is bound to it.
    CreatingGroupSettingsWidgetModel vm(detailsGroup(), stepModel(false, &errors), {});
    vm.setTexts(english);
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupSettings.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 640)),
              nullptr);

    // With isEver false the whole entry section is hidden, and a name alone is enough to enable
    // Create.
    EXPECT_FALSE(helper.find("entrySection")->isVisible());
    EXPECT_TRUE(enabled(helper, "createButton"));
    EXPECT_TRUE(helper.find("privacyMessage")->property("text").toString().startsWith("Anyone can find"));

    helper.saveScreenshot("group-settings-plain");
    ASSERT_TRUE(helper.click("roomTypePrivate"));
    // An unset optional is not equal to true, so this shows that the tap really wrote a value.
    EXPECT_EQ(vm.group().isPrivate, true);
    EXPECT_TRUE(helper.find("privacyMessage")->property("text").toString().startsWith("Users can join"));
    // The row's title says what the switch holds.
    const auto encryptionTitle = [&] { return helper.find("encryptionTitle")->property("text").toString(); };
    // Before the first tap either unset or false is accepted. After switching on and off again,
    // the check further down wants an explicit false.
    EXPECT_FALSE(vm.group().isEnableEncryption.value_or(false));
    EXPECT_EQ(encryptionTitle(), "Encryption Disabled");
    ASSERT_TRUE(helper.click("encryptionSwitch"));
    EXPECT_EQ(vm.group().isEnableEncryption, true);
    // The test's table has no entry for this key, so the raw key is what the title shows.
    EXPECT_EQ(encryptionTitle(), "create_group_settings_encryption");
    ASSERT_TRUE(helper.click("encryptionSwitch"));
    EXPECT_EQ(vm.group().isEnableEncryption, false);
    EXPECT_EQ(encryptionTitle(), "Encryption Disabled");

    // No client here: the creation fails, is reported, and Create comes back.
    ASSERT_TRUE(helper.click("createButton"));
    // The failure may arrive after the click has returned, so the test waits for the report before
    // looking at the button.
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
    // The rows may not exist right after loading, and the lines below use the found items
    // directly.
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("entryToken") != nullptr; }));
    EXPECT_TRUE(helper.find("entrySection")->isVisible());
    EXPECT_TRUE(enabled(helper, "entryStandard"));
    // The model starts without tokens and the services name no collections, so standard is the one
    // entry type that can be chosen.
    EXPECT_FALSE(enabled(helper, "entryNft"));
    EXPECT_FALSE(enabled(helper, "entryToken"));

    // A tap on a dimmed type chooses nothing but says why it is dimmed.
    EXPECT_FALSE(helper.find("noTokenDescription")->isVisible());
    // The click has to reach a row that looks disabled, because the explanation is shown in answer
    // to it.
    ASSERT_TRUE(helper.click("entryToken"));
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("noTokenDescription")->isVisible(); }));
    EXPECT_EQ(helper.find("noTokenDescription")->property("text").toString(),
              "create_group_settings_no_token_description");
    EXPECT_FALSE(helper.find("noNftDescription")->isVisible());
    EXPECT_EQ(vm.roomType(), RoomEntryType::standard);
    EXPECT_TRUE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.click("entryNft"));
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("noNftDescription")->isVisible(); }));
    // Just one explanation is visible at a time: asking about NFTs replaces the one about tokens.
    EXPECT_FALSE(helper.find("noTokenDescription")->isVisible());
    EXPECT_EQ(vm.roomType(), RoomEntryType::standard);

    // A token arrives: its row becomes selectable; choosing it holds Create
    // back until an amount is given; standard entry releases it.
    GateToken token;
    token.chain = UserWalletBlockchain::tron;
    token.address = "T1";
    token.name = "Tron token";
    token.symbol = "TT";
    // Replaces the wallet's tokens while the screen is open, so the row has to follow the change
    // without a reload.
    vm.setWalletTokens({token});
    ASSERT_TRUE(helper.waitFor([&] { return enabled(helper, "entryToken"); }));
    // The NFT explanation from the earlier tap is gone by now, although there are still no
    // collections.
    EXPECT_FALSE(helper.find("noNftDescription")->isVisible());
    ASSERT_TRUE(helper.click("entryToken"));
    helper.saveScreenshot("group-settings-token-entry");
    EXPECT_FALSE(helper.find("noTokenDescription")->isVisible());
    EXPECT_EQ(vm.roomType(), RoomEntryType::token);
    EXPECT_TRUE(helper.find("entryToken")->property("checked").toBool());
    // The entry type is now token, but neither a token nor an amount has been given, so the input
    // is incomplete.
    EXPECT_FALSE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.click("entryStandard"));
    EXPECT_TRUE(helper.find("entryStandard")->property("checked").toBool());
    EXPECT_TRUE(enabled(helper, "createButton"));
}

TEST(DetailsStepScreen, NextNeedsANameAndHandsOverTheGroup)
{
    // The invitees are given at construction and come out again in the handed-over group at the
    // end.
    CreatingGroupDetailsWidgetModel vm(QList<GroupInvitee>{{"@bob:localhost", "Bob"}});
    // The view model just signals what the user asked for, so the spies stand in for whoever would
    // open the next step or the photo picker.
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
    // Removes the space, leaving an empty name, which disables the button again.
    helper.pressKey(Qt::Key_Backspace);
    EXPECT_FALSE(enabled(helper, "detailsNextButton"));
    helper.typeText("Friends");
    // A tap beside the fields takes the keyboard away and keeps the name.
    EXPECT_TRUE(helper.find("groupNameField")->property("hasFocus").toBool());
    ASSERT_TRUE(helper.click("detailsBackground"));
    EXPECT_FALSE(helper.find("groupNameField")->property("hasFocus").toBool());
    EXPECT_EQ(vm.name(), "Friends");
    ASSERT_TRUE(helper.click("photoPicker"));
    EXPECT_EQ(pick.count(), 1);
    helper.saveScreenshot("group-details");
    ASSERT_TRUE(helper.click("detailsNextButton"));
    EXPECT_EQ(next.count(), 1);
    const CreateGroupModel handed = vm.settingsGroup();
    EXPECT_EQ(handed.name, "Friends");
    EXPECT_EQ(handed.selectUsers.size(), 1);
    // This tests whether the optional holds a value, and not the value itself: the details step
    // leaves privacy unset, and an explicit false would fail here.
    EXPECT_FALSE(handed.isPrivate);
}

TEST(SettingsStepScreen, TheTokenChooserSearchesChoosesAndChecksTheAmount)
{
    QList<std::exception_ptr> errors;
    // Both tokens hold 1500 smallest units with 2 decimals, a balance of 15. The amount checks
    // below are built around that limit.
    const auto make = [](QString address, QString name, QString symbol, UserWalletBlockchain chain) {
        GateToken t;
        t.chain = chain;
        t.address = std::move(address);
        t.name = std::move(name);
        t.symbol = std::move(symbol);
        t.decimals = 2;
        t.balance = 1500;
        t.balanceText = "15";
        return t;
    };
    const auto bonus = make("0:b", "Bonus", "BNS", UserWalletBlockchain::venom);
    const auto tether = make("T1", "Tether", "USDT", UserWalletBlockchain::tron);
    // The tokens are there from the start, so the token row becomes selectable without a later
    // update.
    CreatingGroupSettingsWidgetModel vm(detailsGroup(), stepModel(true, &errors), {bonus, tether});
    vm.setTexts([](const QString &key) {
        static const QHash<QString, QString> texts{
            {"create_group_choose_token", "Choose token"},
            {"create_group_settings_token_amount_error_insufficient", "Enter more than 0 and no more than your balance."},
            {"create_group_settings_tokens_list_not_found", "No tokens found"}};
        return texts.value(key, key);
    });
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupSettings.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 900)),
              nullptr);
    ASSERT_TRUE(helper.waitFor([&] { return enabled(helper, "entryToken"); }));
    ASSERT_TRUE(helper.click("entryToken"));
    // The header may not have been built yet, so the condition checks the pointer before asking
    // for visibility.
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("tokenHeader") && helper.find("tokenHeader")->isVisible(); }));
    EXPECT_TRUE(helper.find("tokenHeader")->property("text").toString().startsWith("Choose token"));
    // Amount and link stay disabled until a token is chosen, since the limit and the symbol both
    // depend on it.
    EXPECT_FALSE(enabled(helper, "tokenAmountField"));
    EXPECT_FALSE(enabled(helper, "tokenLinkField"));
    // Without a token the fields' texts are dimmed.
    const auto colour = [&](const char *name) { return helper.find(name)->property("color").value<QColor>(); };
    const auto titleLooksEnabled = [&](const char *field) {
        // The title is looked up below its own field, because both fields use the same name for it
        // and a search of the whole screen could find the wrong one.
        return test::QmlTestHelper::findBelow(helper.find(field), "fieldTitle")->property("enabledLook").toBool();
    };
    // Taken from the screen's own property, so a change of palette doesn't break the comparison.
    const QColor dimmed = helper.find("creatingGroupSettings")->property("dimmedTextColor").value<QColor>();
    for (const char *name : {"tokenAmountDescription", "tokenLinkDescription"})
        EXPECT_EQ(colour(name), dimmed) << name;
    EXPECT_FALSE(titleLooksEnabled("tokenAmountField"));
    EXPECT_FALSE(titleLooksEnabled("tokenLinkField"));

    ASSERT_TRUE(helper.click("tokenHeader"));
    // Let the opened list lay out before aiming at it.
    test::QmlTestHelper::waitFor([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(helper.click("tokenSearch"));
    helper.typeText("zzz");
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("tokensNotFound")->isVisible(); }));
    // One press for each of the three letters typed, so the next search starts from an empty
    // field.
    for (int i = 0; i < 3; ++i)
        helper.pressKey(Qt::Key_Backspace);
    // Neither the name nor the symbol of Tether contains "tron", so a match shows that the search
    // also covers the chain.
    helper.typeText("tron");
    // Row names are made from the token's id, so they stay the same whatever the filter or the
    // order of the list.
    const QString tetherRow = "tokenRow_" + tether.id();
    const QString bonusRow = "tokenRow_" + bonus.id();
    ASSERT_TRUE(helper.waitFor([&] { return helper.find(tetherRow) != nullptr; }));
    // A filtered-out row is not merely hidden: it can't be found at all, and a lookup gives null.
    EXPECT_EQ(helper.find(bonusRow), nullptr);
    ASSERT_TRUE(helper.click(tetherRow));
    EXPECT_TRUE(helper.find("tokenHeader")->property("text").toString().startsWith("Tether (Tron)"));
    EXPECT_EQ(helper.find("tokenAmountSymbol")->property("text").toString(), "USDT");
    for (const char *name : {"tokenAmountDescription", "tokenLinkDescription"})
        EXPECT_NE(colour(name), dimmed) << name;
    EXPECT_TRUE(titleLooksEnabled("tokenAmountField"));
    EXPECT_TRUE(titleLooksEnabled("tokenLinkField"));
    // A token has been chosen, but the amount is still empty, so Create waits.
    EXPECT_FALSE(enabled(helper, "createButton"));

    // The whole balance is allowed, one unit more is not; letters never land.
    ASSERT_TRUE(helper.click("tokenAmountField"));
    // The x is dropped while typing. The remaining 15 is 1500 units, exactly the balance, and is
    // accepted.
    helper.typeText("15x");
    EXPECT_EQ(helper.find("tokenAmountField")->property("text").toString(), "15");
    EXPECT_TRUE(enabled(helper, "createButton"));
    // The field now holds 15.01, which is 1501 units and one more than the balance of 1500.
    helper.typeText(".01");
    EXPECT_FALSE(enabled(helper, "createButton"));
    EXPECT_EQ(helper.find("tokenAmountField")->property("currentErrorText").toString(),
              "Enter more than 0 and no more than your balance.");
    // Leaves 15.0 in the field, which is 1500 units again and therefore allowed.
    helper.pressKey(Qt::Key_Backspace);
    EXPECT_TRUE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.click("tokenLinkField"));
    helper.typeText("https://example.org/get");
    // The amount is optional and is read on the next line, so it has to be present first.
    ASSERT_TRUE(vm.group().walletTokenAmount);
    // The model holds "15" while the field still shows "15.0", so the stored text is not simply
    // what was typed.
    EXPECT_EQ(vm.group().walletTokenAmount->text, "15");
    EXPECT_EQ(vm.group().walletTokenLink, "https://example.org/get");
    helper.saveScreenshot("group-settings-token-chooser");

    // Another token empties both fields and holds Create back again.
    for (int i = 0; i < 4; ++i) {
        // Four presses remove "tron" letter by letter. The click puts the focus in the search
        // field first, since the last text was typed into the link field.
        ASSERT_TRUE(helper.click("tokenSearch"));
        helper.pressKey(Qt::Key_Backspace);
    }
    ASSERT_TRUE(helper.waitFor([&] { return helper.find(bonusRow) != nullptr; }));
    // The condition is never true, so this is a fixed pause of 100 ms that lets the longer list
    // settle before a row is clicked by position.
    test::QmlTestHelper::waitFor([] { return false; }, std::chrono::milliseconds(100));
    // Tapping the chosen token again keeps its amount.
    ASSERT_TRUE(helper.click(tetherRow));
    // The text is still as typed, with its trailing zero, so the field was not refilled from the
    // stored "15".
    EXPECT_EQ(helper.find("tokenAmountField")->property("text").toString(), "15.0");
    EXPECT_TRUE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.click(bonusRow));
    EXPECT_EQ(helper.find("tokenAmountField")->property("text").toString(), "");
    EXPECT_EQ(helper.find("tokenLinkField")->property("text").toString(), "");
    // The link goes back to unset and not to an empty string; the two are different states of the
    // model.
    EXPECT_FALSE(vm.group().walletTokenLink);
    EXPECT_FALSE(enabled(helper, "createButton"));
}

TEST(SettingsStepScreen, AnNftCollectionIsChosenFromTheOpenedList)
{
    QList<std::exception_ptr> errors;
    GroupCreationServices services;
    services.isEver = [] { return true; };
    // Each collection is keyed by its address, and the same address appears in the row's name and
    // in the group's nftAddress.
    services.userNftCollections = [] {
        return QMap<QString, NftRoomCollection>{{"0:aa", NftRoomCollection{"0:aa", QString("Cats"), {}, {}}},
                                                {"0:bb", NftRoomCollection{"0:bb", QString("Dogs"), {}, {}}}};
    };
    services.reportError = [&errors](std::exception_ptr e) { errors << e; };
    CreatingGroupSettingsWidgetModel vm(detailsGroup(), std::make_shared<CreatingGroupSettingsModel>(services), {});
    vm.setTexts([](const QString &key) { return key == "create_group_choose_nft" ? QString("Choose NFT") : key; });
    test::QmlTestHelper helper;
    ASSERT_NE(helper.load("qrc:/qt/qml/Quelt/Features/RoomCreate/CreatingGroupSettings.qml",
                          {{"viewModel", QVariant::fromValue<QObject *>(&vm)}}, QSize(420, 900)),
              nullptr);
    // The collections come through the service and not the constructor, so the row may become
    // selectable a moment after loading.
    ASSERT_TRUE(helper.waitFor([&] { return enabled(helper, "entryNft"); }));
    ASSERT_TRUE(helper.click("entryNft"));
    // Choosing the NFT type is not enough: Create waits until a collection is picked from the
    // list.
    EXPECT_FALSE(enabled(helper, "createButton"));
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("nftHeader") && helper.find("nftHeader")->isVisible(); }));
    EXPECT_TRUE(helper.find("nftHeader")->property("text").toString().startsWith("Choose NFT"));
    ASSERT_TRUE(helper.click("nftHeader"));
    ASSERT_TRUE(helper.waitFor([&] { return helper.find("nftRow_0:bb") != nullptr; }));
    // Another fixed pause, because a row can exist before the opened list has reached its final
    // position.
    test::QmlTestHelper::waitFor([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_TRUE(helper.click("nftRow_0:bb"));
    // The model keeps the collection's address, while the header shows its name.
    EXPECT_EQ(vm.group().nftAddress, "0:bb");
    EXPECT_TRUE(enabled(helper, "createButton"));
    EXPECT_TRUE(helper.find("nftHeader")->property("text").toString().startsWith("Dogs"));
    helper.saveScreenshot("group-settings-nft");

    // Standard entry drops the collection.
    ASSERT_TRUE(helper.click("entryStandard"));
    // Checks that the optional is unset. A left-over address would still gate a group that the
    // user has switched back to standard entry.
    EXPECT_FALSE(vm.group().nftAddress);
    EXPECT_TRUE(enabled(helper, "createButton"));
}
