// MatrixClient's end-to-end encryption: setting up the Olm account of the
// session, and encrypting what is sent into encrypted rooms.

#include "MatrixClient.h"

#include "Encryption.h"
#include "MatrixClientWorker.h"
#include "OlmError.h"

#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcClientE2ee, "quelt.matrix.e2ee.client", QtWarningMsg)

using e2ee::Encryption;

QCoro::Task<> MatrixClient::setUpEncryption()
{
    if (m_encryption || !isLoggedIn() || m_deviceId.isEmpty() || !m_config.pickleKey)
        co_return;
    auto alive = m_alive;
    QByteArray pickleKey;
    try {
        const QString name = m_config.clientName;
        pickleKey = co_await m_config.pickleKey(name);
    } catch (const std::exception &e) {
        qCWarning(lcClientE2ee) << "no pickle key; end-to-end encryption stays off:" << e.what();
        co_return;
    }
    if (!*alive || m_disposed || m_encryption || pickleKey.isEmpty())
        co_return;

    QList<CryptoRecord> records;
    if (m_store) {
        auto store = m_store;
        std::function<QList<CryptoRecord>()> work = [store] { return Encryption::loadRecords(*store); };
        records = co_await onWorker<QList<CryptoRecord>>(std::move(work));
        if (!*alive || m_disposed || m_encryption)
            co_return;
    }

    Encryption::Context context;
    context.userId = m_userId;
    context.deviceId = m_deviceId;
    context.pickleKey = pickleKey;
    context.clock = &m_clock;
    context.call = [this](QByteArray method, QByteArray path, QJsonObject body) {
        return m_http.call(std::move(method), std::move(path), std::move(body), {}, options());
    };
    context.persist = [this](QList<CryptoRecord> records) {
        return runOnStore([records](MatrixStore &store) { store.saveCryptoRecords(records); });
    };
    context.transactionId = [this] { return generateTransactionId(); };
    try {
        m_encryption = std::make_shared<Encryption>(std::move(context), records);
    } catch (const e2ee::OlmError &e) {
        // A stored account that does not open cannot be replaced: the server
        // holds its keys for this device.
        qCWarning(lcClientE2ee) << "the stored Olm account does not open; end-to-end encryption stays off:" << e.code();
        co_return;
    }
    auto encryption = m_encryption;
    connect(encryption.get(), &Encryption::roomKeysAdded, this,
            [this](const QList<e2ee::ExportedRoomKey> &keys) { decryptWithNewKeys(keys); });
    const auto fresh = encryption->takePendingRecords();
    std::function<void(MatrixStore &)> save = [fresh](MatrixStore &store) { store.saveCryptoRecords(fresh); };
    co_await runOnStore(std::move(save));
    if (!*alive || m_disposed)
        co_return;
    // Keys go up with the first sync's follow-up, so signing in never waits
    // for them.
    emit encryptionChanged();
}

QCoro::Task<QJsonObject> MatrixClient::encryptForRoom(QString roomId, QString type, QJsonObject content)
{
    auto encryption = m_encryption;
    if (!encryption)
        throw MatrixException(MatrixException::Kind::Unsupported,
                              QStringLiteral("end-to-end encryption is not set up; nothing is sent in clear into an "
                                             "encrypted room"));
    const Room *target = room(roomId);
    e2ee::OutgoingRoom outgoing;
    outgoing.roomId = roomId;
    if (target) {
        if (const MatrixEvent *state = target->stateEvent(QStringLiteral("m.room.encryption"))) {
            if (const auto *settings = state->as<EncryptionContent>()) {
                outgoing.settings.algorithm = settings->algorithm;
                if (settings->rotationPeriodMs > 0)
                    outgoing.settings.rotationPeriodMs = settings->rotationPeriodMs;
                if (settings->rotationPeriodMsgs > 0)
                    outgoing.settings.rotationPeriodMsgs = settings->rotationPeriodMsgs;
            }
        }
        QString visibility = QStringLiteral("shared");
        if (const MatrixEvent *state = target->stateEvent(QStringLiteral("m.room.history_visibility")))
            visibility = state->content.value(QLatin1String("history_visibility")).toString(visibility);
        for (const auto &member : target->members(QStringLiteral("join")))
            outgoing.recipients << member.userId;
        // Invited members may read what is said before they join unless the
        // room shows history only from joining.
        if (visibility != QLatin1String("joined"))
            for (const auto &member : target->members(QStringLiteral("invite")))
                outgoing.recipients << member.userId;
    }
    co_return co_await encryption->encryptRoomEvent(std::move(outgoing), std::move(type), std::move(content));
}

