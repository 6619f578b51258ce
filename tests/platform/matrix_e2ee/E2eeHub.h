#pragma once

// A few devices' Encryption objects wired to an in-memory stand-in for the
// key and to-device endpoints, so protocol tests run without HTTP.

#include "MatrixStore.h"
#include "SyncResponse.h"
#include "e2ee/Encryption.h"

#include <QJsonArray>

#include <map>
#include <memory>

namespace quelt::matrix::e2ee::test {

inline QCoro::Task<QJsonObject> ready(QJsonObject value) { co_return value; }
inline QCoro::Task<> done() { co_return; }

class E2eeHub {
public:
    struct Device {
        std::unique_ptr<Encryption> encryption;
        QList<QJsonObject> inbox;
        QList<CryptoRecord> written; // what the device persisted outside syncs
    };

    Encryption &add(const QString &userId, const QString &deviceId, const QList<CryptoRecord> &records = {},
                    const QByteArray &pickleKey = "pickle-key")
    {
        Encryption::Context context;
        context.userId = userId;
        context.deviceId = deviceId;
        context.pickleKey = pickleKey;
        const QString tag = userId + '|' + deviceId;
        context.call = [this, userId, tag](QByteArray method, QByteArray path, QJsonObject body) {
            if (path.endsWith("/keys/upload")) {
                calls.append({method + ' ' + path, body});
                writtenAtUpload[tag].append(m_devices[tag].written);
                oneTimeKeysOnServer[tag] += int(body.value("one_time_keys").toObject().size());
                return ready(QJsonObject{
                    {"one_time_key_counts", QJsonObject{{"signed_curve25519", oneTimeKeysOnServer[tag]}}}});
            }
            return ready(handle(userId, method, path, body));
        };
        context.persist = [this, tag](QList<CryptoRecord> records) {
            m_devices[tag].written += records;
            return done();
        };
        context.transactionId = [this] { return QStringLiteral("txn%1").arg(++m_txn); };
        auto &device = m_devices[tag];
        device.encryption = std::make_unique<Encryption>(std::move(context), records);
        m_order << tag;
        return *device.encryption;
    }

    void remove(const QString &userId, const QString &deviceId)
    {
        m_devices.erase(userId + '|' + deviceId);
        m_order.removeAll(userId + '|' + deviceId);
    }

    Device &device(const QString &userId, const QString &deviceId) { return m_devices.at(userId + '|' + deviceId); }

    // Everything the device's next sync would carry, processed as a sync.
    SyncResponse deliver(const QString &userId, const QString &deviceId, QList<QJsonObject> extra = {})
    {
        auto &device = this->device(userId, deviceId);
        SyncResponse sync;
        sync.nextBatch = QStringLiteral("s");
        sync.toDevice = std::exchange(device.inbox, {}) + extra;
        device.encryption->processSync(sync);
        device.written += device.encryption->takePendingRecords();
        return sync;
    }

    QList<QJsonObject> takeInbox(const QString &userId, const QString &deviceId)
    {
        return std::exchange(device(userId, deviceId).inbox, {});
    }

    QList<QPair<QByteArray, QJsonObject>> calls;
    // One-time keys the server holds per "user|device": each upload adds
    // its keys and answers the new count, as a server does; a test lowers
    // it to stand for claims.
    std::map<QString, int> oneTimeKeysOnServer;
    // What each device had written when its uploads went out.
    std::map<QString, QList<QList<CryptoRecord>>> writtenAtUpload;

private:
    QJsonObject handle(const QString &sender, const QByteArray &method, const QByteArray &path, const QJsonObject &body)
    {
        calls.append({method + ' ' + path, body});
        if (path.endsWith("/keys/query")) {
            QJsonObject keys;
            const auto wanted = body.value("device_keys").toObject();
            for (auto it = wanted.begin(); it != wanted.end(); ++it) {
                QJsonObject devices;
                for (const auto &tag : std::as_const(m_order))
                    if (tag.section('|', 0, 0) == it.key())
                        devices.insert(tag.section('|', 1), m_devices.at(tag).encryption->deviceKeys());
                keys.insert(it.key(), devices);
            }
            return QJsonObject{{"device_keys", keys}};
        }
        if (path.endsWith("/keys/claim")) {
            QJsonObject out;
            const auto wanted = body.value("one_time_keys").toObject();
            for (auto user = wanted.begin(); user != wanted.end(); ++user) {
                QJsonObject devices;
                const auto ids = user.value().toObject();
                for (auto dev = ids.begin(); dev != ids.end(); ++dev) {
                    const auto found = m_devices.find(user.key() + '|' + dev.key());
                    if (found != m_devices.end())
                        devices.insert(dev.key(), found->second.encryption->generateSignedOneTimeKey());
                }
                out.insert(user.key(), devices);
            }
            return QJsonObject{{"one_time_keys", out}};
        }
        if (path.contains("/sendToDevice/")) {
            const QString type = QString::fromUtf8(path).section('/', -2, -2);
            const auto messages = body.value("messages").toObject();
            for (auto user = messages.begin(); user != messages.end(); ++user) {
                const auto devices = user.value().toObject();
                for (auto dev = devices.begin(); dev != devices.end(); ++dev) {
                    for (const auto &tag : std::as_const(m_order)) {
                        if (tag.section('|', 0, 0) != user.key())
                            continue;
                        if (dev.key() != "*" && tag.section('|', 1) != dev.key())
                            continue;
                        m_devices.at(tag).inbox.append(
                            QJsonObject{{"type", type}, {"sender", sender}, {"content", dev.value()}});
                    }
                }
            }
            return {};
        }
        return {};
    }

    std::map<QString, Device> m_devices;
    QStringList m_order;
    int m_txn = 0;
};

inline MatrixEvent roomEvent(const QString &roomId, const QString &sender, const QString &type,
                             const QJsonObject &content, const QString &eventId, qint64 ts = 1000)
{
    const QJsonObject json{{"event_id", eventId}, {"type", type},       {"sender", sender},
                           {"room_id", roomId},   {"content", content}, {"origin_server_ts", double(ts)}};
    return *MatrixEvent::fromJson(json, roomId, MatrixEvent::Shape::Room);
}

} // namespace quelt::matrix::e2ee::test
