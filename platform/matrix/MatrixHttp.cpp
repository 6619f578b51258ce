/*
 * Sends one client's homeserver requests as coroutines over a transport and turns each outcome
 * into a body or a MatrixException. The public senders narrow down to sendRetrying, which waits
 * out rate limits, and that calls sendOnce, which makes one attempt under its time limits. Live
 * replies, pauses and the disposed flag sit in a Registry held by shared pointer, so a coroutine
 * resumed after the client is gone can still look at it. After a suspension the registry must be
 * checked before any member is used.
 */
#include "MatrixHttp.h"

#include "Clock.h"

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcMatrixHttp, "quelt.matrix.http", QtWarningMsg)

namespace {
class Race;
}

// Owned jointly by MatrixHttp and by the coroutine frames in progress, each of which takes its own
// shared_ptr before it first suspends. The pointers in it are borrowed: whoever inserts one takes
// it out again before its object goes away.
struct MatrixHttp::Registry {
    QSet<HttpReply *> live;
    // Rate-limit waits in progress; cancelAll ends them at once.
    QSet<Race *> pauses;
    // Kind of request (rateLimitKind) -> until when (the clock's monotonic
    // time) the server asked to hear none of that kind.
    QHash<QString, std::chrono::milliseconds> heldUntil;
    // Set by cancelAll and not set back, so a client that was cancelled refuses every later
    // attempt.
    bool disposed = false;
};

namespace {

// Resumes one waiting coroutine on whichever comes first: the reply or the
// time limit.
class Race : public QObject {
    Q_OBJECT
public:
    // Later calls do nothing, so a reply and a timer may both be connected to it. The flag is set
    // before the signal goes out, which keeps a nested call from emitting a second time.
    void fire()
    {
        if (!m_fired) {
            m_fired = true;
            emit done();
        }
    }
    bool fired() const { return m_fired; }
signals:
    void done();

private:
    bool m_fired = false;
};

// Leaves the deletion to the event loop: a coroutine can drop its reply or race while a signal of
// that same object is still being delivered, and deleting it on the spot would pull the sender
// from under its own emission.
struct DeleteLater {
    void operator()(QObject *object) const
    {
        if (object)
            object->deleteLater();
    }
};

} // namespace

// A slash inside an identifier is encoded too, so one segment stays one: "!a/b:c" becomes
// "%21a%2Fb%3Ac".
QByteArray pathSegment(const QString &segment) { return QUrl::toPercentEncoding(segment); }

