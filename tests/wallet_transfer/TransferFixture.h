/*
 * Joins the program's transport, native-wallet and token-wallet repositories to one fake clock and
 * one loopback network, so that a test can deploy accounts, subscribe wallets and send messages
 * without a node. A test makes a key from a seed byte, puts an account for it on the network,
 * lists it in `accounts` and gives hub() to the object it tests, which finds accounts through that
 * map. Pending work moves on when the test drives it with run(), pump() or pumpUntil(). The
 * derived fixture adds recorded token contracts to the same network before the test body starts.
 */
#pragma once

// The service fee and the transfer preparation on the program's own core,
// against a network in memory that runs what is sent on the transaction
// executor (the recorded network configuration of December 2025): real
// native-coin and token-wallet repositories, a network of a chosen type and
// group, EverWallet accounts made from seeds, and stand-ins only for the
// token lists, prices and the active account.

#include "ChainFixture.h"
#include "LoopbackNetwork.h"
#include "OnFakeClock.h"
#include "Running.h"

#include <GenericTokenWallet.h>
#include <KestromCore.h>
#include <TonWalletSendBloc.h>
#include <WalletFeeService.h>
#include <WalletPrepareTransferCubit.h>
#include <network/CommonTransportStrategy.h>
#include <storage/TransactionStores.h>

#include <Await.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <TlbRecords.h>
#include <abi/AbiContract.h>
#include <abi/AbiUtilities.h>
#include <abi/EverWallet.h>
#include <abi/MultisigWallet.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace quelt::kestrom::transfer_test {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;
using walletcore::keystore::KeyAccount;

// The recorded network configuration is from December 2025.
inline constexpr std::int64_t kNow = 1765000137;

// The two recipients differ in their account part, so a message's destination shows which of them
// was chosen.
inline const QString kVenomRecipient = QStringLiteral("0:") + QString(64, QLatin1Char('a'));
inline const QString kOtherRecipient = QStringLiteral("0:") + QString(64, QLatin1Char('b'));

// The path comes from a macro that the build has to define. The file is parsed anew on each call,
// so every fixture holds its own copy.
inline Json tokenVectors()
{
    std::ifstream in(QUELT_TOKEN_VECTORS);
    return Json::parse(in);
}

// An active account at `address` with the code and data given.
inline CellRef activeAccount(const StdAddress &address, const CellRef &code, const CellRef &data,
                             const BigInt &balance, std::uint64_t lt)
{
    // The calls below follow the TL-B layout of an account field by field. A reader has no names
    // to go by, just positions, so one bit added or moved shifts everything after it.
    CellBuilder b;
    b.storeBit(true);
    // Tag 10 is a standard address; the false bit says there is no anycast part, and then come 8
    // bits of workchain and the account id.
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    // The storage statistics are fixed figures, 1 cell and 100 bits, and are not counted from
    // `code` and `data`.
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    // Storage was last paid at 1765000000, which is 137 seconds before kNow, so a run at the
    // starting time has only that span to charge for. The false bit means no payment is due.
    b.storeUint(1765000000, 32).storeBit(false);
    // `lt` is the logical time of the last transaction; the false bit after the coins means no
    // extra currencies.
    b.storeUint(lt, 64).storeCoins(balance).storeBit(false);
    // The true bit marks the state as active, the two false bits leave out split depth and
    // special, and the null reference stands for no libraries.
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    return b.build();
}

// The token lists and prices, as the stores and the price service would
// give them.
class FakeTransferTokens final : public ITransferTokens {
public:
    // Keyed by network group; a group without an entry has an empty list.
    std::map<QString, std::vector<TransferToken>> system;
    std::vector<TransferToken> others;
    std::map<QString, QString> prices; // by raw root
    // Counts each call of usdPrice(), including those that find no price.
    int priceRequests = 0;

    std::vector<TransferToken> systemTokens(const QString &group) const override
    {
        const auto found = system.find(group);
        return found == system.end() ? std::vector<TransferToken>{} : found->second;
    }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address root) override
    {
        // Looks through the system lists of all groups, not just the current one, and then through
        // `others`. A token that a test wants unknown must therefore be in none of them.
        for (const auto &[group, tokens] : system)
            for (const auto &token : tokens)
                if (token.root == root)
                    co_return token;
        for (const auto &token : others)
            if (token.root == root)
                co_return token;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address root) override
    {
        ++priceRequests;
        // A copy: returning the element itself would move it out of the map.
        std::optional<QString> price;
        if (const auto found = prices.find(root.toRaw()); found != prices.end())
            price = found->second;
        co_return price;
    }
};

