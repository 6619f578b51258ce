// Adding a wallet over a stand-in wallet layer: which account ends the wait
// for the new key, the bounded wait, biometry, the binding and the backup
// steps with their typed failures.

#include "Await.h"
#include "MatrixException.h"
#include "MatrixCredentialsRepository.h"
#include "SecretsRegistry.h"
#include "WalletAddRepository.h"

#include <WalletCoreError.h>
#include <keystore/KeyStoreError.h>

#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using test::SecretsRegistry;

namespace {

// Twelve words, which the call log shows only as "12". The fake wallet never looks at the words
// themselves; a rejection is switched on with `rejectPhrase`.
const QStringList phrase = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").split(' ');
// What the repository must build from the faked services: the user id, the network name "Venom"
// and the default account name "Ever Wallet", joined by spaces. Change it together with
// `services()`, since several expected call logs contain it.
const QString seedName = QStringLiteral("@u:example.org Venom Ever Wallet");

// `ever` defaults to true because the seed name only decides for Ever Wallet accounts; cases about
// matching by key alone pass false.
WalletAddAccount account(const QString &name, const QString &address, const QString &key, bool ever = true)
{
    return {name, address, key, ever};
}

// The wallet layer as adding sees it: a published accounts list, a key
// store that answers "new-key", and the calls it was asked for, in order.
struct FakeWallet {
    // Holds the current list and announces changes to it. It is also the context object of the
    // timers below, so a pending publication is dropped when the fake goes away instead of running
    // on a dead `this`.
    ValueStream<QList<WalletAddAccount>> accounts;
    // Read through a lambda at the time of the call. Unset, it shortens the seed name to "Venom
    // Ever Wallet" and makes saving credentials fail.
    std::optional<QString> userId = QStringLiteral("@u:example.org");
    bool rejectPhrase = false;
    // Thrown by the seed call after the key went in.
    std::exception_ptr afterKeyFailure;
    bool biometry = false;
    // Published when the seed is added (after the call returns).
    QList<WalletAddAccount> afterAdd;
    // Published when an account is requested; nothing when unset.
    std::optional<WalletAddAccount> onRequest;
    // One string per call: a verb, then its arguments separated by spaces. The tests compare whole
    // strings and their order, so a change of wording here has to be made in the expectations too.
    QStringList calls;

    // The services keep pointers to this fake, the registry and the credentials, so all three must
    // outlive the repository; the tests declare them before it. A test may replace single entries
    // before moving the result into the repository.
    WalletAddRepository::Services services(SecretsRegistry &registry, IMatrixCredentialsRepository &credentials)
    {
        WalletAddRepository::Services s;
        s.userId = [this] { return userId; };
        s.networkName = [] { return QStringLiteral("Venom"); };
        s.defaultAccountName = [] { return QStringLiteral("Ever Wallet"); };
        // A plain lambda that forwards to a member coroutine. The arguments move into that
        // coroutine's own frame, so nothing depends on the lambda object once the call has
        // suspended.
        s.addSeed = [this](QString name, QString password, QStringList words) -> QCoro::Task<QString> {
            return addSeed(std::move(name), std::move(password), std::move(words));
        };
        s.changeCurrentKey = [this](QString key) { calls << "current " + key; };
        s.biometryEnabled = [this] { return biometry; };
        s.storeBiometryPassword = [this](QString password, QString key) -> QCoro::Task<> {
            return storeBiometry(std::move(password), std::move(key));
        };
        s.accounts = [this] { return accounts.value(); };
        // The same stream that `accounts` reads, so a change notice and the list read after it
        // agree.
        s.accountsChanged = &accounts;
        // The request is logged even when no account will follow; with `onRequest` unset the
        // repository's wait has to end by itself. The 10 ms delay makes the account arrive through
        // the stream after this call has returned, added to whatever the list holds by then.
        s.requestAccount = [this](QString name, QString key) {
            calls << "request " + name + " " + key;
            if (onRequest)
                QTimer::singleShot(10, &accounts, [this] { accounts.add(accounts.value() + QList{*onRequest}); });
        };
        s.setCurrentActiveAccount = [this](QString address) -> QCoro::Task<> { return activate(std::move(address)); };
        s.registry = &registry;
        s.credentials = &credentials;
        return s;
    }

