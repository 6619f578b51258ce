#pragma once

// A signed-in program's services as adding a wallet meets them: the
// accounts manager signed in on the test homeserver (which carries the
// loopback blockchain extension), the wallet layer as the application
// starts it (its network a loopback one in memory), and an account whose key
// backup was set up on another device, its recovery key kept on this
// computer. Header only.

#include "AccountsFixture.h"
#include "LoopbackEverExtension.h"
#include "LoopbackNetwork.h"
#include "SignedInClient.h"

#include <Await.h>
#include <ClientInternals.h>
#include <secrets/AccountSecrets.h>
#include <secrets/CrossSigning.h>
#include <DiContainer.h>
#include <HttpTransport.h>
#include <InitializationRepository.h>
#include <IEncryptedKeyValueStore.h>
#include <KestromRepository.h>
#include <Matrix.h>
#include <PasswordKdf.h>
#include <QmlTestHelper.h>
#include <SecureBootstrapLocalStorage.h>
#include <SecureBootstrapRepository.h>
#include <TransportRepositoryImpl.h>
#include <WalletLayerStart.h>
#include <current/AccountProvider.h>
#include <current/CurrentServices.h>
#include <AccountsStorage.h>
#include <SeedKeyRepositoryImpl.h>
#include <lifecycle/AppLifecycle.h>
#include <network/CommonTransportStrategy.h>
#include <startup/KestromHelper.h>
#include <startup/LocalAuthentication.h>
#include <startup/NtpService.h>
#include <transport/Transport.h>
#include <abi/Messages.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt::test {

// Biometrics as a test sets them: what the device offers and whether the
// user passes the prompt.
class FakeLocalAuthentication final : public kestrom::ILocalAuthentication {
public:
    bool available = false;
    QList<kestrom::BiometricKind> kinds;
    bool passes = true;
    QStringList reasons;

    QCoro::Task<bool> canCheckBiometrics() override { co_return available; }
    QCoro::Task<bool> isDeviceSupported() override { co_return available; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometrics() override
    {
        QList<kestrom::BiometricKind> offered = kinds; // a copy: returning the member would move it out
        co_return offered;
    }
    QCoro::Task<bool> authenticate(QString reason) override
    {
        reasons << reason;
        co_return passes;
    }
};

// No network beyond this machine: the wallet's own requests (the presets
// download) fail at once and the bundled presets are read instead.
class OfflineTransport final : public matrix::IHttpTransport {
public:
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &) override
    {
        throw std::runtime_error("offline");
    }
};

class FixedNtp final : public kestrom::INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override { co_return 0; }
};

inline QCoro::Task<QByteArray> fixedPickleKey(QByteArray key) { co_return key; }

// Makes the loopback network the current one, as the connection service
// does with a stored network; a new key's account is of `defaultWalletType`
// when one is given (an Ever Wallet otherwise).
inline QCoro::Task<void> useLoopbackNetwork(DiContainer *locator, LoopbackNetwork *network,
                                            std::optional<walletcore::WalletType> defaultWalletType)
{
    auto hub = locator->resolve<kestrom::KestromRepository>();
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
    auto connection = walletcore::transport::JrpcConnection::create(network->client(), QStringLiteral("mainnet"),
                                                                   QStringLiteral("Everscale"), settings);
    auto created =
        co_await walletcore::transport::JrpcTransport::create(std::move(connection), walletcore::abi::MessageClock::shared());
    std::shared_ptr<walletcore::transport::JrpcTransport> transport(std::move(created));
    const kestrom::ConnectionData data =
        kestrom::ConnectionData::jrpcCustom(hub->ntpTime(), QStringLiteral("Everscale"), QStringLiteral("mainnet"),
                                            settings.endpoint, QString(), QString(), QStringLiteral("EVER"));
    kestrom::ConnectionTransportData transportData =
        kestrom::ConnectionTransportData::custom(QStringLiteral("Everscale"), QStringLiteral("everscale"));
    if (defaultWalletType)
        transportData.defaultWalletType = *defaultWalletType;
    kestrom::TransportStrategy strategy = kestrom::CommonTransportStrategy::fromData(
        data, transport, transportData,
        [](walletcore::GenericTokenType) -> std::shared_ptr<kestrom::GenericTokenSubscriber> { return nullptr; });
    strategy.nativeTokenTicker = QStringLiteral("EVER");
    co_await hub->transports().updateTransport(strategy);
    hub->setupSeedListUpdating();
    hub->setupWalletsSubscriptions();
}

class WalletLayerOnHomeserver {
public:
    ~WalletLayerOnHomeserver()
    {
        if (server)
            server->setExtension({});
    }

