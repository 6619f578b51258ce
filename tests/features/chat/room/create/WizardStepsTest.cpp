// The wizard's details and settings steps as the user drives them: what
// enables Next and Create, what each choice keeps or drops from the group,
// and that coming back to the settings starts them over.

#include "CreatingGroupDetailsWidgetModel.h"
#include "CreatingGroupSettingsWidgetModel.h"
#include "TokenChooser.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;

namespace {

// The balance is in minor units: 100 at 2 decimals is one whole token. The chain is fixed because
// these tests turn on address, decimals and balance only.
GateToken token(QString address, QString symbol, int decimals, MinorUnits balance)
{
    GateToken t;
    t.chain = UserWalletBlockchain::venom;
    t.address = std::move(address);
    // The name is made from the symbol, so it has to be set before the symbol is moved on the next
    // line.
    t.name = symbol + " token";
    t.symbol = std::move(symbol);
    t.decimals = decimals;
    t.balance = balance;
    return t;
}

// What the settings step can learn about its environment, and where its errors end up. A test
// keeps a pointer to it and may change it while a step is open.
struct Surroundings {
    bool ever = true;
    QMap<QString, NftRoomCollection> collections;
    QList<std::exception_ptr> errors;
};

// Each callback holds its own shared pointer, so the surroundings live as long as the model does.
// The callbacks read the fields when called, not when the model is built, so a collection added
// later in a test is seen. No client is set here, which is what makes a creation fail.
std::shared_ptr<CreatingGroupSettingsModel> stepModel(std::shared_ptr<Surroundings> s)
{
    GroupCreationServices services;
    services.isEver = [s] { return s->ever; };
    services.userNftCollections = [s] { return s->collections; };
    services.reportError = [s](std::exception_ptr e) { s->errors << e; };
    return std::make_shared<CreatingGroupSettingsModel>(services);
}

// The group as the details step would hand it on: a name and an invited user, with no entry
// settings yet.
CreateGroupModel detailsGroup()
{
    CreateGroupModel group;
    group.name = "Friends";
    group.selectUsers = {{"@bob:localhost", "Bob"}};
    return group;
}

} // namespace

TEST(WizardSteps, WithoutTheExtensionOnlyPrivacyAndEncryptionAndCreateAtOnce)
{
    auto s = std::make_shared<Surroundings>();
    // The wallet below holds both a collection and a token, so only the missing extension can be
    // the reason that gated entry is refused.
    s->ever = false;
    s->collections = {{"0:aa", NftRoomCollection{"0:aa", QString("Cats"), {}, {}}}};
    CreatingGroupSettingsWidgetModel step(detailsGroup(), stepModel(s), {token("0:b", "BNS", 2, 100)});
    EXPECT_FALSE(step.isEver());
    EXPECT_FALSE(step.nextDisabled());
    // Neither choice is taken: the type stays standard and Create stays enabled, instead of the
    // step waiting for a token or a collection that could not be picked.
    step.setRoomType(int(RoomEntryType::token));
    step.setRoomType(int(RoomEntryType::nft));
    EXPECT_EQ(step.roomType(), RoomEntryType::standard);
    EXPECT_FALSE(step.nextDisabled());
    step.setIsPrivate(true);
    step.setIsEncrypted(true);
    EXPECT_EQ(step.group().isPrivate, true);
    EXPECT_EQ(step.group().isEnableEncryption, true);
    EXPECT_EQ(step.group().name, "Friends");
}