    // Logs the attempt before it can fail, so a refused phrase still leaves exactly one entry. The
    // exceptions are thrown inside the coroutine and therefore reach the repository where it
    // awaits the task.
    QCoro::Task<QString> addSeed(QString name, QString password, QStringList words)
    {
        calls << "addSeed " + name + " " + password + " " + QString::number(words.size());
        if (rejectPhrase)
            throw walletcore::keystore::InvalidPhraseError();
        if (afterKeyFailure)
            std::rethrow_exception(afterKeyFailure);
        // The list is put together now but published on a later turn of the event loop, after the
        // key has been returned. With `afterAdd` empty the unchanged list is published again,
        // which must not be mistaken for the new account arriving.
        const QList<WalletAddAccount> published = accounts.value() + afterAdd;
        QTimer::singleShot(0, &accounts, [this, published] { accounts.add(published); });
        co_return QStringLiteral("new-key");
    }
    QCoro::Task<> storeBiometry(QString password, QString key)
    {
        calls << "biometry " + password + " " + key;
        co_return;
    }
    QCoro::Task<> activate(QString address)
    {
        calls << "active " + address;
        co_return;
    }
};

// Runs the task to its end and reduces it to the kind of failure, or nothing on success. The
// task's value is dropped, and an exception other than `WalletAddException` passes through and
// fails the test.
template <typename T>
std::optional<WalletAddExceptionType> failureOf(QCoro::Task<T> task)
{
    try {
        test::await(std::move(task));
        return std::nullopt;
    } catch (const WalletAddException &error) {
        return error.type();
    }
}

// Takes its argument by value, so each call reports the state at that moment.
QCoro::Task<std::optional<QString>> answer(std::optional<QString> unreachable) { co_return unreachable; }

} // namespace

// While the network cannot be reached nothing is added (no key would stay
// behind to trouble the next try) and the failure names the network; once
// it answers, the same words go in.
TEST(WalletAddRepositoryTest, AnUnreachableNetworkAddsNothingAndIsNamed)
{
    FakeWallet wallet;
    wallet.afterAdd = {account(seedName, "0:new", "new-key")};
    SecretsRegistry registry;
    MatrixCredentialsRepository credentials(registry);
    std::optional<QString> unreachable = QStringLiteral("Everscale");
    auto services = wallet.services(registry, credentials);
    // Captured by reference so that the same repository sees the network come back once
    // `unreachable` is reset below.
    services.unreachableNetwork = [&unreachable] { return answer(unreachable); };
    WalletAddRepository repository(std::move(services), 2s);
    try {
        test::await(repository.addAccountWallet(QStringLiteral("pw"), phrase));
        ADD_FAILURE() << "added while the network was away";
    } catch (const WalletAddException &error) {
        EXPECT_EQ(error.type(), WalletAddExceptionType::networkUnreachable);
        EXPECT_EQ(error.detail(), QStringLiteral("Everscale"));
    }
    // An empty log proves that the network is asked about before the key store is touched.
    EXPECT_TRUE(wallet.calls.isEmpty()) << wallet.calls.join(" | ").toStdString();

    unreachable.reset();
    const WalletAddResult result = test::await(repository.addAccountWallet(QStringLiteral("pw"), phrase));
    EXPECT_EQ(result.account.address, QStringLiteral("0:new"));
    EXPECT_EQ(wallet.calls.first(), "addSeed " + seedName + " pw 12");
}