// Accepts found token transactions and drops them, so the token repository can finish its write
// but nothing can be read back.
class NoTokenTransactions final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, walletcore::Address, walletcore::Address,
                                           std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

// Passed to each subscriber that subscribers() makes, so none of them finds a system token.
class NoSystemTokens final : public ISystemTokenList {
public:
    std::vector<SystemTokenContract> currentSystemTokenContractAssets() const override { return {}; }
};

// A key made from a seed, and the EverWallet it owns.
struct Key {
    QByteArray seed;
    // This and `bytes` are the same key in two forms: built from hex text for assets and accounts,
    // and raw for the wallet contract code.
    walletcore::PublicKey publicKey;
    walletcore::abi::PublicKeyBytes bytes{};
    StdAddress everWallet;

    // The seed is the byte repeated 32 times, so a given byte yields the same keys and address on
    // every run. Two keys in one test need different bytes.
    static Key fromSeedByte(char seedByte)
    {
        Key k;
        k.seed = QByteArray(32, seedByte);
        const QByteArray pub = crypto::Ed25519::publicKey(k.seed);
        k.publicKey = walletcore::PublicKey(QString::fromLatin1(pub.toHex()));
        std::copy(pub.begin(), pub.end(), k.bytes.begin());
        // Has to follow the copy, since the address is derived from `bytes`.
        k.everWallet = walletcore::abi::EverWallet::address(k.bytes);
        return k;
    }
    // The address derived from the key. An account that deployEverWallet() places elsewhere
    // through `at` is not at this address.
    walletcore::Address address() const { return walletcore::Address(QString::fromStdString(everWallet.toRaw())); }
};

class TransferOnTheCore : public ::testing::Test {
protected:
    using Store = TonWalletStorageService<FoundTonTransaction>;

    // Runs after all members are built, so useNetwork() can already use the clock, the network and
    // the repositories.
    TransferOnTheCore()
    {
        useNetwork(QStringLiteral("everscale"), QStringLiteral("mainnet"));
        tonWallets.walletsBatchSize = 15;
    }
    // Lets pool jobs and queued events finish while this class's members still exist. Members of
    // derived fixtures are already destroyed at this point, so work still pending here must not
    // touch them.
    ~TransferOnTheCore() override { pump(); }