    // Empty when it worked, else what failed. Only the in-process test
    // homeserver carries the extension.
    QString start(const QString &userPrefix)
    {
        using namespace std::chrono_literals;
        server = tesths::HomeserverEnv::instance().local();
        if (!server)
            return QStringLiteral("the blockchain extension is only on the test homeserver");
        extension.mountOn(*server);
        user = AccountsEnvironment::newUser(userPrefix);
        if (user.userId.isEmpty())
            return QStringLiteral("registration failed");

        // The key backup, set up earlier on another device; its recovery
        // key stayed on this computer.
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("earlier");
        config.startSyncAfterLogin = false;
        const QByteArray pickle = QUuid::createUuid().toByteArray();
        config.pickleKey = [pickle](QString) { return fixedPickleKey(pickle); };
        earlier = tesths::signIn(user, *http, config, matrix::MatrixStore::open(dir.filePath("earlier.db"), "k"),
                                 QStringLiteral("earlier"));
        await(earlier->oneShotSync());
        SecureBootstrapLocalStorage earlierKeys([this] { return earlier->userId(); }, *env.storage);
        SecureBootstrapRepository bootstrap(*earlier, earlierKeys);
        bootstrap.createBootstrap();
        const auto created = await(bootstrap.createRecoveryKey(false));
        if (!created.recoveryKey)
            return QStringLiteral("the backup was not set up");
        recoveryKey = *created.recoveryKey;
        await(bootstrap.storeRecoveryKey(recoveryKey));

        // This program, signed in as the same user.
        env.seedSession(QStringLiteral("default_client"), user);
        env.store(Matrix::instancesKey, QStringLiteral("default_client"));
        accounts = env.makeMatrix();
        await(accounts->init());
        if (!accounts->client() || !QmlTestHelper::waitFor([this] { return accounts->client()->hasSynced(); }, 20s))
            return QStringLiteral("the program's client did not sync");
        app.registerSingleton<ISecureBootstrapLocalStorage>(std::shared_ptr<ISecureBootstrapLocalStorage>(
            std::make_shared<SecureBootstrapLocalStorage>(*accounts, *env.storage)));

        kestrom::KestromHelperOptions o;
        o.locator = &walletLocator;
        o.storageFolder = dir.filePath(QStringLiteral("wallet"));
        o.secureStorage = std::make_shared<InMemorySecureStorage>();
        o.encryptedStore = std::make_shared<kestrom::MemoryKeyValueStore>();
        o.lifecycle = std::make_shared<kestrom::ManualAppLifecycleService>();
        o.ntpClient = std::make_shared<FixedNtp>();
        o.localAuthentication = biometrics;
        o.keyStoreOptions.cost = crypto::PasswordKdf::minimum();
        // The service fee goes where a build's settings say; the tests name two accounts.
        o.feeRecipients = {QStringLiteral("0:") + QString(64, QLatin1Char('a')),
                           QStringLiteral("0:") + QString(64, QLatin1Char('b'))};
        if (bundledPresets)
            o.http = std::make_shared<OfflineTransport>();
        else
            o.stepOverrides[QStringLiteral("fetchConnectionsList")] = [] { return useNothing(); };
        o.stepOverrides[QStringLiteral("configureConnectionService")] = [locator = &walletLocator, net = &network,
                                                                         type = defaultWalletType] {
            return useLoopbackNetwork(locator, net, type);
        };
        auto startWallet = walletLayerStart(std::move(o), *accounts, http);
        const auto registrations = await(startWallet(app));
        for (const Registration &registration : registrations)
            registration.apply(app);
        hub = walletLocator.resolve<kestrom::KestromRepository>();
        provider = app.resolve<kestrom::AccountProvider>();
        return {};
    }

    // The user's devices as the homeserver lists them.
    QStringList devices() const
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(tesths::HomeserverEnv::instance().baseUrl().toString()
                                     + QStringLiteral("/_matrix/client/v3/devices")));
        request.setRawHeader("Authorization", "Bearer " + user.accessToken.toUtf8());
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->error() != QNetworkReply::NoError)
            qWarning() << "devices:" << reply->errorString() << request.url();
        QStringList ids;
        for (const auto &device : QJsonDocument::fromJson(reply->readAll()).object().value("devices").toArray())
            ids << device.toObject().value("device_id").toString();
        reply->deleteLater();
        ids.sort();
        return ids;
    }

    // Whether the program's device is signed by the account's self-signing
    // key, as opening the backup with the recovery key leaves it.
    bool programDeviceCrossSigned()
    {
        auto &crossSigning = matrix::AccountSecrets::of(*earlier).crossSigning();
        const auto keys = await(crossSigning.queryKeys(user.userId));
        return crossSigning.verify(keys).devicesSigned.value(accounts->client()->deviceId());
    }

    static QCoro::Task<void> useNothing() { co_return; }

    // As adding a wallet does: the key of `phrase`, then its account as the
    // current one. The account's address once it is stored; none when it
    // is not within 20 seconds.
    std::optional<walletcore::Address> addCurrentWallet(const QStringList &phrase)
    {
        using namespace std::chrono_literals;
        const walletcore::PublicKey key =
            await(hub->seedKeys().addSeed(QStringLiteral("Main"), QStringLiteral("pw"), phrase));
        walletLocator.resolve<kestrom::CurrentKeyService>()->changeCurrentKey(key);
        if (!QmlTestHelper::waitFor([&] {
                const auto &list = hub->accountsStorage().accounts();
                return list && !list->empty();
            }, 20s))
            return std::nullopt;
        return hub->accountsStorage().accounts()->front().address();
    }

    // Set before start(): the wallet reads the presets it carries.
    bool bundledPresets = false;
    // Set before start(): the loopback network's default wallet type, the
    // kind of account a new key gets (an Ever Wallet when unset).
    std::optional<walletcore::WalletType> defaultWalletType;

    QTemporaryDir dir;
    AccountsEnvironment env;
    std::shared_ptr<matrix::QtHttpTransport> http = std::make_shared<matrix::QtHttpTransport>();
    tesths::TestHomeserver *server = nullptr;
    LoopbackEverExtension extension;
    tesths::TestUser user;
    std::unique_ptr<matrix::MatrixClient> earlier;
    QString recoveryKey;
    std::unique_ptr<Matrix> accounts;
    DiContainer app;
    DiContainer walletLocator;
    LoopbackNetwork network{Clock::system()};
    std::shared_ptr<kestrom::KestromRepository> hub;
    std::shared_ptr<kestrom::AccountProvider> provider;
    std::shared_ptr<FakeLocalAuthentication> biometrics = std::make_shared<FakeLocalAuthentication>();
};

} // namespace quelt::test
