// The sending side of a page's transfer sheet on the program's own core:
// the account must be one of the user's and the root a known token; the
// first data comes with the asset, a custodian answer that comes later
// emits data again, and the token wallet's balance and a failed token
// subscription reach the sheet.
#include "TransferFixture.h"

namespace quelt::kestrom::transfer_test {
namespace {

class PrepareTransferCubit : public TransferWithTokens {
protected:
    std::unique_ptr<WalletPrepareTransferCubit> cubit(const walletcore::Address &address,
                                                      const walletcore::Address &root)
    {
        auto made = std::make_unique<WalletPrepareTransferCubit>(address, tokens, hub(), root);
        QObject::connect(made.get(), &BlocBase::stateChanged, made.get(),
                         [this, raw = made.get()] { states.push_back(raw->state()); });
        return made;
    }
    const WalletPrepareTransferData *lastData() const
    {
        for (auto it = states.rbegin(); it != states.rend(); ++it)
            if (const auto *data = std::get_if<WalletPrepareTransferData>(&*it))
                return data;
        return nullptr;
    }

    // The owner's asset list with the token of `root` enabled.
    static AssetsList enabledToken(const walletcore::Address &owner, const walletcore::Address &root)
    {
        AssetsList assets;
        assets.tonWallet.address = owner;
        walletcore::AdditionalAssets enabled;
        walletcore::TokenWalletAsset asset;
        asset.rootTokenContract = root;
        enabled.tokenWallets.push_back(asset);
        assets.additionalAssets.emplace_back(QStringLiteral("mainnet"), enabled);
        return assets;
    }

