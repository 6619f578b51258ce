// Encryption's to-device side: Olm decryption with its checks, room keys,
// forwarded keys, and key requests made and answered.

#include "Encryption.h"

#include "CanonicalJson.h"
#include "EncryptionDetail.h"
#include "OlmError.h"
#include "SyncResponse.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace quelt::matrix::e2ee {

using namespace detail;

// ---------------------------------------------------------------- to-device

void Encryption::handleToDevice(const QJsonObject &event, QList<DecryptedToDevice> *others)
{
    const QString type = event.value(QLatin1String("type")).toString();
    if (type == QLatin1String("m.room_key_request")) {
        onKeyRequest(event);
        return;
    }
    if (type == QLatin1String("m.secret.request")) {
        onSecretRequest(event);
        return;
    }
    if (type == QLatin1String("m.secret.send")) {
        qCWarning(lcE2ee) << "unencrypted secret ignored from" << event.value(QLatin1String("sender")).toString();
        return;
    }
    if (type == QLatin1String("m.room_key") || type == QLatin1String("m.forwarded_room_key")) {
        // Room keys count only when they come over Olm.
        qCWarning(lcE2ee) << "unencrypted room key ignored from" << event.value(QLatin1String("sender")).toString();
        return;
    }
    if (type != QLatin1String("m.room.encrypted"))
        return;
    QString reason;
    const auto payload = decryptOlm(event, &reason);
    if (!payload) {
        qCWarning(lcE2ee) << "encrypted to-device message refused from"
                          << event.value(QLatin1String("sender")).toString() << ":" << reason;
        return;
    }
    const QString senderKey = event.value(QLatin1String("content")).toObject().value(QLatin1String("sender_key")).toString();
    const QString innerType = payload->value(QLatin1String("type")).toString();
    if (innerType == QLatin1String("m.room_key"))
        onRoomKey(*payload, senderKey);
    else if (innerType == QLatin1String("m.forwarded_room_key"))
        onForwardedRoomKey(*payload, senderKey);
    else if (innerType == QLatin1String("m.secret.send"))
        onSecretSend(*payload, senderKey);
    else if (others && !innerType.isEmpty() && innerType != QLatin1String("m.room.encrypted"))
        others->append(DecryptedToDevice{event.value(QLatin1String("sender")).toString(), senderKey,
                                         payload->value(QLatin1String("keys")).toObject().value(QLatin1String("ed25519")).toString(),
                                         innerType, payload->value(QLatin1String("content")).toObject()});
}