QCoro::Task<QList<MatrixEvent>> MatrixClient::decryptFetched(QList<MatrixEvent> events)
{
    auto encryption = m_encryption;
    const bool any = std::any_of(events.cbegin(), events.cend(), [](const MatrixEvent &event) {
        return event.type == QLatin1String("m.room.encrypted");
    });
    if (!encryption || !any)
        co_return events;
    std::function<QList<MatrixEvent>()> work = [encryption, events]() mutable {
        encryption->decryptEventsInPlace(events);
        return events;
    };
    QList<MatrixEvent> decrypted = co_await onWorker<QList<MatrixEvent>>(std::move(work));
    // Seen message indexes are kept, so a replay later is still caught.
    auto records = encryption->takePendingRecords();
    if (!records.isEmpty()) {
        std::function<void(MatrixStore &)> save = [records](MatrixStore &store) { store.saveCryptoRecords(records); };
        co_await runOnStore(std::move(save));
    }
    co_return decrypted;
}

void MatrixClient::decryptWithNewKeys(const QList<e2ee::ExportedRoomKey> &keys)
{
    auto encryption = m_encryption;
    if (!encryption)
        return;
    QHash<QString, QSet<QString>> sessionsByRoom;
    for (const auto &key : keys)
        sessionsByRoom[key.roomId].insert(key.sessionId);
    for (auto it = sessionsByRoom.cbegin(); it != sessionsByRoom.cend(); ++it) {
        Room *target = room(it.key());
        if (!target)
            continue;
        QList<MatrixEvent> window = target->timeline();
        QList<qsizetype> positions;
        QList<MatrixEvent> waiting;
        for (qsizetype i = 0; i < window.size(); ++i) {
            const MatrixEvent &event = window[i];
            if (event.type == QLatin1String("m.room.encrypted") &&
                it.value().contains(event.content.value(QLatin1String("session_id")).toString())) {
                positions << i;
                waiting << event;
            }
        }
        if (waiting.isEmpty())
            continue;
        encryption->decryptEventsInPlace(waiting);
        QList<MatrixEvent> readable;
        for (qsizetype n = 0; n < waiting.size(); ++n) {
            if (waiting[n].type == QLatin1String("m.room.encrypted"))
                continue;
            window[positions[n]] = waiting[n];
            readable << waiting[n];
        }
        if (readable.isEmpty())
            continue;
        target->setTimeline(window, target->prevBatch());
        emit eventsDecrypted(it.key(), readable);
        storeDecrypted(it.key(), readable); // runs on; a failed write leaves the encrypted copy
    }
}

QCoro::Task<> MatrixClient::storeDecrypted(QString roomId, QList<MatrixEvent> events)
{
    auto alive = m_alive;
    auto encryption = m_encryption;
    const auto records = encryption ? encryption->takePendingRecords() : QList<CryptoRecord>{};
    try {
        std::function<void(MatrixStore &)> save = [roomId, events, records](MatrixStore &store) {
            store.saveCryptoRecords(records);
            store.replaceTimelineEvents(roomId, events);
        };
        co_await runOnStore(std::move(save));
    } catch (const std::exception &e) {
        if (*alive)
            qCWarning(lcClientE2ee) << "decrypted events not stored:" << e.what();
        if (*alive && encryption)
            encryption->restorePendingRecords(records);
    }
}

} // namespace quelt::matrix