    std::vector<WalletPrepareTransferState> states;
};

TEST_F(PrepareTransferCubit, AnAddressThatIsNoAccountOrARootOfNoTokenLeavesItEmpty)
{
    const Key key = Key::fromSeedByte(0x41);
    const walletcore::Address owner = tokenOwner(key);
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    const walletcore::Address stranger(QStringLiteral("0:") + QString(64, QLatin1Char('9')));
    const walletcore::Address noToken(QStringLiteral("0:") + QString(64, QLatin1Char('c')));

    const struct {
        const char *name;
        walletcore::Address address;
        walletcore::Address root;
    } cases[] = {{"not an account", stranger, qlt.root}, {"no token of that root", owner, noToken}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        auto sheet = cubit(c.address, c.root);
        EXPECT_EQ(sheet->stateText(), QStringLiteral("WalletPrepareTransferState.loading()"));
        sheet->start();
        pump();
        EXPECT_EQ(sheet->stateText(), QStringLiteral("WalletPrepareTransferState.empty()"));
        EXPECT_FALSE(lastData());
    }
}

TEST_F(PrepareTransferCubit, DataFollowsTheCustodiansAnswerAndTheTokenBalance)
{
    // An external account: listed under another key of the keystore than
    // its wallet's, whose own key is also in the keystore.
    const Key wallet = Key::fromSeedByte(0x42);
    const Key lister = Key::fromSeedByte(0x43);
    const walletcore::Address owner =
        deployEverWallet(wallet, "5000000000", StdAddress::parseRaw(tip3["owner"].get<std::string>()));
    const KeyAccount account = addAccount(wallet, owner, lister.publicKey);
    keystoreKeys = {wallet.publicKey, lister.publicKey};
    tokens.system[QStringLiteral("mainnet")] = {qlt};

    auto sheet = cubit(owner, qlt.root);
    sheet->start();
    // The asset is known at once: the first data has the listing key.
    ASSERT_FALSE(states.empty());
    const auto *first = std::get_if<WalletPrepareTransferData>(&states.front());
    ASSERT_TRUE(first) << sheet->stateText().toStdString();
    EXPECT_EQ(first->localCustodians, std::vector<walletcore::PublicKey>{lister.publicKey});
    EXPECT_EQ(first->selectedCustodian, lister.publicKey);
    EXPECT_EQ(first->account, account);
    EXPECT_EQ(first->selectedAsset.rootTokenContract, qlt.root);
    EXPECT_FALSE(first->selectedAsset.isNative);
    EXPECT_EQ(first->selectedAsset.title, QStringLiteral("Quelt Token"));
    EXPECT_EQ(first->selectedAsset.currency, QStringLiteral("QLT"));
    EXPECT_EQ(first->selectedAsset.balance, Money::ofRegistered(0, CurrencyKey::ofToken(qlt.root.toRaw())));
    EXPECT_EQ(first->assets, std::vector<WalletPrepareTransferAsset>{first->selectedAsset});
    const auto &network = transports.currentTransport()->network;
    EXPECT_EQ(first->walletName, network->defaultAccountName(account.account.tonWallet.contract).toLower());

    // The wallet's custodians (its key, read from its data on the network)
    // that this keystore holds arrive later and emit data again. Later
    // states move the recorded ones: compare with a copy of the first.
    const std::vector<walletcore::PublicKey> firstCustodians = first->localCustodians;
    ASSERT_TRUE(pumpUntil([&] { return lastData() && lastData()->localCustodians != firstCustodians; }));
    EXPECT_EQ(lastData()->localCustodians, std::vector<walletcore::PublicKey>{wallet.publicKey});
    EXPECT_EQ(lastData()->selectedCustodian, lister.publicKey) << "the selection stays";

    // The token wallet's balance, once it is subscribed.
    run(tokenWallets.subscribeToken(owner, qlt.root));
    const MinorUnits balance(tip3["balance"].get<std::string>());
    ASSERT_TRUE(pumpUntil([&] { return lastData() && lastData()->selectedAsset.balance.minorUnits() == balance; }))
        << sheet->stateText().toStdString();
    EXPECT_EQ(lastData()->assets.front().balance, lastData()->selectedAsset.balance);
    EXPECT_EQ(lastData()->selectedAsset.balance.formatWithSymbol(), QStringLiteral("0.123456789 QLT"));

    // Closed, it hears nothing more.
    const std::size_t heard = states.size();
    sheet->closeCubit();
    run(tokenWallets.unsubscribeToken(owner, qlt.root));
    run(tokenWallets.subscribeToken(owner, qlt.root));
    pump();
    EXPECT_EQ(states.size(), heard);
}

// A multisig's custodians come from its getCustodians getter, run on the
// local executor against the account the network holds; those this
// keystore holds replace the listing key. A multisig sends one message at
// a time, so it cannot carry a transfer with its fee: the send sheet says
// why.
TEST_F(PrepareTransferCubit, AMultisigsLocalCustodiansComeFromItsGetter)
{
    const Key owner = Key::fromSeedByte(0x45);
    const Key second = Key::fromSeedByte(0x46);
    const Key elsewhere = Key::fromSeedByte(0x47);
    const walletcore::Address multisig = deployMultisig(owner, {owner, elsewhere, second});
    KeyAccount account;
    account.account.name = QStringLiteral("Multisig");
    account.account.tonWallet.address = multisig;
    account.account.tonWallet.publicKey = owner.publicKey;
    account.account.tonWallet.contract = walletcore::multisigWalletType(walletcore::MultisigType::safeMultisigWallet);
    account.publicKey = owner.publicKey;
    accounts.insert_or_assign(multisig.toRaw(), account);
    keystoreKeys = {second.publicKey, owner.publicKey};
    tokens.system[QStringLiteral("mainnet")] = {qlt};

    auto sheet = cubit(multisig, qlt.root);
    sheet->start();
    ASSERT_TRUE(lastData());
    EXPECT_EQ(lastData()->localCustodians, std::vector<walletcore::PublicKey>{owner.publicKey});
    ASSERT_TRUE(pumpUntil([&] { return lastData()->localCustodians.size() == 2; })) << sheet->stateText().toStdString();
    // In the keystore's order, the key of another keystore left out.
    EXPECT_EQ(lastData()->localCustodians, (std::vector<walletcore::PublicKey>{second.publicKey, owner.publicKey}));

    active = account;
    TonWalletSendBloc sendBloc({multisig, BigInt(1000000000), std::nullopt,
                                walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char('e'))),
                                std::nullopt, std::nullopt},
                               hub(), fees);
    run(sendBloc.dispatch(TonWalletSendPrepareEvent{}));
    const auto *error = std::get_if<TonWalletSendCalculatingError>(&sendBloc.state());
    ASSERT_TRUE(error) << sendBloc.stateText().toStdString();
    EXPECT_TRUE(error->error.contains(QStringLiteral("exactly one message"))) << error->error.toStdString();
}

