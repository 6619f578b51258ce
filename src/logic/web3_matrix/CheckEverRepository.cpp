#include "CheckEverRepository.h"

#include "Clock.h"
#include "EverHttp.h"
#include "ISecureStorage.h"

#include <QCoroSignal>
#include <QHash>
#include <QLoggingCategory>

#include <optional>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcCheckEver, "quelt.web3.check", QtWarningMsg)

// Lets one caller wait for a lookup or for its own time limit, whichever
// ends first, while the lookup itself runs on.
class LookupRace : public QObject {
    Q_OBJECT
public:
    void settle(bool value, std::exception_ptr error = nullptr)
    {
        if (m_settled)
            return;
        m_settled = true;
        m_value = value;
        m_error = error;
        emit settled();
    }
    bool isSettled() const { return m_settled; }
    bool value() const { return m_value; }
    std::exception_ptr error() const { return m_error; }

signals:
    void settled();

private:
    bool m_settled = false;
    bool m_value = false;
    std::exception_ptr m_error;
};

} // namespace

// Everything a probe needs after its caller has gone: probes hold it alive.
struct CheckEverRepository::Core {
    std::shared_ptr<ISecureStorage> storage;
    matrix::IHttpTransport &transport;
    Clock &clock;
    Options options;
    QHash<QString, bool> memory;
    // The probe on its way per server: callers that come meanwhile share it
    // instead of asking the same server again.
    QHash<QString, std::shared_ptr<LookupRace>> probing;

    // A store that cannot be read counts as holding nothing: the probe then
    // decides, instead of the failure keeping the wallet off.
    static QCoro::Task<std::optional<bool>> readStored(std::shared_ptr<Core> self, QString key)
    {
        try {
            const auto value = co_await self->storage->read(storageKeyPrefix + key);
            if (!value)
                co_return std::nullopt;
            co_return value->toLower() == QStringLiteral("true");
        } catch (const std::exception &error) {
            qCWarning(lcCheckEver) << "Stored answer unreadable, taken as nothing stored:" << error.what();
        }
        co_return std::nullopt;
    }

    static QCoro::Task<bool> updateCache(std::shared_ptr<Core> self, QString key, std::optional<bool> answer)
    {
        if (answer) {
            // The answer holds for this process even when it cannot be kept
            // for the next run.
            self->memory.insert(key, *answer);
            try {
                const QString storageKey = storageKeyPrefix + key;
                const QString stored = *answer ? QStringLiteral("true") : QStringLiteral("false");
                co_await self->storage->write(storageKey, stored);
            } catch (const std::exception &error) {
                qCWarning(lcCheckEver) << "Answer not stored:" << error.what();
            }
            co_return *answer;
        }
        if (const auto it = self->memory.constFind(key); it != self->memory.constEnd())
            co_return *it;
        const auto stored = co_await readStored(self, key);
        if (!stored)
            co_return false;
        self->memory.insert(key, *stored);
        co_return *stored;
    }

    static QCoro::Task<bool> probe(std::shared_ptr<Core> self, QString key, QUrl url)
    {
        std::optional<bool> answer;
        try {
            matrix::HttpRequest request;
            request.url = url;
            request.maxResponseBytes = 64 * 1024;
            const auto reply = co_await EverHttp::send(self->transport, self->clock, request, self->options.probeLimit);
            if (reply.status == 200)
                answer = true;
            else if (reply.status == 404)
                answer = false;
        } catch (const std::exception &error) {
            qCDebug(lcCheckEver).noquote() << "No answer from" << key << ":" << error.what();
        }
        co_return co_await updateCache(self, key, answer);
    }

    static QCoro::Task<bool> sharedProbe(std::shared_ptr<Core> self, QString key, QUrl url)
    {
        if (const auto it = self->probing.constFind(key); it != self->probing.constEnd()) {
            const std::shared_ptr<LookupRace> running = *it;
            if (!running->isSettled())
                co_await qCoro(running.get(), &LookupRace::settled);
            if (running->error())
                std::rethrow_exception(running->error());
            co_return running->value();
        }
        const auto race = std::make_shared<LookupRace>();
        self->probing.insert(key, race);
        bool answer = false;
        std::exception_ptr failure;
        try {
            answer = co_await probe(self, key, url);
        } catch (...) {
            failure = std::current_exception();
        }
        if (self->probing.value(key) == race)
            self->probing.remove(key);
        race->settle(answer, failure);
        if (failure)
            std::rethrow_exception(failure);
        co_return answer;
    }