void addQueryParam(QUrlQuery &query, const QString &key, const QString &value)
{
    // The value is encoded before QUrlQuery sees it, since that class leaves a "+" as it is:
    // "a+b&c" goes in as "a%2Bb%26c". The key is added unencoded, so it has to be a plain name.
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

MatrixHttp::MatrixHttp(IHttpTransport &transport, Clock &clock)
    : m_transport(transport), m_clock(clock), m_registry(std::make_shared<Registry>())
{
}

MatrixHttp::~MatrixHttp() { cancelAll(); }

void MatrixHttp::setHomeserver(const QUrl &url)
{
    QUrl copy = url;
    QString path = copy.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    copy.setPath(path);
    copy.setQuery(QString());
    copy.setFragment(QString());
    m_homeserver = copy;
    m_credentials->setHomeserver(copy);
}

QUrl MatrixHttp::urlFor(const QByteArray &path, const QUrlQuery &query) const
{
    // Joined as encoded bytes, so the escapes made by pathSegment reach the server unchanged.
    // Building it through a decoded path could turn "%2F" back into a separator or encode the
    // percent sign twice.
    QByteArray text = m_homeserver.toEncoded() + path;
    QUrl url = QUrl::fromEncoded(text, QUrl::StrictMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

bool MatrixHttp::isDisposed() const { return m_registry->disposed; }

void MatrixHttp::cancelAll()
{
    // The flag goes up before anything is woken, because a coroutine resumed by the calls below
    // decides by it whether to report Cancelled or to go on.
    m_registry->disposed = true;
    m_credentials->setToken({});
    // A copy is walked, since abort may resume a coroutine that takes its reply out of the live
    // set. The lookup in the loop then skips replies that an earlier abort has already ended. The
    // pauses below are handled the same way.
    const auto live = m_registry->live;
    for (HttpReply *reply : live) {
        if (m_registry->live.contains(reply))
            reply->abort();
    }
    const auto pauses = m_registry->pauses;
    for (Race *pause : pauses) {
        if (m_registry->pauses.contains(pause))
            pause->fire();
    }
}

QJsonObject MatrixHttp::parseObject(const QByteArray &body)
{
    // Both failures are BadResponse: an empty body fails to parse, while "[]" parses and is then
    // refused for not being an object.
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("malformed JSON answer: %1").arg(error.errorString()));
    if (!document.isObject())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("answer is not a JSON object"));
    return document.object();
}

MatrixException MatrixHttp::errorFor(int status, const QByteArray &body, const QByteArray &retryAfter,
                                     const QDateTime &now)
{
    // Retry-After is either a number of seconds or an HTTP date.
    std::optional<qint64> headerWaitMs;
    const QByteArray header = retryAfter.trimmed();
    if (!header.isEmpty()) {
        bool isNumber = false;
        const qlonglong seconds = header.toLongLong(&isNumber);
        if (isNumber) {
            // The limit is compared in seconds before multiplying, so a huge number cannot
            // overflow: "120" gives 120000 ms, "7200" gives the 3600000 ms maximum. A negative
            // number counts as no header wait.
            if (seconds >= 0)
                headerWaitMs = seconds > MatrixException::maxServerWaitMs / 1000 ? MatrixException::maxServerWaitMs
                                                                                 : seconds * 1000;
        } else if (now.isValid()) {
            // HTTP dates name their zone "GMT", which Qt's reader wants as
            // an offset.
            QString date = QString::fromLatin1(header);
            if (date.endsWith(QLatin1String(" GMT")))
                date = date.chopped(4) + QStringLiteral(" +0000");
            const QDateTime when = QDateTime::fromString(date, Qt::RFC2822Date);
            // A date already past gives a wait of zero, not a negative one.
            if (when.isValid())
                headerWaitMs = std::max<qint64>(0, now.msecsTo(when));
        }
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(body, &error);
    // Stays empty when the body is not a JSON object (a proxy's HTML page, say); the exception
    // then carries the status and any header wait.
    QJsonObject object;
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        object = document.object();
        // An oversized error answer keeps only what callers read from it;
        // no homeserver sends a legitimate error this large.
        if (body.size() > MatrixException::maxKeptBodyBytes) {
            QJsonObject kept;
            for (const char *name : {"errcode", "error", "retry_after_ms"}) {
                const QString key = QString::fromLatin1(name);
                if (object.contains(key))
                    kept.insert(key, object.value(key));
            }
            object = kept;
        }
    }
    return MatrixException(status, std::move(object), headerWaitMs);
}

QCoro::Task<QByteArray> MatrixHttp::sendRaw(QByteArray method, QUrl url, std::optional<QJsonObject> body, Options options)
{
    QByteArray bytes;
    QByteArray contentType;
    // An absent body sends neither bytes nor content type, whereas an empty object is sent as "{}"
    // with the JSON type.
    if (body) {
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        contentType = "application/json";
    }
    co_return co_await sendBytes(std::move(method), std::move(url), std::move(bytes), std::move(contentType), options);
}

QCoro::Task<QByteArray> MatrixHttp::sendBytes(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                              Options options)
{
    co_return co_await sendRetrying(std::move(method), std::move(url), std::move(body), std::move(contentType), options,
                                    {});
}

QCoro::Task<QByteArray> MatrixHttp::sendStreamed(QByteArray method, QUrl url, StreamedBody body, QByteArray contentType,
                                                 Options options)
{
    co_return co_await sendRetrying(std::move(method), std::move(url), {}, std::move(contentType), options, {},
                                    std::move(body));
}

namespace {

// The sinks are wrapped by plain functions, not lambdas inside the
// coroutines: GCC 12 has freed a coroutine parameter twice when a lambda in
// the body copied it.
std::function<bool(QByteArrayView)> countingSink(std::function<bool(QByteArrayView)> sink,
                                                 std::shared_ptr<qint64> handed)
{
    // The count rises before the sink answers, so a refused piece is included. That does no harm,
    // as a refusal ends the download in an exception and the count is not returned. The counter is
    // shared because copies of the sink travel with each try.
    return [sink = std::move(sink), handed = std::move(handed)](QByteArrayView piece) {
        *handed += piece.size();
        return sink(piece);
    };
}

std::function<bool(QByteArrayView)> refusalNotingSink(std::function<bool(QByteArrayView)> sink,
                                                      std::shared_ptr<bool> refused)
{
    // Passes the answer through and remembers a refusal, which sendOnce reads once the transfer is
    // over.
    return [sink = std::move(sink), refused = std::move(refused)](QByteArrayView piece) {
        if (sink(piece))
            return true;
        *refused = true;
        return false;
    };
}

} // namespace

QCoro::Task<qint64> MatrixHttp::download(QUrl url, std::function<bool(QByteArrayView)> sink, Options options)
{
    // Counted here, so that a transport which keeps the body instead of
    // streaming it is handed on the same way.
    auto handed = std::make_shared<qint64>(0);
    const std::function<bool(QByteArrayView)> counting = countingSink(std::move(sink), handed);
    const QByteArray kept = co_await sendRetrying(QByteArray("GET"), std::move(url), {}, {}, options, counting);
    // Bytes in the returned body with none counted mean the transport collected the answer instead
    // of streaming it. They are then fed to the sink in pieces of 256 KiB: 600 KiB goes over as
    // 256, 256 and 88.
    if (!kept.isEmpty() && *handed == 0) {
        constexpr qsizetype piece = 256 * 1024;
        for (qsizetype at = 0; at < kept.size(); at += piece) {
            if (!counting(QByteArrayView(kept).sliced(at, std::min(piece, kept.size() - at))))
                throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the answer could not be stored"));
        }
    }
    co_return *handed;
}

namespace {

// Requests a server limits together (a homeserver counts every event a user
// sends, whichever its room; joins apart): the wait one of them was told
// holds the others too, instead of each drawing its own refusal first.
QString rateLimitKind(const QByteArray &method, const QUrl &url)
{
    // For "/_matrix/client/v3/rooms/!r:h/send/m.room.message/t1" the word "rooms" is at 3, so the
    // action is the part at 5, "send", and the kind is "room events".
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype rooms = parts.indexOf(QLatin1String("rooms"));
    if (rooms >= 0 && rooms + 2 < parts.size()) {
        const QString &what = parts.at(rooms + 2);
        if (what == QLatin1String("send") || what == QLatin1String("state") || what == QLatin1String("redact"))
            return QStringLiteral("room events");
        // The room is left out, so a wait told for reading the messages of one room ("GET
        // messages") holds that request in other rooms too.
        return QString::fromLatin1(method) + QLatin1Char(' ') + what;
    }
    if (parts.contains(QLatin1String("join")))
        return QStringLiteral("join");
    // Anything else is limited by itself, keyed by method and full path.
    return QString::fromLatin1(method) + QLatin1Char(' ') + url.path();
}

} // namespace

QCoro::Task<QByteArray> MatrixHttp::sendRetrying(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                                 Options options, std::function<bool(QByteArrayView)> sink,
                                                 StreamedBody streamed)
{
    // Taken before the first suspension; after one, `this` may no longer exist, but the registry
    // does.
    auto registry = m_registry;
    Clock &clock = m_clock;
    // Adds up every wait of this call, those taken ahead of sending as well as those after a
    // refusal; `limited` counts the refusals alone and drives the doubling.
    qint64 waited = 0;
    int limited = 0;
    const QString kind = options.waitOnRateLimit ? rateLimitKind(method, url) : QString();
    while (true) {
        std::optional<MatrixException> refusal;
        qint64 wait = 0;
        // The server already named a wait for requests of this kind: it is
        // waited out before asking, not learnt again from a refusal.
        const auto held = kind.isEmpty() ? std::chrono::milliseconds(0) : registry->heldUntil.value(kind);
        // With the clock at 10 s and the kind held until 15 s, the request sleeps 5000 ms without
        // being sent. If that wait would pass the total limit, the server is asked right away
        // instead.
        if (held > clock.monotonic() && waited + (held - clock.monotonic()).count() <= MatrixException::maxServerWaitMs) {
            wait = (held - clock.monotonic()).count();
        } else {
            try {
                // The arguments are copied, not moved, because another round of the loop may need
                // them again.
                co_return co_await sendOnce(method, url, body, contentType, options, sink, streamed);
            } catch (const MatrixException &error) {
                if (!options.waitOnRateLimit || error.kind() != MatrixException::Kind::Server ||
                    error.httpStatus() != 429)
                    throw;
                // Carried out of the handler, since a coroutine cannot co_await inside a catch
                // block and the pause comes further down.
                refusal = error;
            }
            if (registry->disposed)
                throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
            // A server that names no wait gets 1 s, 2 s, 4 s … between tries.
            wait = refusal->retryAfterMs().value_or(std::min<qint64>(
                MatrixException::maxServerWaitMs, MatrixException::minServerWaitMs << std::min(limited, 20)));
            // A wait named by the server is shared with other requests of the kind; the doubling
            // fallback concerns this call alone. The later of two deadlines wins, so a short
            // answer cannot cut a longer hold.
            if (refusal->retryAfterMs()) {
                const auto until = clock.monotonic() + std::chrono::milliseconds(wait);
                registry->heldUntil.insert(kind, std::max(until, registry->heldUntil.value(kind)));
            }
            // With no wait named, the pauses run 1 s, 2 s, 4 s and so on: eleven of them add up to
            // 2047 s, and the twelfth refusal, asking 2048 s more, is thrown to the caller.
            if (waited + wait > MatrixException::maxServerWaitMs)
                throw *refusal;
            ++limited;
        }
        waited += wait;
        qCInfo(lcMatrixHttp) << "rate limited; waiting" << wait << "ms before sending" << url.path();
        auto pause = std::unique_ptr<Race, DeleteLater>(new Race);
        auto timer = clock.createTimer();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &ClockTimer::timeout, pause.get(), &Race::fire);
        // Registered before the wait begins, so cancelAll can end it early, and removed below
        // before the object is released.
        registry->pauses.insert(pause.get());
        timer->start(std::chrono::milliseconds(wait));
        co_await qCoro(pause.get(), &Race::done);
        timer->stop();
        registry->pauses.remove(pause.get());
        // The pipeline may be gone: nothing of `this` is touched before
        // this check.
        if (registry->disposed)
            throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    }
}