// What a page's send sheet signs with: the multisig's listing key at once,
// then the custodians this keystore holds; the account's own key where the
// asset shown is no token of the network; nothing for an address that is
// none of the user's accounts. The following ends with its handle.
TEST_F(PrepareTransferCubit, TheSigningKeysOfASheetFollowTheCustodiansAndNeverHangOnTheAsset)
{
    const Key owner = Key::fromSeedByte(0x48);
    const Key second = Key::fromSeedByte(0x49);
    const walletcore::Address multisig = deployMultisig(owner, {owner, second});
    KeyAccount account;
    account.account.name = QStringLiteral("Multisig");
    account.account.tonWallet.address = multisig;
    account.account.tonWallet.publicKey = owner.publicKey;
    account.account.tonWallet.contract = walletcore::multisigWalletType(walletcore::MultisigType::safeMultisigWallet);
    account.publicKey = owner.publicKey;
    accounts.insert_or_assign(multisig.toRaw(), account);
    keystoreKeys = {owner.publicKey, second.publicKey};
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    const std::shared_ptr<ITransferTokens> shared(&tokens, [](ITransferTokens *) {});
    const walletcore::Address noToken(QStringLiteral("0:") + QString(64, QLatin1Char('c')));
    const walletcore::Address stranger(QStringLiteral("0:") + QString(64, QLatin1Char('9')));

    std::vector<std::optional<TransferSigningKeys>> heard;
    const auto listen = [&heard](std::optional<TransferSigningKeys> keys) { heard.push_back(std::move(keys)); };
    std::shared_ptr<void> following = followSigningKeys(hub(), shared, multisig, qlt.root, listen);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), (TransferSigningKeys{owner.publicKey, {owner.publicKey}}));
    ASSERT_TRUE(pumpUntil([&] { return heard.back() && heard.back()->local.size() == 2; }));
    EXPECT_EQ(heard.back(), (TransferSigningKeys{owner.publicKey, {owner.publicKey, second.publicKey}}));
    following.reset();
    const std::size_t heardBefore = heard.size();
    run(tokenWallets.subscribeToken(multisig, qlt.root));
    pump();
    EXPECT_EQ(heard.size(), heardBefore) << "a closed following hears nothing";

    const struct {
        const char *name;
        walletcore::Address sender;
        walletcore::Address root;
        std::optional<TransferSigningKeys> keys;
    } cases[] = {
        {"an asset that is no token", multisig, noToken, TransferSigningKeys{owner.publicKey, {owner.publicKey}}},
        {"not an account", stranger, qlt.root, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        const std::shared_ptr<void> sheet = followSigningKeys(hub(), shared, c.sender, c.root, listen);
        pump();
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back(), c.keys);
    }
}

TEST_F(PrepareTransferCubit, AFailedTokenSubscriptionReachesTheSheet)
{
    const Key key = Key::fromSeedByte(0x44);
    const walletcore::Address owner = tokenOwner(key);
    // A jetton master is no TIP-3 root: its token wallet cannot be subscribed.
    TransferToken jetton;
    jetton.root = addressOf(vectors["expected"]["jetton"]["master"]);
    jetton.symbol = QStringLiteral("QJT");
    jetton.name = QStringLiteral("Quelt Jetton");
    jetton.decimals = 6;
    tokens.system[QStringLiteral("mainnet")] = {jetton};

    auto sheet = cubit(owner, jetton.root);
    sheet->start();
    ASSERT_TRUE(lastData());
    EXPECT_EQ(lastData()->selectedAsset.balance.formatWithSymbol(), QStringLiteral("0 QJT"))
        << "an unregistered currency counts whole units";
    AssetsList assets;
    assets.tonWallet.address = owner;
    walletcore::AdditionalAssets enabled;
    walletcore::TokenWalletAsset asset;
    asset.rootTokenContract = jetton.root;
    enabled.tokenWallets.push_back(asset);
    assets.additionalAssets.emplace_back(QStringLiteral("mainnet"), enabled);
    run(tokenWallets.updateTokenSubscriptions({assets}));
    const TokenWalletState failed = tokenWallets.tokenWalletsMap().at({owner, jetton.root});
    ASSERT_FALSE(failed.errorText.isEmpty());
    ASSERT_TRUE(pumpUntil([&] { return std::holds_alternative<WalletPrepareTransferSubscribeError>(sheet->state()); }))
        << sheet->stateText().toStdString();
    EXPECT_EQ(std::get<WalletPrepareTransferSubscribeError>(sheet->state()).error, failed.errorText);
}