std::optional<QJsonObject> Encryption::decryptOlm(const QJsonObject &event, QString *reason)
{
    const QJsonObject content = event.value(QLatin1String("content")).toObject();
    const QString sender = event.value(QLatin1String("sender")).toString();
    if (content.value(QLatin1String("algorithm")).toString() != kOlmAlgorithm) {
        *reason = s("unknown algorithm");
        return std::nullopt;
    }
    const QString senderKey = content.value(QLatin1String("sender_key")).toString();
    const QJsonObject mine =
        content.value(QLatin1String("ciphertext")).toObject().value(m_account.curve25519Key()).toObject();
    if (senderKey.isEmpty() || mine.isEmpty() || !mine.value(QLatin1String("type")).isDouble() ||
        !mine.value(QLatin1String("body")).isString()) {
        *reason = s("malformed or not for this device");
        return std::nullopt;
    }
    const OlmMessage message{mine.value(QLatin1String("type")).toInt(), mine.value(QLatin1String("body")).toString().toLatin1()};
    if (message.type != 0 && message.type != 1) {
        *reason = s("unknown message type");
        return std::nullopt;
    }

    std::optional<QByteArray> plaintext;
    auto &sessions = m_olmSessions[senderKey];
    for (auto &entry : sessions) {
        if (message.type == 0 && !entry.session->matchesInbound(senderKey, message.body))
            continue;
        try {
            plaintext = entry.session->decrypt(message);
            entry.lastUsed = nowMs();
            break;
        } catch (const OlmError &e) {
            if (message.type == 0) {
                *reason = s("pre-key message of a known session did not decrypt: ") + e.code();
                return std::nullopt;
            }
        }
    }
    if (!plaintext) {
        if (message.type != 0) {
            *reason = s("no session decrypts it");
            if (sessions.empty())
                m_olmSessions.erase(senderKey);
            return std::nullopt;
        }
        try {
            OlmSession session = OlmSession::createInbound(m_account, senderKey, message.body);
            plaintext = session.decrypt(message);
            m_account.removeOneTimeKeys(session);
            sessions.insert(sessions.begin(), OlmSessionEntry{std::make_unique<OlmSession>(std::move(session)), nowMs()});
            saveAccount();
        } catch (const OlmError &e) {
            *reason = s("new session failed: ") + e.code();
            if (sessions.empty())
                m_olmSessions.erase(senderKey);
            return std::nullopt;
        }
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const auto &a, const auto &b) { return a.lastUsed > b.lastUsed; });
    while (sessions.size() > kMaxOlmSessionsPerDevice)
        sessions.pop_back();
    saveOlmSessions(senderKey);

    const auto payload = parseObject(*plaintext);
    if (!payload) {
        *reason = s("payload is not JSON");
        return std::nullopt;
    }
    // The payload names who sent it and to whom; a message relayed to the
    // wrong device or under another sender is refused.
    if (payload->value(QLatin1String("sender")).toString() != sender) {
        *reason = s("sender does not match");
        return std::nullopt;
    }
    if (payload->value(QLatin1String("recipient")).toString() != m_ctx.userId) {
        *reason = s("recipient does not match");
        return std::nullopt;
    }
    if (payload->value(QLatin1String("recipient_keys")).toObject().value(QLatin1String("ed25519")).toString() !=
        m_account.ed25519Key()) {
        *reason = s("recipient key does not match");
        return std::nullopt;
    }
    const QString claimedEd = payload->value(QLatin1String("keys")).toObject().value(QLatin1String("ed25519")).toString();
    if (claimedEd.isEmpty()) {
        *reason = s("sender signing key missing");
        return std::nullopt;
    }
    if (const DeviceKeys *known = m_devices.deviceByCurveKey(sender, senderKey); known && known->ed25519 != claimedEd) {
        *reason = s("sender signing key does not match the known device");
        return std::nullopt;
    }
    if (!payload->value(QLatin1String("type")).isString() || !payload->value(QLatin1String("content")).isObject()) {
        *reason = s("payload without type or content");
        return std::nullopt;
    }
    QJsonObject out = *payload;
    out.insert(s("sender_key"), senderKey);
    return out;
}

bool Encryption::addInbound(InboundGroupSession session, ExportedRoomKey meta, RoomKeySource source,
                            const QString &senderUser, QList<ExportedRoomKey> *added)
{
    const QString key = inboundKey(meta.roomId, meta.senderKey, meta.sessionId);
    const auto existing = m_inbound.find(key);
    if (existing != m_inbound.end() && existing->second.session->firstKnownIndex() <= session.firstKnownIndex())
        return false;
    InboundEntry entry;
    meta.algorithm = kMegolmAlgorithm;
    ExportedRoomKey announced = meta;
    announced.source = source;
    announced.sessionKey = session.exportAt(session.firstKnownIndex());
    meta.sessionKey.clear();
    entry.meta = meta;
    entry.source = source;
    entry.senderUserId = existing != m_inbound.end() && senderUser.isEmpty() ? existing->second.senderUserId : senderUser;
    entry.session = std::make_unique<InboundGroupSession>(std::move(session));
    m_inbound[key] = std::move(entry);
    saveInbound(key);
    // A key that arrived answers any request we made for it.
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->roomId == meta.roomId && it->sessionId == meta.sessionId) {
            m_cancellations << it.key();
            markDirty(s("request"), it.key(), std::nullopt);
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    if (added)
        added->append(announced);
    return true;
}