TEST(WizardSteps, TokenEntryEnablesCreateOnlyForAnAmountWithinTheBalance)
{
    auto s = std::make_shared<Surroundings>();
    const auto bonus = token("0:b", "BNS", 2, 1500);
    const auto other = token("0:c", "OTH", 0, 10);
    CreatingGroupSettingsWidgetModel step(detailsGroup(), stepModel(s), {bonus, other});

    // One user action and whether Create must be disabled right after it. The actions run on the
    // same step and build on each other, so their order is part of the test.
    struct Action {
        const char *what;
        std::function<void()> run;
        bool disabled;
    };
    // The token's balance is 1500 units at 2 decimals. "15" reads as 1500 and is accepted, "15.01"
    // reads as 1501 and is not, and "1,5" reads as 150. Choosing a token is not enough by itself,
    // since an amount is needed too, and a different token asks for a new amount because the old
    // one was read at other decimals.
    const std::vector<Action> actions{
        {"token entry", [&] { step.setRoomType(int(RoomEntryType::token)); }, true},
        {"a token", [&] { step.setToken(bonus); }, true},
        {"the whole balance", [&] { step.setTokenAmount(readTokenAmount("15", 2)); }, false},
        {"a link", [&] { step.setTokenLink("https://example.org"); }, false},
        {"one unit more", [&] { step.setTokenAmount(readTokenAmount("15.01", 2)); }, true},
        {"zero", [&] { step.setTokenAmount(readTokenAmount(".", 2)); }, true},
        {"no value", [&] { step.setTokenAmount(std::nullopt); }, true},
        {"within again", [&] { step.setTokenAmount(readTokenAmount("1,5", 2)); }, false},
        {"another token", [&] { step.setToken(other); }, true},
        {"standard entry", [&] { step.setRoomType(int(RoomEntryType::standard)); }, false},
    };
    for (const auto &action : actions) {
        action.run();
        EXPECT_EQ(step.nextDisabled(), action.disabled) << action.what;
        // These checks are tied to the action's wording, so a row renamed in the table has to be
        // renamed here as well.
        if (std::string(action.what) == "within again") {
            // The amount must exist before the next lines dereference it.
            ASSERT_TRUE(step.group().walletTokenAmount);
            EXPECT_EQ(step.group().walletTokenAmount->text, "1.5");
            EXPECT_EQ(step.group().walletTokenAmount->value, 150);
            // The link was set several actions earlier, so this shows that changing or clearing
            // the amount leaves it alone.
            EXPECT_EQ(step.group().walletTokenLink, "https://example.org");
        }
        if (std::string(action.what) == "another token") {
            // The amount and the link went with the earlier token.
            EXPECT_FALSE(step.group().walletTokenAmount);
            EXPECT_FALSE(step.group().walletTokenLink);
        }
    }
    // Standard entry drops the whole gate.
    EXPECT_FALSE(step.group().walletToken);
    EXPECT_FALSE(step.group().nftAddress);
}

TEST(WizardSteps, EntryTypesAreOfferedByWhatTheWalletHolds)
{
    // The extension is present by default, so here it is the empty wallet alone that keeps both
    // gated entry types from being offered.
    auto s = std::make_shared<Surroundings>();
    CreatingGroupSettingsWidgetModel step(detailsGroup(), stepModel(s), {});
    EXPECT_FALSE(step.nftOffered());
    EXPECT_FALSE(step.tokenOffered());
    step.setRoomType(int(RoomEntryType::token));
    EXPECT_EQ(step.roomType(), RoomEntryType::standard);

    // Tokens that arrive while the step is open are offered at once.
    QSignalSpy offered(&step, &CreatingGroupSettingsWidgetModel::offeredChanged);
    // One new list gives one signal, and token entry, refused a moment ago, is accepted from here
    // on.
    step.setWalletTokens({token("0:b", "BNS", 2, 1)});
    EXPECT_EQ(offered.count(), 1);
    EXPECT_TRUE(step.tokenOffered());
    step.setRoomType(int(RoomEntryType::token));
    EXPECT_EQ(step.roomType(), RoomEntryType::token);

    // NFT entry: valid once a collection is chosen; choosing the type again
    // asks again although the address stays.
    s->collections = {{"0:aa", NftRoomCollection{"0:aa", QString("Cats"), {}, {}}}};
    // The collection was added after the step was built. No signal announces it; the service
    // callback simply returns the current map when it is asked.
    step.setRoomType(int(RoomEntryType::nft));
    EXPECT_TRUE(step.nextDisabled());
    step.setNftAddress(QString("0:aa"));
    EXPECT_FALSE(step.nextDisabled());
    step.setRoomType(int(RoomEntryType::nft));
    EXPECT_TRUE(step.nextDisabled());
    EXPECT_EQ(step.group().nftAddress, "0:aa");
    // Clearing the address makes the step invalid again, as NFT entry cannot go on without a
    // collection.
    step.setNftAddress(QString());
    EXPECT_TRUE(step.nextDisabled());
}

namespace {

// The wallet's offer as the scope provides it; `changed` when it grows.
class WalletOffer final : public IGroupGateAssets {
public:
    // Changing this list tells nobody. A test sets it first and then emits `changed`, because
    // listeners read tokens() in answer to the signal.
    QList<GateToken> offered;
    QList<GateToken> tokens() const override { return offered; }
    QMap<QString, NftRoomCollection> nftCollections() const override { return {}; }
};

} // namespace

