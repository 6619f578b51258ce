/*
 * Holds one event stream to the bridge for the stored remote sessions and turns each event into a
 * decrypted request, a call to the request service and a boxed answer posted back. open() builds
 * the stream's address from the store and attach() feeds its bytes to a transformer, whose
 * messages go through handleMessage() and handleRequest() to send() and post(). A stream that ends
 * and an open that fails both lead to retryOpen(), which runs attempt() under back-off. m_opening
 * and m_retrying allow one open and one retry loop at a time. Coroutines can outlive the object,
 * so a QPointer is checked before members are used after a suspension.
 */
#include "TonConnectHttpBridge.h"

#include "TonConnectService.h"
#include "storage/TonConnectStorageService.h"

#include <WalletHttpClients.h>

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcTonConnectBridge, "quelt.wallet.tonconnect.bridge")

namespace quelt::kestrom::tonconnect {

namespace {

// Injected connections are left out, since they have no client id or session key to talk to the
// bridge with. The stored order is kept.
QList<TonAppConnectionRemote> remoteConnections(const TonConnectStorageService::Connections &connections)
{
    QList<TonAppConnectionRemote> out;
    for (const TonAppConnection &connection : connections)
        if (const auto *remote = std::get_if<TonAppConnectionRemote>(&connection))
            out.append(*remote);
    return out;
}

// None both for text that does not parse and for valid JSON of another kind: "[1]" and an empty
// text give none, while "{}" gives an empty object.
std::optional<QJsonObject> jsonObject(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString compact(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// The answer to a request whose id reads but whose content does not.
QJsonObject badRequestAnswer(const QString &id)
{
    // The id is echoed so that the dApp can match this error to the request it is waiting on.
    return SendTransactionResponseError{id, TonConnectError{TonConnectErrorCode::badRequest,
                                                            QStringLiteral("Bad request")}}
        .toJson();
}

} // namespace

bool TonConnectHttpBridge::isAllowedEndpoint(const QString &endpoint)
{
    const QUrl url(endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    return url.scheme() == QLatin1String("http")
           && (host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("localhost"));
}

// m_backoff takes the clock from m_deps, not from the moved-from parameter, so m_deps must stay
// declared before it.
TonConnectHttpBridge::TonConnectHttpBridge(Dependencies deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_backoff(m_deps.clock)
{
    // Decided once here; open() and post() look at the flag and do nothing when it is false.
    m_endpointAllowed = isAllowedEndpoint(m_deps.settings.endpoint);
    if (!m_endpointAllowed)
        qCCritical(lcTonConnectBridge) << "The bridge address is neither https nor a loopback host: no stream opens";
    m_deps.lifecycle.stateStream().subscribe(this, [this](const auto &state) { onLifecycle(state); });
}

// Defined here and not in the header, where the stream type is only forward declared and
// unique_ptr could not delete it.
TonConnectHttpBridge::~TonConnectHttpBridge() = default;

bool TonConnectHttpBridge::isResumed() const
{
    const auto &state = m_deps.lifecycle.stateStream().value();
    return !state || *state == AppLifecycleState::resumed;
}

// Other states, and an empty one, change nothing: a stream closed on inactive stays closed until
// resumed arrives. The returned task is not awaited, which works because openSseConnection()
// handles its own failures.
void TonConnectHttpBridge::onLifecycle(const std::optional<AppLifecycleState> &state)
{
    if (state == AppLifecycleState::resumed)
        openSseConnection();
    else if (state == AppLifecycleState::inactive)
        closeSseConnection();
}

// Turns an exception from open() into a log line, a signal and the retry loop. When open()
// declines to open (already opening, not resumed, no sessions) it returns normally, so no retry
// starts.
QCoro::Task<void> TonConnectHttpBridge::openSseConnection()
{
    QPointer<TonConnectHttpBridge> self(this);
    try {
        co_await open();
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qCCritical(lcTonConnectBridge) << "Failed to open SSE connection:" << error.what();
        emit self->openFailed();
        self->retryOpen();
    }
}

void TonConnectHttpBridge::closeSseConnection()
{
    if (!m_stream)
        return;
    qCInfo(lcTonConnectBridge) << "SSE connection closed";
    m_stream->cancel();
    // With m_stream empty, isOpen() is false and an ended signal arriving now is ignored by
    // onStreamEnded(), so a deliberate close starts no retry. The stream is moved before its
    // transformer so that the previously retired stream is destroyed before the transformer its
    // chunk handler points to.
    m_retired = std::move(m_stream);
    m_retiredTransformer = std::move(m_transformer);
    emit closed();
}

QCoro::Task<void> TonConnectHttpBridge::open()
{
    // A call made while another open is suspended returns at once and without error; the running
    // one goes on to its own result.
    if (m_opening)
        co_return;
    m_opening = true;
    QPointer<TonConnectHttpBridge> self(this);
    try {
        // The old stream goes first even if no new one follows, so a reopen after the last remote
        // session was removed leaves the bridge closed.
        closeSseConnection();
        if (!isResumed() || !m_endpointAllowed) {
            m_opening = false;
            co_return;
        }
        const auto connections = remoteConnections(co_await m_deps.store.readConnections());
        if (!self)
            co_return;
        if (connections.isEmpty()) {
            m_opening = false;
            co_return;
        }
        QStringList ids;
        // Connections may share a session, and each session id is to be listed once. Sessions a, b
        // and a give "/events?client_id=a,b".
        for (const TonAppConnectionRemote &connection : connections)
            if (!ids.contains(connection.sessionCrypto.sessionId()))
                ids.append(connection.sessionCrypto.sessionId());
        QString address = m_deps.settings.endpoint + QStringLiteral("/events?client_id=") + ids.join(QLatin1Char(','));
        // Asks the bridge to carry on after the last event kept. The id is text received from
        // outside, so it is percent-encoded: a "&" in it would otherwise begin a new parameter.
        if (const auto last = m_deps.store.readLastEventId())
            address += QStringLiteral("&last_event_id=") + QString::fromLatin1(QUrl::toPercentEncoding(*last));
        std::unique_ptr<WalletHttpStream> stream =
            m_deps.http.stream(QUrl(address, QUrl::StrictMode), {{"Connection", "Keep-Alive"},
                                                                 {"Accept", "text/event-stream"},
                                                                 {"Cache-Control", "no-cache"}});
        // The error is held back until it is settled who keeps the stream. Letting it leave the
        // block at once would destroy the stream while its own signal is still running.
        std::exception_ptr failure;
        try {
            co_await stream->waitUntilOpen();
        } catch (...) {
            failure = std::current_exception();
        }
        // With the bridge gone no member can hold the stream, so its deletion is left to the event
        // loop, after the current signal has returned.
        if (!self) {
            stream.release()->deleteLater();
            co_return;
        }
        if (failure) {
            // Resumed inside the stream's own signal: it must outlive it.
            m_retired = std::move(stream);
            std::rethrow_exception(failure);
        }
        attach(std::move(stream));
        qCInfo(lcTonConnectBridge) << "SSE connection opened";
        // Cleared after the stream is attached and before the signal: a slot on opened() sees
        // isOpen() true and may itself ask for a reopen.
        m_opening = false;
        emit opened();
    } catch (...) {
        // Left set, this flag would make each later open return at the guard above, and no stream
        // would open again.
        if (self)
            self->m_opening = false;
        throw;
    }
}

// Connects the open stream to a fresh transformer. open() has already retired the former pair, so
// both members are empty when they are assigned here.
void TonConnectHttpBridge::attach(std::unique_ptr<WalletHttpStream> stream)
{
    auto transformer = std::make_unique<ResponseBodyToSseMessageTransformer>(
        [this](SseMessage message) { handleMessage(QPointer<TonConnectHttpBridge>(this), std::move(message)); },
        [](ResponseBodyToSseMessageTransformer::Problem problem) {
            qCCritical(lcTonConnectBridge) << "SSE connection error:"
                                           << (problem == ResponseBodyToSseMessageTransformer::Problem::invalidUtf8
                                                   ? "a line is no UTF-8"
                                                   : "a message is over the size limit, dropped");
        });
    // The chunk handler keeps this plain pointer, so the transformer must live as long as the
    // stream can emit. That is why the two are retired together.
    auto *reader = transformer.get();
    connect(stream.get(), &WalletHttpStream::chunk, this, [reader](const QByteArray &bytes) { reader->addChunk(bytes); });
    connect(stream.get(), &WalletHttpStream::ended, this, &TonConnectHttpBridge::onStreamEnded);
    m_transformer = std::move(transformer);
    m_stream = std::move(stream);
}

// Holds a QPointer instead of this, so a back-off step that runs after the bridge is destroyed
// reaches attempt() with null and touches nothing.
std::function<QCoro::Task<bool>()> TonConnectHttpBridge::attemptAction()
{
    // Built outside the coroutine that runs it: GCC 12 mishandles a lambda
    // that copies a coroutine's locals.
    return [self = QPointer<TonConnectHttpBridge>(this)] { return attempt(self); };
}

void TonConnectHttpBridge::onStreamEnded()
{
    // Empty when closeSseConnection() has already retired the stream; that end was wanted and
    // needs no reconnect.
    if (!m_stream)
        return;
    if (!m_stream->error().isEmpty())
        qCCritical(lcTonConnectBridge) << "SSE connection error:" << m_stream->error();
    // This runs inside the stream's own signal, so the stream is set aside, not deleted. An end
    // without an error takes the same path and is retried too.
    m_retired = std::move(m_stream);
    m_retiredTransformer = std::move(m_transformer);
    emit closed();
    retryOpen();
}

// One step of the back-off. True means there is nothing more to try, and an exception marks the
// step as failed.
QCoro::Task<bool> TonConnectHttpBridge::attempt(QPointer<TonConnectHttpBridge> self)
{
    if (!self)
        co_return true;
    qCDebug(lcTonConnectBridge) << "Reconnect attempt";
    // While the window is not resumed the step counts as done without opening anything;
    // onLifecycle() opens the stream when the window returns.
    if (self->isResumed()) {
        try {
            co_await self->open();
        } catch (...) {
            // Signalled for each failed step, then rethrown so that the back-off learns of the
            // failure.
            if (self)
                emit self->openFailed();
            throw;
        }
        qCDebug(lcTonConnectBridge) << "Reconnect attempt success";
    }
    co_return true;
}

QCoro::Task<void> TonConnectHttpBridge::retryOpen()
{
    // A second loop would reopen a stream the first had just opened, because open() begins by
    // closing the current one.
    if (m_retrying)
        co_return;
    m_retrying = true;
    qCDebug(lcTonConnectBridge) << "Retrying to open SSE connection";
    QPointer<TonConnectHttpBridge> self(this);
    try {
        co_await m_backoff.run<bool>(attemptAction());
    } catch (const std::exception &error) {
        if (self) {
            qCCritical(lcTonConnectBridge) << "Failed to reconnect to http bridge:" << error.what();
            // Cleared before the signal, so a slot on reconnectFailed() sees isRetrying() false
            // and can start a new round.
            self->m_retrying = false;
            emit self->reconnectFailed();
        }
        co_return;
    }
    if (self)
        self->m_retrying = false;
}

QCoro::Task<void> TonConnectHttpBridge::handleMessage(QPointer<TonConnectHttpBridge> self, SseMessage message)
{
    if (message.event == QLatin1String("heartbeat")) {
        emit self->messageHandled();
        co_return;
    }
    // Kept before the message is decoded, so one that cannot be read is not asked for again at the
    // next open. Heartbeats have returned by now and leave the stored id alone.
    if (message.id)
        self->m_deps.store.saveLastEventId(*message.id);
    // An event without data is read as an empty object; it then ends quietly at the "from" check
    // instead of being logged as broken JSON.
    const auto data = jsonObject(message.data.value_or(QStringLiteral("{}")));
    if (!data) {
        qCCritical(lcTonConnectBridge) << "Failed to decode JSON";
        emit self->messageHandled();
        co_return;
    }
    const QJsonValue from = data->value(QStringLiteral("from"));
    const QJsonValue boxed = data->value(QStringLiteral("message"));
    if (!from.isString() || !boxed.isString()) {
        emit self->messageHandled();
        co_return;
    }
    try {
        // Read anew for each message, so a session added or removed since the stream opened is
        // taken into account.
        const auto connections = remoteConnections(co_await self->m_deps.store.readConnections());
        if (!self)
            co_return;
        const QString sender = from.toString();
        const auto found = std::find_if(connections.begin(), connections.end(),
                                        [&sender](const auto &connection) { return connection.clientId == sender; });
        if (found == connections.end()) {
            emit self->messageHandled();
            co_return;
        }
        const TonAppConnectionRemote connection = *found;
        QString plain = connection.sessionCrypto.decrypt(boxed.toString().toLatin1(), sender);
        const auto request = jsonObject(plain);
        // Wiped before the parse result is looked at, so text that is no JSON object is wiped as
        // well.
        crypto::wipe(plain);
        if (!request)
            throw TonConnectFormatError(QStringLiteral("the request is no JSON object"));
        // Awaited, so messageHandled() comes after the answer has been posted. Format errors that
        // handleRequest() throws after answering are logged just below.
        co_await handleRequest(self, connection, *request);
    } catch (const std::exception &error) {
        qCCritical(lcTonConnectBridge) << "Handle message failed:" << error.what();
    }
    if (self)
        emit self->messageHandled();
}

QCoro::Task<void> TonConnectHttpBridge::handleRequest(QPointer<TonConnectHttpBridge> self,
                                                      TonAppConnectionRemote connection, QJsonObject json)
{
    // The id is used up before the request is parsed, so a malformed request spends it too and a
    // corrected one needs a new id. A request without a string id passes here and fails in the
    // parse.
    if (const auto id = readableRequestId(json); id && !self->takeRequestId(connection, *id)) {
        qCWarning(lcTonConnectBridge) << "A request id this session already sent was dropped";
        co_return;
    }
    std::optional<RpcRequest> request;
    // Carries the error text out of the catch blocks, since co_await is not allowed inside a
    // handler and the refusal has to be sent first.
    QString failure;
    try {
        request = rpcRequestFromJson(json);
    } catch (const TonConnectFormatError &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!request) {
        // A request that names itself is told it was not understood
        // instead of being left to wait.
        if (const auto id = readableRequestId(json))
            co_await self->send(badRequestAnswer(*id), connection);
        throw TonConnectFormatError(failure);
    }
    qCDebug(lcTonConnectBridge).noquote() << "Received message:" << compact(toJson(*request));
    // Handled before the parameters are looked at, because a disconnect request may come without
    // any.
    if (std::holds_alternative<DisconnectRpcRequest>(*request)) {
        co_await self->disconnect(connection);
        co_return;
    }
    const QString id = requestId(*request);
    const QStringList params = std::visit([](const auto &r) { return r.params; }, *request);
    if (params.isEmpty())
        co_return;
    // Each parameter is itself JSON text inside a string, so it is parsed a second time.
    // Parameters after the first are not read.
    const auto payload = jsonObject(params.first());
    if (std::holds_alternative<SendTransactionRpcRequest>(*request)) {
        std::optional<TransactionPayload> transaction;
        try {
            if (payload)
                transaction = TransactionPayload::fromJson(*payload);
        } catch (const TonConnectFormatError &error) {
            failure = QString::fromUtf8(error.what());
        }
        // Two causes meet here: the parameter was no JSON object, which leaves failure empty, or
        // one of its fields was bad, which fills it.
        if (!transaction) {
            co_await self->send(badRequestAnswer(id), connection);
            throw TonConnectFormatError(failure.isEmpty() ? QStringLiteral("the transaction is no JSON object")
                                                          : failure);
        }
        const SendTransactionResponse answer =
            co_await self->m_deps.service.sendTransaction(connection, *transaction, id);
        if (self)
            co_await self->send(toJson(answer), connection);
        co_return;
    }
    // What remains is a sign-data request, as the other two kinds have returned above.
    std::optional<SignDataPayload> signData;
    try {
        if (payload)
            signData = SignDataPayload::fromJson(*payload);
    } catch (const TonConnectFormatError &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!signData) {
        co_await self->send(badRequestAnswer(id), connection);
        throw TonConnectFormatError(failure.isEmpty() ? QStringLiteral("the sign-data request is no JSON object")
                                                      : failure);
    }
    const SignDataResponse answer = co_await self->m_deps.service.signData(connection, *signData, id);
    if (self)
        co_await self->send(toJson(answer), connection);
}

bool TonConnectHttpBridge::takeRequestId(const TonAppConnectionRemote &connection, const QString &id)
{
    // "007" and "7" are one number to a dApp counting its requests.
    QString canonical = id;
    const bool digits = !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit(); });
    if (digits) {
        qsizetype zeros = 0;
        // Stops before the last character so that zero keeps a digit: "007" becomes "7" and "000"
        // becomes "0". An id with any other character, such as "0x7", is compared as it stands.
        while (zeros + 1 < canonical.size() && canonical.at(zeros) == QLatin1Char('0'))
            ++zeros;
        canonical.remove(0, zeros);
    }
    // The first request of a session creates its empty set here. With the session id in the key, a
    // dApp that connects again under a new session can count from the start.
    QSet<QString> &seen = m_seenRequests[connection.clientId + QLatin1Char('/') + connection.sessionCrypto.sessionId()];
    if (seen.contains(canonical))
        return false;
    seen.insert(canonical);
    return true;
}

// Takes the connection by value: the event is boxed with its session key after the service has
// been asked to end the connection.
QCoro::Task<void> TonConnectHttpBridge::disconnect(TonAppConnectionRemote connection)
{
    QPointer<TonConnectHttpBridge> self(this);
    co_await m_deps.service.disconnect(connection);
    if (!self)
        co_return;
    const DisconnectEvent event{m_deps.store.getEventId()};
    co_await send(event.toJson(), connection);
}

QCoro::Task<void> TonConnectHttpBridge::send(QJsonObject answer, TonAppConnectionRemote connection)
{
    co_await post(std::move(answer), connection.sessionCrypto, connection.clientId);
}

// Boxes the answer and posts it to an address such as "/message?client_id=S&to=C&ttl=300", where S
// is the wallet's session id and C the dApp's client id. Encryption is inside the try as well, so
// its failure is logged and does not reach the caller.
QCoro::Task<void> TonConnectHttpBridge::post(QJsonObject answer, SessionCrypto session, QString clientId)
{
    if (!m_endpointAllowed)
        co_return;
    try {
        matrix::HttpRequest request;
        request.method = "POST";
        request.url = QUrl(m_deps.settings.endpoint + QStringLiteral("/message?client_id=")
                               + session.sessionId() + QStringLiteral("&to=")
                               + QString::fromLatin1(QUrl::toPercentEncoding(clientId))
                               + QStringLiteral("&ttl=") + QString::number(kAnswerTtlSeconds),
                           QUrl::StrictMode);
        request.body = session.encrypt(compact(answer), clientId).toLatin1();
        co_await m_deps.http.send(std::move(request));
    } catch (const std::exception &error) {
        qCCritical(lcTonConnectBridge) << "Send message failed:" << error.what();
    }
}

} // namespace quelt::kestrom::tonconnect