    // Makes a network of this type and group current, with the EVER coin of
    // 9 decimals.
    void useNetwork(const QString &type, const QString &group)
    {
        walletcore::transport::JrpcNetworkSettings settings;
        // Requests go through the client of the in-memory network, so nothing has to listen at
        // this address.
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(quelt::test::await(
            walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), group, QStringLiteral("Main"), settings),
                messageClock)));
        const ConnectionData connection = ConnectionData::jrpcCustom(ntp, QStringLiteral("Main"), group,
                                                                     settings.endpoint, QString(), QString(),
                                                                     QStringLiteral("EVER"));
        ConnectionTransportData data = ConnectionTransportData::custom(QStringLiteral("Main"), type);
        TransportStrategy strategy = CommonTransportStrategy::fromData(connection, transport, data, subscribers());
        // Ticker and decimals have to be set before updateTransport() receives the strategy.
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        strategy.nativeTokenDecimals = 9;
        quelt::test::await(transports.updateTransport(strategy));
        // The same transport that the strategy holds, so deployMultisig() sends to the network
        // that is current.
        jrpc = transport;
    }

    // The kind of token asked for is ignored and a TIP-3 subscriber is made for each, which is why
    // the tests can use a jetton root as a subscription that fails. The lambda touches the members
    // only when called, so it can be handed over while the fixture is still being built.
    TokenSubscriberFactory subscribers()
    {
        return [this](walletcore::GenericTokenType) -> std::shared_ptr<GenericTokenSubscriber> {
            return std::make_shared<Tip3TokenWalletSubscriber>(core, noSystemTokens);
        };
    }

    // A finished pool job may queue an event, and that event may start another job, so the three
    // steps are repeated 20 times. The clock advances by zero, so fake time stands still; work
    // that waits for a later time needs run() or pumpUntil().
    void pump()
    {
        for (int i = 0; i < 20; ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return quelt::test::runToEnd(clock, std::move(task), std::chrono::seconds(60));
    }
    template <typename Predicate>
    bool pumpUntil(Predicate done)
    {
        return quelt::test::pumpUntil(clock, std::move(done));
    }

    // --- Accounts ------------------------------------------------------------
    // A deployed EverWallet of `key` at `at` (its own address by default).
    walletcore::Address deployEverWallet(const Key &key, const char *balance,
                                         std::optional<StdAddress> at = std::nullopt, std::uint64_t timestamp = 0)
    {
        // An address in `at` need not belong to the key: code and data are placed there as they
        // are. That lets a test hold the signing key of a wallet at a recorded address, such as
        // the token owner's.
        const StdAddress address = at.value_or(key.everWallet);
        const CellRef cell = activeAccount(address, walletcore::abi::EverWallet::code(),
                                           walletcore::abi::EverWallet::data(key.bytes, timestamp),
                                           BigInt::fromDecimal(balance), 7);
        // The logical time 7 is also written into the cell above; change both together.
        network.setAccount(address, cell, 7);
        // Kept for calls such as executorFees(). It is the account as first deployed and does not
        // follow later transactions.
        accountCells[address.toRaw()] = cell;
        return walletcore::Address(QString::fromStdString(address.toRaw()));
    }
    // An EverWallet of `key` that holds coins but has no code yet,
    // subscribed by its key.
    walletcore::Address undeployedEverWallet(const Key &key, const char *balance)
    {
        // The coins are placed before the subscription, so they are already there when the
        // repository first looks at the address.
        network.setBalance(key.everWallet, BigInt::fromDecimal(balance));
        run(tonWallets.updateSubscriptions({{assetOf(key, key.address()), false}}));
        return key.address();
    }
    // The contract is fixed to everWallet, so addAccount(), which builds on this, does not suit a
    // multisig; such an account is filled in by the test.
    static TonWalletAsset assetOf(const Key &key, const walletcore::Address &address)
    {
        TonWalletAsset asset;
        asset.address = address;
        asset.publicKey = key.publicKey;
        asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        return asset;
    }
    // One of the user's accounts; `listedBy` is the keystore key that lists
    // it (the wallet's own key unless it is an external account).
    KeyAccount addAccount(const Key &key, const walletcore::Address &address,
                          std::optional<walletcore::PublicKey> listedBy = std::nullopt)
    {
        KeyAccount account;
        account.account.name = QStringLiteral("Account");
        account.account.tonWallet = assetOf(key, address);
        account.publicKey = listedBy.value_or(key.publicKey);
        // Depends on whether `listedBy` was given, not on comparing keys: passing the wallet's own
        // key would still mark the account external.
        account.isExternal = listedBy.has_value();
        // Keyed by the raw address, the form that hub() looks up. A second account at the same
        // address replaces the first, and the returned one is a copy, so editing it does not
        // change the map.
        accounts.insert_or_assign(address.toRaw(), account);
        return account;
    }

    // A SafeMultisig of `owner` with these custodians, deployed on the
    // network by its constructor call run on the executor.
    walletcore::Address deployMultisig(const Key &owner, const std::vector<Key> &custodians)
    {
        const auto type = walletcore::MultisigType::safeMultisigWallet;
        // The custodians take no part in the address, so two multisigs of one owner in the same
        // test would share it.
        const StdAddress address = walletcore::abi::MultisigWallet::address(type, owner.bytes, 0);
        // 10000000000 units are 10 coins at nine decimals. They must be there before the deploy
        // message, because the account pays for running it.
        network.setBalance(address, BigInt::fromDecimal("10000000000"));
        std::vector<std::string> keys;
        for (const Key &k : custodians)
            keys.push_back(k.publicKey.publicKey().toStdString());
        const auto deploy = walletcore::abi::MultisigWallet::prepareDeploy(type, owner.bytes, 0, keys, 1, 60000,
                                                                           messageClock);
        // The signature is made over the 32 raw bytes of the message's hash with the owner's seed,
        // the key from which the address was derived.
        const QByteArray hash(reinterpret_cast<const char *>(deploy->hashBytes().data()), 32);
        const QByteArray signature = crypto::Ed25519::sign(owner.seed, hash);
        run(jrpc->sendMessage(deploy->sign({signature.begin(), signature.end()})));
        const walletcore::Address deployed(QString::fromStdString(address.toRaw()));
        run(jrpc->getContractState(deployed)); // the network runs the call on this read
        // Throwing here ends the test at its cause, rather than at a later step that would find no
        // contract.
        if (network.confirmations() == 0)
            throw std::runtime_error("the multisig was not deployed");
        // Its replay protection refuses a later call stamped with the same time.
        clock.advance(5s);
        return deployed;
    }

    // The lookup reads `accounts` when it is called, so accounts added after the hub was made are
    // found too. It captures `this`, so a hub must not outlive the fixture.
    TransferHub hub()
    {
        return TransferHub{core, transports, tonWallets, tokenWallets,
                           [this](const walletcore::Address &address) -> std::optional<KeyAccount> {
                               const auto found = accounts.find(address.toRaw());
                               if (found == accounts.end())
                                   return std::nullopt;
                               return found->second;
                           }};
    }

    // --- Messages ------------------------------------------------------------
    SignedMessage sign(const Key &key, const UnsignedMessage &message) const
    {
        // The hash arrives as hex text and has to be decoded first: a signature over the text
        // would not verify against the message. The result goes back as base64.
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(message.hash()));
        return message.sign(crypto::Ed25519::sign(key.seed, hash).toBase64().toStdString());
    }
    // The outer message, the arguments of its call, and the two messages that are carried inside
    // those arguments as encoded cells.
    struct Decoded {
        walletcore::tlb::Message external;
        Json values;
        walletcore::tlb::Message message0;
        walletcore::tlb::Message message1;
    };
    // The external message read with the program's own ABI decoder.
    static Decoded decode(const SignedMessage &message)
    {
        Decoded d;
        d.external = walletcore::tlb::loadMessage(Boc::fromBase64(message.boc));
        const auto contract = walletcore::abi::AbiContract::parse(WalletFeeService::sendTransactionRawAbi());
        const auto call = contract.decodeInput(d.external.body, false);
        // No result means the body is some other call; throwing avoids reading values that are not
        // there.
        if (!call)
            throw std::runtime_error("the body is no sendTransactionRaw call");
        d.values = call->values;
        // Both inner messages are required: at() throws if the call lacks either one.
        d.message0 = walletcore::tlb::loadMessage(Boc::fromBase64(d.values.at("message0").get<std::string>()));
        d.message1 = walletcore::tlb::loadMessage(Boc::fromBase64(d.values.at("message1").get<std::string>()));
        return d;
    }
    // Works for internal and incoming external messages. It gives empty text for an address
    // without a raw form and for an outgoing external message.
    static std::string destinationOf(const walletcore::tlb::Message &message)
    {
        if (const auto *info = std::get_if<walletcore::tlb::IntMsgInfo>(&message.info))
            return info->dest.toRaw().value_or("");
        if (const auto *info = std::get_if<walletcore::tlb::ExtInMsgInfo>(&message.info))
            return info->dest.toRaw().value_or("");
        return {};
    }
    // For internal messages only: std::get throws on the outer external one, and the same holds
    // for bounceOf(). Only the coins are returned, not extra currencies.
    static BigInt valueOf(const walletcore::tlb::Message &message)
    {
        return std::get<walletcore::tlb::IntMsgInfo>(message.info).value.grams;
    }
    static bool bounceOf(const walletcore::tlb::Message &message)
    {
        return std::get<walletcore::tlb::IntMsgInfo>(message.info).bounce;
    }
    // What the transaction executor charges for `message` on `account` now.
    BigInt executorFees(const CellRef &account, const SignedMessage &message) const
    {
        // The run is local and the resulting account is dropped, so the network keeps its state
        // and the same message can still be sent there. The time passed in is the fake clock's, so
        // advancing it beforehand can change the storage part of the fees.
        const auto &fixture = quelt::test::ChainFixture::get();
        const auto [after, transaction] = walletcore::abi::AbiUtilities::executeLocal(
            Boc::toBase64(account), Boc::toBase64(fixture.config), true, fixture.globalId, message.boc, std::nullopt,
            std::uint32_t(clock.now().toSecsSinceEpoch()));
        return transaction.totalFees;
    }

    // Members are built in this order and destroyed in reverse, and later ones are given earlier
    // ones such as the clock, the core and the transports. Moving a declaration up can hand a
    // repository something not yet built.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    NtpTime ntp{clock};
    NoSystemTokens noSystemTokens;
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core),
                                       &CurrencyRegistry::registerNativeCoin};
    Store storage;
    TonWalletTransactionStoreOf<Store> store{storage};
    // Read through a lambda each time the repository asks, so a test can fill it after
    // construction. Its order shows in the local custodians: with second before owner, the sheet
    // lists them that way.
    std::vector<walletcore::PublicKey> keystoreKeys;
    TonWalletRepositoryImpl tonWallets{core, transports, store, [this] { return keystoreKeys; }, ntp, clock};
    NoTokenTransactions tokenStore;
    TokenWalletRepositoryImpl tokenWallets{transports, subscribers(), tokenStore, clock};

    std::shared_ptr<walletcore::transport::JrpcTransport> jrpc;
    FakeTransferTokens tokens;
    std::map<std::string, CellRef> accountCells; // the deployed accounts made here
    std::map<QString, KeyAccount> accounts;
    // Empty until tokenOwner() or the test sets it; addAccount() alone does not. The fee service
    // reads it on each call, so a change during a test takes effect.
    std::optional<KeyAccount> active;
    // hub() is called while the fixture is still being built, which works because the members it
    // uses are declared above. This one therefore has to stay below them.
    WalletFeeService fees{hub(), [this] { return active; }, tokens,
                          FeeRecipients::read({kVenomRecipient, kOtherRecipient})};
};