    static QCoro::Task<bool> cachedLookup(std::shared_ptr<Core> self, QString key, QUrl url)
    {
        if (const auto it = self->memory.constFind(key); it != self->memory.constEnd())
            co_return *it;
        const auto stored = co_await readStored(self, key);
        if (!stored)
            co_return co_await sharedProbe(self, key, url);
        self->memory.insert(key, *stored);
        // Refreshes in the background; the stored answer serves meanwhile.
        auto refresh = sharedProbe(self, key, url);
        co_return *stored;
    }
};

CheckEverRepository::CheckEverRepository(IHomeserverSession &session, std::shared_ptr<ISecureStorage> secureStorage,
                                         matrix::IHttpTransport &transport, Clock &clock)
    : CheckEverRepository(session, std::move(secureStorage), transport, clock, Options{})
{
}

CheckEverRepository::CheckEverRepository(IHomeserverSession &session, std::shared_ptr<ISecureStorage> secureStorage,
                                         matrix::IHttpTransport &transport, Clock &clock, Options options)
    : m_session(session),
      m_core(std::make_shared<Core>(Core{std::move(secureStorage), transport, clock, std::move(options), {}, {}}))
{
}

CheckEverRepository::~CheckEverRepository() = default;

QString CheckEverRepository::serverKey(const QUrl &url)
{
    const int defaultPort = url.scheme() == QStringLiteral("http") ? 80 : 443;
    const int port = url.port(defaultPort);
    return port == defaultPort ? url.host() : url.host() + QLatin1Char(':') + QString::number(port);
}

QCoro::Task<bool> CheckEverRepository::checkHomeServerEverEnabled()
{
    const auto session = m_session.activeSession();
    if (!session)
        co_return false;
    const QUrl probe = EverHttp::resolve(session->homeserver(), "_ever/enabled");
    if (probe.isEmpty())
        co_return false;
    co_return co_await limitedLookup(serverKey(session->homeserver()), probe);
}

QCoro::Task<bool> CheckEverRepository::checkServerEverEnabled(QString server)
{
    const QUrl typed(server, QUrl::TolerantMode);
    if (!typed.isValid() || typed.host().isEmpty())
        co_return false;
    // The typed scheme is not trusted: the probe always uses the configured one,
    // at the typed host and port.
    QUrl probe;
    probe.setScheme(m_core->options.typedServerScheme);
    probe.setHost(typed.host());
    if (typed.port() != -1)
        probe.setPort(typed.port());
    probe.setPath(QStringLiteral("/_ever/enabled"));
    QUrl keyed = probe;
    keyed.setScheme(typed.scheme());
    co_return co_await limitedLookup(serverKey(keyed), probe);
}

QCoro::Task<bool> CheckEverRepository::limitedLookup(QString key, QUrl probe)
{
    auto core = m_core;
    auto race = std::make_shared<LookupRace>();
    auto run = [](std::shared_ptr<Core> core, QString key, QUrl probe,
                  std::shared_ptr<LookupRace> race) -> QCoro::Task<> {
        try {
            race->settle(co_await Core::cachedLookup(core, key, probe));
        } catch (...) {
            race->settle(false, std::current_exception());
        }
    };
    auto lookup = run(core, key, probe, race);
    if (!race->isSettled()) {
        auto timer = core->clock.createTimer();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &ClockTimer::timeout, race.get(), [r = race.get()] { r->settle(false); });
        timer->start(core->options.callerLimit);
        co_await qCoro(race.get(), &LookupRace::settled);
    }
    if (race->error())
        std::rethrow_exception(race->error());
    co_return race->value();
}

} // namespace quelt

#include "CheckEverRepository.moc"