TEST(WizardSteps, TokensTheWalletOffersLaterEnableTokenEntryAndReachAnOpenChooser)
{
    auto s = std::make_shared<Surroundings>();
    auto wallet = std::make_shared<WalletOffer>();
    // The step starts without tokens, so whatever it offers later must have come through
    // followAssets.
    CreatingGroupSettingsWidgetModel step(detailsGroup(), stepModel(s), {});
    step.followAssets(wallet);
    EXPECT_FALSE(step.tokenOffered());

    wallet->offered = {token("0:b", "BNS", 2, 100)};
    emit wallet->changed();
    EXPECT_TRUE(step.tokenOffered());
    step.setRoomType(int(RoomEntryType::token));
    // The checks on the chooser make sense only once token entry is really chosen, so a refusal
    // stops the test here.
    ASSERT_EQ(step.roomType(), RoomEntryType::token);
    ASSERT_NE(step.tokenSelector(), nullptr);
    EXPECT_EQ(step.tokenSelector()->shownTokens().size(), 1);

    wallet->offered << token("0:c", "CRN", 0, 5);
    emit wallet->changed();
    EXPECT_EQ(step.tokenSelector()->shownTokens().size(), 2) << "the open chooser lists the new token";

    // A step that has left the screen hears nothing more from the wallet.
    {
        // This step is destroyed while the wallet lives on. If its subscription outlasted it, the
        // signal emitted below would reach an object that no longer exists.
        CreatingGroupSettingsWidgetModel gone(detailsGroup(), stepModel(s), {});
        gone.followAssets(wallet);
    }
    // An emptied offer is followed too: token entry is withdrawn from the step that is still open.
    wallet->offered.clear();
    emit wallet->changed();
    EXPECT_FALSE(step.tokenOffered());
}

TEST(WizardSteps, CreateIsDisabledWhileCreatingAndEnabledAgainAfterAFailure)
{
    auto s = std::make_shared<Surroundings>();
    CreatingGroupSettingsWidgetModel step(detailsGroup(), stepModel(s), {});
    QList<bool> seen;
    // Records the state of Create at the moment of each signal, so the list shows the order of
    // changes and not just the final value.
    QObject::connect(&step, &CreatingGroupSettingsWidgetModel::validityChanged, [&] { seen << step.nextDisabled(); });
    step.create(); // no client: the creation fails and is reported
    // No event loop runs between create() and this line, so the failure without a client has to be
    // complete when create() returns. The two entries are disabled at the start and enabled again
    // after the failure.
    EXPECT_EQ(seen, (QList<bool>{true, false}));
    EXPECT_EQ(s->errors.size(), 1);
    EXPECT_FALSE(step.nextDisabled());
}

TEST(WizardSteps, BackToTheDetailsKeepsNameAndPhotoAndTheSettingsStartOver)
{
    // The invited users are given at construction and the name starts empty, so Next is closed
    // until some text is entered.
    CreatingGroupDetailsWidgetModel details(QList<GroupInvitee>{{"@bob:localhost", "Bob"}});
    EXPECT_FALSE(details.isActiveNext());
    details.setName(" ");
    EXPECT_TRUE(details.isActiveNext()); // not trimmed
    details.setName("");
    EXPECT_FALSE(details.isActiveNext());
    details.setName("Friends");

    Photo photo;
    photo.name = "cat.png";
    photo.bytes = "png";
    details.setPhoto(photo);
    details.setPhoto(std::nullopt); // a cancelled pick keeps the photo
    ASSERT_TRUE(details.hasPhoto());
    EXPECT_EQ(details.photo()->name, "cat.png");

    auto s = std::make_shared<Surroundings>();
    {
        // The settings step works on the group handed to it. The checks after this block show that
        // its choices do not flow back into the details.
        CreatingGroupSettingsWidgetModel settings(details.settingsGroup(), stepModel(s),
                                                  {token("0:b", "BNS", 2, 100)});
        settings.setIsPrivate(true);
        settings.setIsEncrypted(true);
        settings.setRoomType(int(RoomEntryType::token));
    } // back: the settings step is gone

    // Asking the details step a second time gives a group with the same name, photo and invited
    // users, but without the privacy, encryption or entry choices made in the meantime.
    const CreateGroupModel again = details.settingsGroup();
    EXPECT_EQ(again.name, "Friends");
    ASSERT_TRUE(again.photo);
    EXPECT_EQ(again.photo->name, "cat.png");
    EXPECT_EQ(again.selectUsers, (QList<GroupInvitee>{{"@bob:localhost", "Bob"}}));
    EXPECT_FALSE(again.isPrivate);
    EXPECT_FALSE(again.isEnableEncryption);
    EXPECT_FALSE(again.walletToken);
    CreatingGroupSettingsWidgetModel fresh(again, stepModel(s), {});
    EXPECT_EQ(fresh.roomType(), RoomEntryType::standard);
    EXPECT_FALSE(fresh.isPrivate());
    EXPECT_FALSE(fresh.nextDisabled());
}

TEST(WizardSteps, LeavingTheSettingsStepDisposesItsCreation)
{
    auto s = std::make_shared<Surroundings>();
    // The test keeps its own pointer to the model, so the model outlives the step and can still be
    // asked whether it was disposed.
    auto model = stepModel(s);
    {
        CreatingGroupSettingsWidgetModel step(detailsGroup(), model, {});
        EXPECT_FALSE(model->isDisposed());
    }
    // The model is still alive here, so the disposal must come from the step being destroyed and
    // not from the model's own end.
    EXPECT_TRUE(model->isDisposed());
}