void Encryption::onRoomKey(const QJsonObject &payload, const QString &senderKey)
{
    const QJsonObject content = payload.value(QLatin1String("content")).toObject();
    if (content.value(QLatin1String("algorithm")).toString() != kMegolmAlgorithm) {
        qCWarning(lcE2ee) << "room key of an unknown algorithm ignored";
        return;
    }
    const QString roomId = content.value(QLatin1String("room_id")).toString();
    const QString sessionId = content.value(QLatin1String("session_id")).toString();
    const QString sessionKey = content.value(QLatin1String("session_key")).toString();
    if (roomId.isEmpty() || sessionId.isEmpty() || sessionKey.isEmpty()) {
        qCWarning(lcE2ee) << "malformed room key ignored";
        return;
    }
    try {
        InboundGroupSession session = InboundGroupSession::create(sessionKey);
        if (session.sessionId() != sessionId) {
            qCWarning(lcE2ee) << "room key whose session id does not match its key ignored";
            return;
        }
        ExportedRoomKey meta;
        meta.roomId = roomId;
        meta.sessionId = sessionId;
        meta.senderKey = senderKey;
        meta.senderClaimedKeys = QJsonObject{
            {s("ed25519"), payload.value(QLatin1String("keys")).toObject().value(QLatin1String("ed25519")).toString()}};
        QList<ExportedRoomKey> added;
        addInbound(std::move(session), meta, RoomKeySource::Sync, payload.value(QLatin1String("sender")).toString(),
                   &added);
        announceKeys(added);
    } catch (const OlmError &e) {
        qCWarning(lcE2ee) << "room key refused:" << e.code();
    }
}

void Encryption::onForwardedRoomKey(const QJsonObject &payload, const QString &senderKey)
{
    const QJsonObject content = payload.value(QLatin1String("content")).toObject();
    const QString sender = payload.value(QLatin1String("sender")).toString();
    const QString roomId = content.value(QLatin1String("room_id")).toString();
    const QString sessionId = content.value(QLatin1String("session_id")).toString();
    // Another member's device could hand us any key it likes for any
    // session; only our own verified devices answer our requests.
    if (sender != m_ctx.userId) {
        qCWarning(lcE2ee) << "forwarded room key from another user ignored:" << sender;
        return;
    }
    const DeviceKeys *device = m_devices.deviceByCurveKey(sender, senderKey);
    if (!device || !isOwnDeviceTrusted(device->deviceId)) {
        qCWarning(lcE2ee) << "forwarded room key from an unverified device ignored";
        return;
    }
    const bool requested = std::any_of(m_requests.cbegin(), m_requests.cend(), [&](const OutgoingKeyRequest &request) {
        return request.roomId == roomId && request.sessionId == sessionId;
    });
    if (!requested) {
        qCWarning(lcE2ee) << "forwarded room key that we did not request ignored";
        return;
    }
    auto exported = ExportedRoomKey::fromJson(content);
    if (!exported || exported->algorithm != kMegolmAlgorithm || roomId.isEmpty()) {
        qCWarning(lcE2ee) << "malformed forwarded room key ignored";
        return;
    }
    try {
        InboundGroupSession session = InboundGroupSession::import(exported->sessionKey);
        if (session.sessionId() != sessionId) {
            qCWarning(lcE2ee) << "forwarded room key whose session id does not match ignored";
            return;
        }
        exported->roomId = roomId;
        exported->senderClaimedKeys = QJsonObject{
            {s("ed25519"), content.value(QLatin1String("sender_claimed_ed25519_key")).toString()}};
        exported->forwardingCurve25519KeyChain << senderKey;
        QList<ExportedRoomKey> added;
        addInbound(std::move(session), *exported, RoomKeySource::Forwarded, QString(), &added);
        announceKeys(added);
    } catch (const OlmError &e) {
        qCWarning(lcE2ee) << "forwarded room key refused:" << e.code();
    }
}