// Each row gives the list before the add, what is published after it and what a request brings,
// then names the account that must end the wait. The key store answers "new-key" in every row, so
// accounts with other keys can only win by the seed name.
TEST(WalletAddRepositoryTest, TheAccountThatEndsTheWait)
{
    const auto other = account("Other", "0:other", "other-key");
    struct Case {
        const char *what;
        QList<WalletAddAccount> before, afterAdd;
        std::optional<WalletAddAccount> onRequest;
        // Nothing here means the add must fail with `networkUnreachable`.
        std::optional<QString> expectedAddress; // nothing: the add fails
        bool requests;
    };
    // In the second row "0:other" is passed over for its key and "0:mine" is taken although it has
    // neither the seed name nor the Ever type. In the third, "0:named" beats "0:mine" although its
    // key is "old-key", while "new-key" still becomes the current key.
    const Case cases[] = {
        {"the key's default account arrives", {other}, {account(seedName, "0:new", "new-key")}, {}, "0:new", false},
        {"the key already has accounts: the first of them", {other, account("Mine", "0:mine", "new-key", false)},
         {}, {}, "0:mine", false},
        {"an Ever Wallet bearing the seed name wins, whatever its key",
         {account(seedName, "0:named", "old-key"), account("Mine", "0:mine", "new-key")}, {}, {}, "0:named", false},
        {"no account: the requested one ends the wait", {other}, {}, account("X", "0:asked", "new-key", false),
         "0:asked", true},
        {"no account ever appears: the wait ends, blaming the network", {other}, {}, {}, std::nullopt, true},
        {"no account at all (a kept key whose wallet was disconnected): one is asked for after the grace", {}, {},
         account("X", "0:asked", "new-key", false), "0:asked", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeWallet wallet;
        wallet.accounts.add(c.before);
        wallet.afterAdd = c.afterAdd;
        wallet.onRequest = c.onRequest;
        SecretsRegistry registry;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials), 2s);
        EXPECT_EQ(repository.seedName(), seedName);
        std::optional<WalletAddResult> result;
        // The add's result is written through a pointer because `failureOf` drops it. Both
        // pointers are parameters and not captures, since parameters live in the coroutine's frame
        // and captures only in the lambda object.
        const auto failure = failureOf([](WalletAddRepository *r, std::optional<WalletAddResult> *into) -> QCoro::Task<> {
            *into = co_await r->addAccountWallet(QStringLiteral("pw"), phrase);
        }(&repository, &result));
        // At most one request per add, and none when an account turns up without asking.
        EXPECT_EQ(wallet.calls.filter("request ").size(), c.requests ? 1 : 0) << wallet.calls.join(" | ").toStdString();
        // After a wait that ran out no account may be made active, and `result` is empty, so the
        // checks below must be skipped.
        if (!c.expectedAddress) {
            EXPECT_EQ(failure, WalletAddExceptionType::networkUnreachable);
            EXPECT_TRUE(wallet.calls.filter("active ").isEmpty());
            continue;
        }
        ASSERT_EQ(failure, std::nullopt);
        EXPECT_EQ(result->account.address, *c.expectedAddress);
        // Activating comes last, once the account is known.
        EXPECT_EQ(wallet.calls.back(), "active " + *c.expectedAddress);
        EXPECT_TRUE(wallet.calls.contains("current new-key"));
        // Every other account, in list order.
        QStringList others;
        for (const auto &a : result->otherAccounts)
            others << a.address;
        // Worked out from the list as it stands after the add. In the row where an account is
        // requested, the list ends as "0:other", "0:asked", so only "0:other" remains. An account
        // sharing the new key counts as another one too, as "0:mine" does in the third row.
        QStringList expectedOthers;
        for (const auto &a : wallet.accounts.value())
            if (a.address != *c.expectedAddress)
                expectedOthers << a.address;
        EXPECT_EQ(others, expectedOthers);
    }
}

// Compares the whole log, so the order is fixed as well: add the seed, make its key current, store
// the password if biometry is on, activate the account.
TEST(WalletAddRepositoryTest, BiometryStoresThePasswordOnlyWhenOnAndARejectedPhraseFails)
{
    for (const bool biometry : {false, true}) {
        FakeWallet wallet;
        wallet.biometry = biometry;
        wallet.afterAdd = {account(seedName, "0:new", "new-key")};
        SecretsRegistry registry;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials));
        test::await(repository.addAccountWallet(QStringLiteral("pw"), phrase));
        QStringList expected{"addSeed " + seedName + " pw 12", "current new-key"};
        if (biometry)
            expected << "biometry pw new-key";
        expected << "active 0:new";
        EXPECT_EQ(wallet.calls, expected);
    }

    FakeWallet wallet;
    wallet.rejectPhrase = true;
    // Without a user id the seed name must lose the separating space along with the id.
    wallet.userId = std::nullopt;
    SecretsRegistry registry;
    MatrixCredentialsRepository credentials(registry);
    WalletAddRepository repository(wallet.services(registry, credentials));
    EXPECT_EQ(repository.seedName(), QStringLiteral("Venom Ever Wallet"));
    EXPECT_EQ(failureOf(repository.addAccountWallet(QStringLiteral("pw"), {QStringLiteral("nope")})),
              WalletAddExceptionType::invalidSeed);
    // Only the seed attempt is logged: after a rejection no key is made current and no account is
    // requested or activated.
    EXPECT_EQ(wallet.calls.size(), 1);
}