QCoro::Task<QByteArray> MatrixHttp::sendOnce(QByteArray method, QUrl url, QByteArray body, QByteArray contentType,
                                             Options options, std::function<bool(QByteArrayView)> sink,
                                             StreamedBody streamed)
{
    // Keep what the rest of the coroutine needs in the frame: the client may
    // be gone when the answer arrives.
    auto registry = m_registry;
    if (registry->disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    // Also catches an address that urlFor could not parse, before the transport sees it.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no valid homeserver address"));

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.maxResponseBytes = options.maxResponseBytes;
    // A token given in the options takes the place of the client's own. It is read before any
    // suspension, while the members are still there.
    const QString &token = options.accessToken.isEmpty() ? m_accessToken : options.accessToken;
    if (options.authenticated && !token.isEmpty())
        request.headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token.toUtf8()));
    if (!contentType.isEmpty())
        request.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    request.body = std::move(body);
    if (streamed.open) {
        request.bodyDevice = streamed.open();
        if (!request.bodyDevice)
            throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("the file to send cannot be read"));
        request.bodyDeviceSize = streamed.size;
    }
    // The transport reports a refusing sink only as a failed transfer; this
    // tells it apart from the network's failures.
    auto refused = std::make_shared<bool>(false);
    if (sink)
        request.bodySink = refusalNotingSink(std::move(sink), refused);
    const QString where = QString::fromLatin1(method) + QLatin1Char(' ') + url.path();
    qCDebug(lcMatrixHttp) << "request" << where;

    // Rewrapped to change the deleter, so the reply is always released through the event loop.
    std::unique_ptr<HttpReply, DeleteLater> reply(m_transport.send(request).release());
    registry->live.insert(reply.get());
    bool timedOut = false;
    // A reply may be finished on return; its signal is then already past, and waiting for it would
    // last until the time limit.
    if (!reply->isFinished()) {
        auto race = std::unique_ptr<Race, DeleteLater>(new Race);
        auto timer = m_clock.createTimer();
        timer->setSingleShot(true);
        QObject::connect(reply.get(), &HttpReply::finished, race.get(), &Race::fire);
        // The flag lives in this coroutine's frame. The race is the connection's context, so the
        // link ends with it, and a timer firing after the reply has won does not count as a
        // time-out.
        QObject::connect(timer.get(), &ClockTimer::timeout, race.get(), [&timedOut, r = race.get()] {
            if (!r->fired())
                timedOut = true;
            r->fire();
        });
        timer->start(options.timeout);
        // Restarted by every piece of the answer: a server that sends a byte
        // now and then meets the deadline above, one that goes silent this.
        std::unique_ptr<ClockTimer> idle;
        if (options.idleTimeout.count() > 0) {
            idle = m_clock.createTimer();
            idle->setSingleShot(true);
            ClockTimer *idleTimer = idle.get();
            const auto idleFor = options.idleTimeout;
            QObject::connect(reply.get(), &HttpReply::progressed, idleTimer,
                             [idleTimer, idleFor] { idleTimer->start(idleFor); });
            QObject::connect(idleTimer, &ClockTimer::timeout, race.get(), [&timedOut, r = race.get()] {
                if (!r->fired())
                    timedOut = true;
                r->fire();
            });
            // Started at once, so a server that never sends a first byte meets this limit too.
            idle->start(idleFor);
        }
        co_await qCoro(race.get(), &Race::done);
        timer->stop();
        if (idle)
            idle->stop();
        // Done while the reply is still registered; the flag set above keeps the outcome a
        // time-out, whatever error the abort leaves behind.
        if (timedOut)
            reply->abort();
    }
    registry->live.remove(reply.get());

    // Comes before every other outcome and before `m_clock` is used again. The specific causes
    // follow, and the transport's general error is looked at after them, because an abort or a
    // refusing sink can show up there as well.
    if (registry->disposed)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the client was disposed"));
    if (timedOut) {
        qCInfo(lcMatrixHttp) << "time-out" << where;
        throw MatrixException(MatrixException::Kind::Timeout,
                              QStringLiteral("no answer within %1 ms").arg(options.timeout.count()));
    }
    if (reply->tooLarge())
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("answer larger than allowed"));
    if (*refused)
        throw MatrixException(MatrixException::Kind::BadResponse, QStringLiteral("the answer could not be stored"));
    if (!reply->transportError().isEmpty()) {
        qCInfo(lcMatrixHttp) << "network failure" << where << reply->transportError();
        throw MatrixException(MatrixException::Kind::Network, reply->transportError());
    }
    const int status = reply->status();
    // Redirects that reach this point count as failures too.
    if (status < 200 || status >= 300) {
        auto error = errorFor(status, reply->body(), reply->header("Retry-After"), m_clock.now());
        qCInfo(lcMatrixHttp) << "failed" << where << status << error.errcode();
        throw error;
    }
    co_return reply->body();
}

QCoro::Task<QJsonObject> MatrixHttp::sendJson(QByteArray method, QUrl url, std::optional<QJsonObject> body, Options options)
{
    const QByteArray raw = co_await sendRaw(std::move(method), std::move(url), std::move(body), options);
    co_return parseObject(raw);
}

QCoro::Task<QJsonObject> MatrixHttp::call(QByteArray method, QByteArray path, std::optional<QJsonObject> body,
                                          QUrlQuery query, Options options)
{
    if (m_homeserver.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no homeserver set"));
    // Built before the first suspension, so a later setHomeserver does not redirect a request
    // already begun.
    const QUrl url = urlFor(path, query);
    co_return co_await sendJson(std::move(method), url, std::move(body), options);
}

QCoro::Task<QByteArray> MatrixHttp::callRaw(QByteArray method, QByteArray path, std::optional<QJsonObject> body,
                                            QUrlQuery query, Options options)
{
    if (m_homeserver.isEmpty())
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no homeserver set"));
    const QUrl url = urlFor(path, query);
    co_return co_await sendRaw(std::move(method), url, std::move(body), options);
}

} // namespace quelt::matrix

#include "MatrixHttp.moc"
