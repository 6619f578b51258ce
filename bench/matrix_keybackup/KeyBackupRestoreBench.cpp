// A new device enters the recovery key of an account whose backup holds
// 10,000 room sessions, while 1,000 messages of those sessions are shown
// unreadable. Timed: from the start of the restore until every shown
// message has come back readable through eventsDecrypted — download,
// decryption, import and the second decryption of the messages. Reported
// besides: the longest pause of the UI thread during the restore (a 5 ms
// timer's largest gap) and how many progress updates the restore sent.
// Budget: under 10 s, the UI thread never held for long.

#include "ClientInternals.h"
#include "HomeserverEnv.h"
#include "MatrixClient.h"
#include "UiaRequest.h"
#include "e2ee/Encryption.h"
#include "e2ee/InboundGroupSession.h"
#include "e2ee/OutboundGroupSession.h"
#include "secrets/AccountSecrets.h"
#include "secrets/KeyBackup.h"
#include "secrets/SecureBootstrap.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

using namespace std::chrono_literals;
using namespace quelt::matrix;
using quelt::tesths::HomeserverEnv;

namespace {

constexpr int kSessions = 10'000;
constexpr int kShown = 1'000;
constexpr int kRooms = 50;
const QString kSenderKey = QStringLiteral("benchSenderCurve25519KeyXXXXXXXXXXXXXXXXXX");

QCoro::Task<QByteArray> keyTask(QByteArray key) { co_return key; }

template <typename T>
std::optional<T> run(QCoro::Task<T> task, int limitMs = 120'000)
{
    std::optional<T> result;
    bool done = false;
    auto body = [](QCoro::Task<T> task, std::optional<T> *out, bool *finished) -> QCoro::Task<> {
        try {
            out->emplace(co_await task);
        } catch (const std::exception &e) {
            qWarning("bench step failed: %s", e.what());
        }
        *finished = true;
    }(std::move(task), &result, &done);
    (void)QTest::qWaitFor([&] { return done; }, limitMs);
    return result;
}

bool run(QCoro::Task<> task, int limitMs = 120'000)
{
    auto wrapped = [](QCoro::Task<> task) -> QCoro::Task<bool> {
        co_await task;
        co_return true;
    }(std::move(task));
    return run<bool>(std::move(wrapped), limitMs).value_or(false);
}

BootstrapState drive(SecureBootstrap &bootstrap, const std::function<void(SecureBootstrap &, BootstrapStep)> &answer)
{
    std::optional<BootstrapState> end;
    bootstrap.setStateCallback([&](const BootstrapState &state) {
        const auto step = stepOf(state);
        if (step == BootstrapStep::Done || step == BootstrapStep::Error)
            end = state;
        else if (step != BootstrapStep::Loading)
            answer(bootstrap, step);
    });
    answer(bootstrap, bootstrap.step());
    (void)QTest::qWaitFor([&] { return end.has_value(); }, 60'000);
    bootstrap.setStateCallback({});
    return end.value_or(BootstrapState(bootstrap::Error{QStringLiteral("no end")}));
}

struct World {
    QTemporaryDir dir;
    QtHttpTransport transport;
    quelt::tesths::TestUser user;
    std::unique_ptr<MatrixClient> first;
    QString recoveryKey;
    QList<MatrixEvent> shown;
    int devices = 0;

    std::unique_ptr<MatrixClient> device()
    {
        const QString name = QStringLiteral("device%1").arg(++devices);
        MatrixClientConfig config;
        config.clientName = name;
        config.startSyncAfterLogin = false;
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return keyTask(key); };
        auto client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system(),
                                                     MatrixStore::open(dir.filePath(name + ".db"), "key-" + name));
        client->setHomeserver(HomeserverEnv::instance().baseUrl());
        const QString id = user.userId;
        const QString password = user.password;
        QObject::connect(client.get(), &MatrixClient::uiaRequested, client.get(), [id, password](UiaRequest *request) {
            request->completeStage({{"type", "m.login.password"},
                                    {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", id}}},
                                    {"password", password},
                                    {"session", request->session()}});
        });
        if (!run(client->loginWithPassword(user.userId.section(':', 0, 0).mid(1), user.password, name)))
            return nullptr;
        return client;
    }

    // The account with its backup of kSessions sessions, and the messages
    // a new device shows before it has the keys.
    QString setUp()
    {
        user = HomeserverEnv::instance().registerUser(QStringLiteral("keybackupbench"));
        if (user.userId.isEmpty())
            return QStringLiteral("no account");
        first = device();
        if (!first)
            return QStringLiteral("no sign-in");
        SecureBootstrap bootstrap(AccountSecrets::of(*first));
        run(bootstrap.readAccount());
        const BootstrapState end = drive(bootstrap, [](SecureBootstrap &b, BootstrapStep step) {
            if (step == BootstrapStep::AskNewSecretStorage)
                b.newSecretStorage();
            else if (step == BootstrapStep::AskSetupCrossSigning)
                b.setupCrossSigning();
            else if (step == BootstrapStep::AskSetupOnlineKeyBackup)
                b.setupOnlineKeyBackup();
        });
        if (stepOf(end) != BootstrapStep::Done)
            return describe(end);
        recoveryKey = bootstrap.recoveryKey();
        auto &backup = AccountSecrets::of(*first).keyBackup();

        QList<BackupRoomKey> keys;
        for (int i = 0; i < kSessions; ++i) {
            e2ee::OutboundGroupSession outbound = e2ee::OutboundGroupSession::create();
            const QString roomId = QStringLiteral("!room%1:bench").arg(i % kRooms);
            BackupRoomKey key;
            key.roomId = roomId;
            key.sessionId = outbound.sessionId();
            key.sessionData = QJsonObject{
                {"algorithm", e2ee::kMegolmAlgorithm},
                {"sender_key", kSenderKey},
                {"session_key", e2ee::InboundGroupSession::create(outbound.sessionKey()).exportAt(0)},
                {"sender_claimed_keys", QJsonObject{{"ed25519", "benchSenderEd25519"}}},
                {"forwarding_curve25519_key_chain", QJsonArray{}}};
            keys.append(key);
            if (i < kShown) {
                const QJsonObject payload{{"type", "m.room.message"},
                                          {"room_id", roomId},
                                          {"content", QJsonObject{{"msgtype", "m.text"},
                                                                  {"body", QStringLiteral("old message %1").arg(i)}}}};
                const QByteArray ciphertext = outbound.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
                const QJsonObject content{{"algorithm", e2ee::kMegolmAlgorithm}, {"sender_key", kSenderKey},
                                          {"ciphertext", QString::fromLatin1(ciphertext)},
                                          {"session_id", key.sessionId}, {"device_id", "SENDER"}};
                const QJsonObject json{{"event_id", QStringLiteral("$old%1").arg(i)}, {"type", "m.room.encrypted"},
                                       {"sender", "@sender:bench"}, {"room_id", roomId}, {"content", content},
                                       {"origin_server_ts", 1000 + i}};
                shown.append(*MatrixEvent::fromJson(json, roomId, MatrixEvent::Shape::Room));
            }
        }
        for (qsizetype i = 0; i < keys.size(); i += 500)
            if (!run(backup.upload(keys.mid(i, 500))))
                return QStringLiteral("the backup upload failed");
        return {};
    }

    // A new device with the account's secrets open, showing the messages
    // unreadable (they wait for their keys).
    std::unique_ptr<MatrixClient> reader()
    {
        auto client = device();
        if (!client)
            return nullptr;
        SecureBootstrap bootstrap(AccountSecrets::of(*client));
        run(bootstrap.readAccount());
        bootstrap.wipeSecretStorage(false);
        bootstrap.useExistingSecretStorage(true);
        run(bootstrap.unlockSecretStorage(recoveryKey));
        const BootstrapState end = drive(bootstrap, [](SecureBootstrap &b, BootstrapStep step) {
            if (step == BootstrapStep::OpenExistingSecretStorage)
                b.openExistingSecretStorage();
            else if (step == BootstrapStep::AskWipeCrossSigning)
                b.wipeCrossSigning(false);
            else if (step == BootstrapStep::AskWipeOnlineKeyBackup)
                b.wipeOnlineKeyBackup(false);
        });
        if (stepOf(end) != BootstrapStep::Done)
            return nullptr;
        const auto unreadable = run(client->decryptEvents(shown));
        if (!unreadable || unreadable->first().type != QLatin1String("m.room.encrypted"))
            return nullptr;
        return client;
    }
};

World &world()
{
    static World w;
    return w;
}

void RestoreTenThousandSessionsAndOpenThousandShownMessages(benchmark::State &state)
{
    World &w = world();
    if (!w.first) {
        const QString failed = w.setUp();
        if (!failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            return;
        }
    }
    qint64 longestPauseMs = 0;
    int updates = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto client = w.reader();
        if (!client) {
            state.SkipWithError("the reading device was not set up");
            return;
        }
        auto &backup = AccountSecrets::of(*client).keyBackup();
        int readable = 0;
        QObject::connect(client.get(), &MatrixClient::eventsDecrypted, client.get(),
                         [&readable](const QString &, const QList<MatrixEvent> &events) { readable += int(events.size()); });
        QObject::connect(&backup, &KeyBackup::restoreChanged, client.get(), [&updates] { ++updates; });
        QElapsedTimer beat;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestPauseMs = std::max(longestPauseMs, beat.restart());
        });
        state.ResumeTiming();

        beat.start();
        ticker.start();
        backup.startRestore();
        (void)QTest::qWaitFor([&] { return readable >= kShown && !backup.lastRestore().running(); }, 120'000);
        ticker.stop();

        state.PauseTiming();
        if (readable < kShown || backup.lastRestore().imported != kSessions) {
            state.SkipWithError(QStringLiteral("restored %1 sessions, %2 messages readable")
                                    .arg(backup.lastRestore().imported)
                                    .arg(readable)
                                    .toStdString()
                                    .c_str());
            return;
        }
        client->dispose();
        client.reset();
        state.ResumeTiming();
    }
    state.counters["longest_ui_pause_ms"] = double(longestPauseMs);
    state.counters["progress_updates"] = benchmark::Counter(double(updates), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kSessions);
}
BENCHMARK(RestoreTenThousandSessionsAndOpenThousandShownMessages)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