void Encryption::onKeyRequest(const QJsonObject &event)
{
    const QString sender = event.value(QLatin1String("sender")).toString();
    const QJsonObject content = event.value(QLatin1String("content")).toObject();
    const QString action = content.value(QLatin1String("action")).toString();
    const QString requestId = content.value(QLatin1String("request_id")).toString();
    const QString deviceId = content.value(QLatin1String("requesting_device_id")).toString();
    if (action == QLatin1String("request_cancellation")) {
        const auto cancelled = [&](const IncomingKeyRequest &request) {
            return request.userId == sender && request.deviceId == deviceId && request.requestId == requestId;
        };
        m_incomingRequests.removeIf(cancelled);
        m_deferredRequests.removeIf(cancelled);
        return;
    }
    if (action != QLatin1String("request") || sender != m_ctx.userId || deviceId == m_ctx.deviceId)
        return; // other users' devices get keys from their senders, not from us
    const QJsonObject body = content.value(QLatin1String("body")).toObject();
    IncomingKeyRequest request{requestId,
                               sender,
                               deviceId,
                               body.value(QLatin1String("room_id")).toString(),
                               body.value(QLatin1String("session_id")).toString(),
                               body.value(QLatin1String("sender_key")).toString(),
                               {}};
    if (request.roomId.isEmpty() || request.sessionId.isEmpty() || requestId.isEmpty())
        return;
    m_incomingRequests.append(request);
}

void Encryption::onSecretRequest(const QJsonObject &event)
{
    const QString sender = event.value(QLatin1String("sender")).toString();
    const QJsonObject content = event.value(QLatin1String("content")).toObject();
    const QString action = content.value(QLatin1String("action")).toString();
    const QString requestId = content.value(QLatin1String("request_id")).toString();
    const QString deviceId = content.value(QLatin1String("requesting_device_id")).toString();
    // Secrets stay within the account.
    if (sender != m_ctx.userId || deviceId == m_ctx.deviceId || requestId.isEmpty())
        return;
    if (action == QLatin1String("request_cancellation")) {
        const auto cancelled = [&](const IncomingKeyRequest &request) {
            return !request.secretName.isEmpty() && request.deviceId == deviceId && request.requestId == requestId;
        };
        m_incomingRequests.removeIf(cancelled);
        m_deferredRequests.removeIf(cancelled);
        return;
    }
    const QString name = content.value(QLatin1String("name")).toString();
    if (action != QLatin1String("request") || name.isEmpty())
        return;
    IncomingKeyRequest request;
    request.requestId = requestId;
    request.userId = sender;
    request.deviceId = deviceId;
    request.secretName = name;
    m_incomingRequests.append(request);
}

void Encryption::onSecretSend(const QJsonObject &payload, const QString &senderKey)
{
    const QJsonObject content = payload.value(QLatin1String("content")).toObject();
    const QString requestId = content.value(QLatin1String("request_id")).toString();
    const QString secret = content.value(QLatin1String("secret")).toString();
    // The Olm payload's sender was checked against the event's: only our own
    // devices, and only one this device trusts, may hand us a secret.
    const DeviceKeys *device = payload.value(QLatin1String("sender")).toString() == m_ctx.userId
                                   ? m_devices.deviceByCurveKey(m_ctx.userId, senderKey)
                                   : nullptr;
    if (!device || !isOwnDeviceTrusted(device->deviceId)) {
        qCWarning(lcE2ee) << "secret refused from a device this one does not trust";
        return;
    }
    const auto asked = m_secretAsks.constFind(requestId);
    if (asked == m_secretAsks.cend() || secret.isEmpty())
        return;
    const QString name = asked.value();
    m_secretAsks.erase(asked);
    m_secretCancellations << requestId;
    QPointer<Encryption> self(this);
    QMetaObject::invokeMethod(
        this, [self, name, secret] {
            if (self)
                emit self->secretReceived(name, secret);
        },
        Qt::QueuedConnection);
}

void Encryption::setSecretSource(SecretSource source)
{
    std::lock_guard lock(m_mutex);
    m_secretSource = std::move(source);
}

QCoro::Task<> Encryption::requestSecret(QString name)
{
    QString requestId;
    {
        std::lock_guard lock(m_mutex);
        requestId = m_ctx.transactionId ? m_ctx.transactionId() : QString::number(nowMs());
        m_secretAsks.insert(requestId, name);
    }
    const QJsonObject content{{s("name"), name},
                              {s("action"), s("request")},
                              {s("requesting_device_id"), m_ctx.deviceId},
                              {s("request_id"), requestId}};
    const QJsonObject messages{{m_ctx.userId, QJsonObject{{s("*"), content}}}};
    const QString type = s("m.secret.request");
    co_await sendToDevice(type, messages);
}