// The same with the token contracts written for the repository tests
// (tests/peers/tvm/generate-token-contracts.js) on the network, and their
// TIP-3 token "QLT" (9 decimals) registered by its root.
class TransferWithTokens : public TransferOnTheCore {
protected:
    TransferWithTokens() : vectors(tokenVectors())
    {
        for (const auto &entry : vectors["accounts"]) {
            const StdAddress address = *StdAddress::parseRaw(entry["address"].get<std::string>());
            // Each recorded contract gets 2 coins, 2000000000 units at nine decimals, and the
            // logical time 5 both in its cell and in this call.
            network.setAccount(address,
                               activeAccount(address, Boc::fromBase64(entry["code"].get<std::string>()),
                                             Boc::fromBase64(entry["data"].get<std::string>()),
                                             BigInt::fromDecimal("2000000000"), 5),
                               5);
        }
        qlt.root = addressOf(tip3["root"]);
        qlt.symbol = QStringLiteral("QLT");
        qlt.name = QStringLiteral("Quelt Token");
        qlt.decimals = 9;
        qlt.version = QStringLiteral("Tip3");
        // Registration gives the balance its decimals: 123456789 units show as 0.123456789 QLT,
        // where an unregistered token would count whole units. The registry is reached through
        // instance() and is not part of the fixture, so nothing here undoes the entry.
        CurrencyRegistry::instance().registerCurrency(CurrencyKey::ofToken(qlt.root.toRaw()),
                                                      Currency::withDecimals(QStringLiteral("QLT"), 9));
    }
    static walletcore::Address addressOf(const Json &text)
    {
        return walletcore::Address(QString::fromStdString(text.get<std::string>()));
    }
    // The token's owner is an EverWallet of `key` deployed at the owner's
    // address, the active account.
    walletcore::Address tokenOwner(const Key &key, const char *balance = "5000000000")
    {
        // The recorded token wallet belongs to this recorded owner, so the wallet has to sit at
        // that address. Use the returned address, not key.address(), which differs.
        const walletcore::Address owner =
            deployEverWallet(key, balance, StdAddress::parseRaw(tip3["owner"].get<std::string>()));
        active = addAccount(key, owner);
        return owner;
    }
    walletcore::Address tokenWallet() const { return addressOf(tip3["wallet"]); }

    const Json vectors;
    // Refers into `vectors` and so must be declared after it.
    const Json &tip3 = vectors["expected"]["tip3"];
    // Filled in by the constructor but not added to `tokens`: a test that needs the token known
    // puts it into a system list itself.
    TransferToken qlt;
};

} // namespace quelt::kestrom::transfer_test