// A sheet opened after the subscription failed hears the failure from the
// list at once; the custodian answer that arrives after it must not cover
// the failure with data (the balance could never be read).
TEST_F(PrepareTransferCubit, AFailureHeardBeforeTheCustodianAnswerStaysOnTheSheet)
{
    const Key key = Key::fromSeedByte(0x48);
    const walletcore::Address owner = tokenOwner(key);
    TransferToken jetton;
    jetton.root = addressOf(vectors["expected"]["jetton"]["master"]);
    jetton.symbol = QStringLiteral("QJT");
    jetton.name = QStringLiteral("Quelt Jetton");
    jetton.decimals = 6;
    tokens.system[QStringLiteral("mainnet")] = {jetton};
    run(tokenWallets.updateTokenSubscriptions({enabledToken(owner, jetton.root)}));
    const QString failure = tokenWallets.tokenWalletsMap().at({owner, jetton.root}).errorText;
    ASSERT_FALSE(failure.isEmpty());

    // From here on the only reads of the owner's account are the sheet's
    // custodian query.
    const std::string ownerRaw = owner.toRaw().toStdString();
    int ownerReads = 0;
    network.intercept = [&](const Json &request) -> std::optional<QString> {
        if (request.dump().find(ownerRaw) != std::string::npos)
            ++ownerReads;
        return std::nullopt;
    };
    auto sheet = cubit(owner, jetton.root);
    sheet->start();
    const auto *error = std::get_if<WalletPrepareTransferSubscribeError>(&sheet->state());
    ASSERT_TRUE(error) << sheet->stateText().toStdString();
    EXPECT_EQ(error->error, failure);

    ASSERT_TRUE(pumpUntil([&] { return ownerReads > 0; }));
    pump();
    network.intercept = nullptr;
    error = std::get_if<WalletPrepareTransferSubscribeError>(&sheet->state());
    ASSERT_TRUE(error) << sheet->stateText().toStdString();
    EXPECT_EQ(error->error, failure);
    EXPECT_TRUE(std::holds_alternative<WalletPrepareTransferSubscribeError>(states.back()));
}

// A subscription that failed while the network refused every request and
// later brings its wallet takes the sheet out of the error, to data with
// the wallet's balance.
TEST_F(PrepareTransferCubit, ASubscriptionThatRecoversBringsTheSheetBackToData)
{
    const Key key = Key::fromSeedByte(0x49);
    const walletcore::Address owner = tokenOwner(key);
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    network.intercept = [](const Json &request) -> std::optional<QString> {
        const Json id = request.contains("id") ? request["id"] : Json();
        return QString::fromStdString(
            Json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32000}, {"message", "node unavailable"}}}}
                .dump());
    };
    run(tokenWallets.updateTokenSubscriptions({enabledToken(owner, qlt.root)}));
    network.intercept = nullptr;
    const QString failure = tokenWallets.tokenWalletsMap().at({owner, qlt.root}).errorText;
    ASSERT_FALSE(failure.isEmpty());

    auto sheet = cubit(owner, qlt.root);
    sheet->start();
    pump();
    const auto *error = std::get_if<WalletPrepareTransferSubscribeError>(&sheet->state());
    ASSERT_TRUE(error) << sheet->stateText().toStdString();
    EXPECT_EQ(error->error, failure);

    run(tokenWallets.subscribeToken(owner, qlt.root));
    const MinorUnits balance(tip3["balance"].get<std::string>());
    ASSERT_TRUE(pumpUntil([&] {
        const auto *data = std::get_if<WalletPrepareTransferData>(&sheet->state());
        return data && data->selectedAsset.balance.minorUnits() == balance;
    })) << sheet->stateText().toStdString();
    EXPECT_EQ(std::get<WalletPrepareTransferData>(sheet->state()).localCustodians,
              std::vector<walletcore::PublicKey>{key.publicKey});
}

} // namespace
} // namespace quelt::kestrom::transfer_test