// Only words that are no phrase read as a bad phrase. A key that is stored
// already is gone on with (its account ends the wait); a key store that
// cannot be written and any other failure keep their own kinds.
TEST(WalletAddRepositoryTest, OnlyARejectedPhraseReadsAsOneAndAKeptKeyIsGoneOnWith)
{
    {
        FakeWallet wallet;
        // The error carries the key that is already stored, and the repository goes on with it as
        // if it had just been added. The account is called "Earlier", so it is found by its key
        // and not by the seed name.
        wallet.afterKeyFailure = std::make_exception_ptr(walletcore::keystore::KeyExistsError("kept-key"));
        wallet.accounts.add({account(QStringLiteral("Earlier"), "0:kept", "kept-key")});
        SecretsRegistry registry;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials));
        const WalletAddResult result = test::await(repository.addAccountWallet(QStringLiteral("pw"), phrase));
        EXPECT_EQ(result.account.address, QStringLiteral("0:kept"));
        EXPECT_EQ(wallet.calls, (QStringList{"addSeed " + seedName + " pw 12", "current kept-key", "active 0:kept"}));
    }
    // All four are thrown from the same point of the seed call, so only the exception's type can
    // make the difference in what is reported.
    const struct {
        const char *name;
        std::exception_ptr thrown;
        WalletAddExceptionType reported;
    } failures[] = {
        {"bad phrase", std::make_exception_ptr(walletcore::keystore::InvalidPhraseError()),
         WalletAddExceptionType::invalidSeed},
        {"store not written", std::make_exception_ptr(walletcore::keystore::KeyStoreWriteError()),
         WalletAddExceptionType::keyNotStored},
        {"another key store failure", std::make_exception_ptr(walletcore::keystore::KeyStoreError("Invalid signer")),
         WalletAddExceptionType::unknown},
        {"anything else", std::make_exception_ptr(std::runtime_error("disk on fire")), WalletAddExceptionType::unknown},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        FakeWallet wallet;
        wallet.afterKeyFailure = f.thrown;
        SecretsRegistry registry;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials));
        EXPECT_EQ(failureOf(repository.addAccountWallet(QStringLiteral("pw"), phrase)), f.reported);
    }
}

// The key went in, but the network's default wallet type has no code, so
// its account cannot be made: the core's typed error comes out as it is,
// at once, rather than as a rejected phrase after the wait.
TEST(WalletAddRepositoryTest, ADefaultWalletTypeWithoutCodeFailsWithTheCoresError)
{
    FakeWallet wallet;
    wallet.afterKeyFailure = std::make_exception_ptr(walletcore::NotSupported("The wallet type walletV3"));
    SecretsRegistry registry;
    MatrixCredentialsRepository credentials(registry);
    WalletAddRepository repository(wallet.services(registry, credentials));
    // `failureOf` understands only `WalletAddException`, so the catching is done by hand. The
    // string stays empty if nothing is thrown and gets a prefix for any other exception, so both
    // cases fail the comparison.
    std::string failure;
    try {
        test::await(repository.addAccountWallet(QStringLiteral("pw"), phrase));
    } catch (const walletcore::NotSupported &error) {
        failure = error.subject();
    } catch (const std::exception &error) {
        failure = std::string("another failure: ") + error.what();
    }
    EXPECT_EQ(failure, "The wallet type walletV3");
    // The single entry shows that the repository gave up at once, without changing the current key
    // or requesting an account.
    EXPECT_EQ(wallet.calls, QStringList{"addSeed " + seedName + " pw 12"});
}