QCoro::Task<> Encryption::answerKeyRequests()
{
    auto alive = m_alive;
    QList<IncomingKeyRequest> requests;
    OwnTrustRefresh refresh;
    {
        std::lock_guard lock(m_mutex);
        requests = std::exchange(m_incomingRequests, {});
        // Requests of a device we did not trust yet are judged again once
        // our devices changed: its owner may have verified it meanwhile.
        if (m_ownDevicesChanged || !requests.isEmpty()) {
            m_ownDevicesChanged = false;
            requests = std::exchange(m_deferredRequests, {}) + requests;
        }
        refresh = m_ownTrustRefresh;
    }
    if (requests.isEmpty())
        co_return;
    // Devices we have never queried may be new: ask once before judging.
    const QStringList own{m_ctx.userId};
    co_await updateDeviceLists(own);
    if (!*alive)
        co_return;
    const auto untrusted = [this](const IncomingKeyRequest &request) { return !isOwnDeviceTrusted(request.deviceId); };
    // The trust rule judges by what it last read of our cross-signing keys;
    // a device signed since then is only seen after reading them again.
    if (refresh && std::any_of(requests.cbegin(), requests.cend(), untrusted)) {
        try {
            co_await refresh();
        } catch (const std::exception &e) {
            if (*alive)
                qCWarning(lcE2ee) << "our cross-signing keys not read again:" << e.what();
        }
        if (!*alive)
            co_return;
    }
    for (const auto &request : std::as_const(requests)) {
        QJsonObject messages;
        {
            std::lock_guard lock(m_mutex);
            if (!isOwnDeviceTrusted(request.deviceId)) {
                qCInfo(lcE2ee) << "key request from an unverified device of ours kept until it is verified:"
                               << request.deviceId;
                deferKeyRequest(request);
                continue;
            }
            if (!request.secretName.isEmpty()) {
                const std::optional<QString> secret =
                    m_secretSource ? m_secretSource(request.secretName) : std::nullopt;
                if (!secret)
                    continue;
                const DeviceKeys device = *m_devices.device(m_ctx.userId, request.deviceId);
                messages = QJsonObject{{s("device"), QJsonObject{{s("keys"), device.json}}},
                                       {s("type"), s("m.secret.send")},
                                       {s("content"), QJsonObject{{s("request_id"), request.requestId},
                                                                  {s("secret"), *secret}}}};
            }
        }
        if (messages.isEmpty() && request.secretName.isEmpty()) {
            std::lock_guard lock(m_mutex);
            const InboundEntry *entry = nullptr;
            for (const auto &[key, candidate] : m_inbound) {
                if (candidate.meta.roomId == request.roomId && candidate.meta.sessionId == request.sessionId &&
                    (request.senderKey.isEmpty() || candidate.meta.senderKey == request.senderKey)) {
                    entry = &candidate;
                    break;
                }
            }
            if (!entry)
                continue;
            const DeviceKeys device = *m_devices.device(m_ctx.userId, request.deviceId);
            const QJsonObject forwarded{
                {s("algorithm"), kMegolmAlgorithm},
                {s("room_id"), entry->meta.roomId},
                {s("sender_key"), entry->meta.senderKey},
                {s("session_id"), entry->meta.sessionId},
                {s("session_key"), entry->session->exportAt(entry->session->firstKnownIndex())},
                {s("sender_claimed_ed25519_key"), entry->meta.senderClaimedKeys.value(QLatin1String("ed25519")).toString()},
                {s("forwarding_curve25519_key_chain"), QJsonArray::fromStringList(entry->meta.forwardingCurve25519KeyChain)},
            };
            messages = QJsonObject{{s("device"), QJsonObject{{s("keys"), device.json}}}, {s("content"), forwarded}};
        }
        if (messages.isEmpty())
            continue;
        const auto device = DeviceKeys::fromJson(messages.value(s("device")).toObject().value(s("keys")).toObject(),
                                                 m_ctx.userId, request.deviceId);
        if (!device)
            continue;
        QList<DeviceKeys> targets{*device};
        co_await ensureOlmSessions(targets);
        if (!*alive)
            co_return;
        const QString innerType = messages.value(s("type")).toString(s("m.forwarded_room_key"));
        const QJsonObject body = encryptToDevices(innerType, messages.value(s("content")).toObject(), targets);
        const QString type = s("m.room.encrypted");
        if (!body.isEmpty())
            co_await sendToDevice(type, body);
        if (!*alive)
            co_return;
    }
}