// A binding counts only when the answer is true; false and no answer fail alike. Credentials need
// a non-empty user id and a registry that accepts the write, and every other case gives the same
// kind of failure.
TEST(WalletAddRepositoryTest, BindingAndBackupFailuresAreTyped)
{
    struct Binding {
        std::optional<bool> answer;
        std::optional<WalletAddExceptionType> expected;
    };
    for (const Binding &b : {Binding{true, std::nullopt}, Binding{false, WalletAddExceptionType::walletNotConnected},
                             Binding{std::nullopt, WalletAddExceptionType::walletNotConnected}}) {
        FakeWallet wallet;
        SecretsRegistry registry;
        registry.bindingAnswer = b.answer;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials));
        EXPECT_EQ(failureOf(repository.connectEverWallet("0:new", "pw", "new-key")), b.expected);
    }

    struct Backup {
        const char *what;
        std::optional<QString> userId;
        bool refuse;
        std::optional<WalletAddExceptionType> expected;
    };
    // The first id has a port and so a second colon; it must be read back whole. An id that is set
    // but empty is treated like a missing one.
    const Backup backups[] = {
        {"stored", QStringLiteral("@u:host:8448"), false, std::nullopt},
        {"no user id", std::nullopt, false, WalletAddExceptionType::matrixCredentialsNotSet},
        {"empty user id", QString(), false, WalletAddExceptionType::matrixCredentialsNotSet},
        {"server refuses", QStringLiteral("@u:h"), true, WalletAddExceptionType::matrixCredentialsNotSet},
    };
    for (const Backup &c : backups) {
        FakeWallet wallet;
        wallet.userId = c.userId;
        SecretsRegistry registry;
        registry.refuseWrites = c.refuse;
        MatrixCredentialsRepository credentials(registry);
        WalletAddRepository repository(wallet.services(registry, credentials));
        EXPECT_EQ(failureOf(repository.saveCredentials(QStringLiteral("pw"), phrase)), c.expected) << c.what;
        // One body is written on success and none on failure, so a refused save leaves nothing
        // half stored.
        EXPECT_EQ(registry.bodies.size(), c.expected ? 0 : 1) << c.what;
        if (!c.expected) {
            // Reads back through the same credentials object with the same phrase, which shows
            // that what was stored can be opened again and holds both the id and the password.
            EXPECT_EQ(test::await(credentials.getMatrixCredentials(phrase, QString())),
                      (MatrixCredentials{*c.userId, QStringLiteral("pw")}));
        }
    }
}

TEST(WalletAddRepositoryTest, APasswordCheckRefusalIsTypedOnlyForTheRateLimit)
{
    struct Case {
        const char *what;
        std::optional<matrix::MatrixException> refusal;
        const char *outcome;
    };
    // `outcome` is "ok", "limit" for the typed rate limit, or the error code of a
    // `MatrixException` that came through unchanged; a network failure has an empty code. The
    // retry time "soon" is no number, and the refusal must still be recognised as the rate limit.
    const Case cases[] = {
        {"accepted", std::nullopt, "ok"},
        {"rate limited", matrix::MatrixException(429, QJsonObject{{"errcode", "M_LIMIT_EXCEEDED"}, {"retry_after_ms", "soon"}}),
         "limit"},
        {"wrong password", matrix::MatrixException(403, QJsonObject{{"errcode", "M_FORBIDDEN"}}), "M_FORBIDDEN"},
        {"unreachable", matrix::MatrixException(matrix::MatrixException::Kind::Network, "refused"), ""},
    };
    for (const Case &c : cases) {
        FakeWallet wallet;
        SecretsRegistry registry;
        MatrixCredentialsRepository credentials(registry);
        auto services = wallet.services(registry, credentials);
        // The refusal is handed to the inner coroutine as a parameter, so its frame owns a copy
        // and does not reach back into the outer lambda's captures.
        services.checkPassword = [refusal = c.refusal](QString) -> QCoro::Task<> {
            return [](std::optional<matrix::MatrixException> r) -> QCoro::Task<> {
                if (r)
                    throw *r;
                co_return;
            }(refusal);
        };
        WalletAddRepository repository(std::move(services));
        QString outcome = QStringLiteral("ok");
        try {
            test::await(repository.checkPassword(QStringLiteral("pw")));
        } catch (const WalletAddException &error) {
            // Any other typed failure becomes "other", which matches no row, so wrapping a wrong
            // password or a network error would be noticed.
            outcome = error.type() == WalletAddExceptionType::passwordCheckLimitExceeded ? "limit" : "other";
        } catch (const matrix::MatrixException &error) {
            outcome = error.errcode();
        }
        EXPECT_EQ(outcome, QString::fromLatin1(c.outcome)) << c.what;
    }
}