void Encryption::deferKeyRequest(const IncomingKeyRequest &request)
{
    m_deferredRequests.removeIf([&](const IncomingKeyRequest &kept) {
        return kept.deviceId == request.deviceId && kept.requestId == request.requestId;
    });
    m_deferredRequests.append(request);
    // A device that asks for everything it sees must not grow this for ever.
    while (m_deferredRequests.size() > kMaxDeferredKeyRequests)
        m_deferredRequests.removeFirst();
}

qsizetype Encryption::deferredKeyRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_deferredRequests.size();
}

void Encryption::setOwnTrustRefresh(OwnTrustRefresh refresh)
{
    std::lock_guard lock(m_mutex);
    m_ownTrustRefresh = std::move(refresh);
}

void Encryption::announceKeys(const QList<ExportedRoomKey> &keys)
{
    if (keys.isEmpty())
        return;
    // Processing may run on the worker; listeners live on our thread.
    QPointer<Encryption> self(this);
    QMetaObject::invokeMethod(
        this, [self, keys] {
            if (self)
                emit self->roomKeysAdded(keys);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- key requests

QCoro::Task<> Encryption::requestRoomKey(QString roomId, QString sessionId, QString senderKey)
{
    auto alive = m_alive;
    QString requestId;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &request : std::as_const(m_requests))
            if (request.roomId == roomId && request.sessionId == sessionId)
                requestId = request.requestId;
        if (requestId.isEmpty()) {
            requestId = m_ctx.transactionId ? m_ctx.transactionId() : QString::number(nowMs());
            m_requests.insert(requestId, OutgoingKeyRequest{requestId, roomId, sessionId, senderKey});
            saveRequest(requestId);
        }
    }
    QJsonObject body{{s("algorithm"), kMegolmAlgorithm}, {s("room_id"), roomId}, {s("session_id"), sessionId}};
    if (!senderKey.isEmpty())
        body.insert(s("sender_key"), senderKey);
    const QJsonObject content{{s("action"), s("request")},
                              {s("body"), body},
                              {s("request_id"), requestId},
                              {s("requesting_device_id"), m_ctx.deviceId}};
    // Only our own devices' answers are accepted, so only they are asked.
    const QJsonObject messages{{m_ctx.userId, QJsonObject{{s("*"), content}}}};
    co_await flush();
    if (!*alive)
        co_return;
    const QString type = s("m.room_key_request");
    co_await sendToDevice(type, messages);
}

QCoro::Task<> Encryption::requestMissingKeys(QList<MatrixEvent> events)
{
    auto alive = m_alive;
    QList<OutgoingKeyRequest> wanted;
    {
        std::lock_guard lock(m_mutex);
        QSet<QString> seen;
        for (const auto &event : std::as_const(events)) {
            if (event.type != QLatin1String("m.room.encrypted"))
                continue;
            const QString sessionId = event.content.value(QLatin1String("session_id")).toString();
            const QString key = event.roomId + QLatin1Char('|') + sessionId;
            if (sessionId.isEmpty() || seen.contains(key) || findInbound(event) != m_inbound.end())
                continue;
            seen.insert(key);
            const bool pending = std::any_of(m_requests.cbegin(), m_requests.cend(), [&](const OutgoingKeyRequest &r) {
                return r.roomId == event.roomId && r.sessionId == sessionId;
            });
            if (!pending)
                wanted << OutgoingKeyRequest{{}, event.roomId, sessionId,
                                             event.content.value(QLatin1String("sender_key")).toString()};
        }
    }
    for (const auto &request : std::as_const(wanted)) {
        co_await requestRoomKey(request.roomId, request.sessionId, request.senderKey);
        if (!*alive)
            co_return;
    }
}

QList<OutgoingKeyRequest> Encryption::outgoingKeyRequests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.values();
}

} // namespace quelt::matrix::e2ee
