#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::matrix::e2ee {

// The published keys of one device, as checked from /keys/query.
struct DeviceKeys {
    QString userId;
    QString deviceId;
    QString curve25519;
    QString ed25519;
    QStringList algorithms;
    QString displayName;
    QJsonObject json; // the signed object as the server returned it

    // nullopt when the object is not a device-keys object of that user and
    // device, or its self-signature does not hold.
    static std::optional<DeviceKeys> fromJson(const QJsonObject &json, const QString &userId, const QString &deviceId,
                                              QString *reason = nullptr);
};

// The devices of the users we share encrypted rooms with: which users are
// tracked, whose lists are outdated (changed since the last query), and the
// checked keys of each device. Not thread-safe; Encryption guards it.
class DeviceList {
public:
    bool isTracked(const QString &userId) const { return m_tracked.contains(userId); }
    // Starts tracking; a newly tracked user is outdated until queried.
    void track(const QStringList &userIds);
    // "device_lists.changed" of a sync: tracked users become outdated.
    void markChanged(const QStringList &userIds);
    // "device_lists.left": we share no encrypted room with them any more.
    void markLeft(const QStringList &userIds);
    QStringList outdatedUsers() const { return QStringList(m_outdated.begin(), m_outdated.end()); }

    // Applies the "device_keys" of a /keys/query answer for `queried` users.
    // Devices failing their checks are left out; a known device whose
    // Ed25519 key changed keeps its old keys (a server cannot swap them).
    // Returns the users whose device set changed.
    QStringList applyQuery(const QJsonObject &deviceKeys, const QStringList &queried);

    QList<DeviceKeys> devices(const QString &userId) const;
    const DeviceKeys *device(const QString &userId, const QString &deviceId) const;
    const DeviceKeys *deviceByCurveKey(const QString &userId, const QString &curve25519) const;
    // Adds one checked device directly (tests, benchmarks, own device).
    void addDevice(const DeviceKeys &device);

    // Persistence: one JSON record per user.
    QJsonObject userRecord(const QString &userId) const;
    void restoreUser(const QString &userId, const QJsonObject &record);

private:
    QSet<QString> m_tracked;
    QSet<QString> m_outdated;
    QHash<QString, QHash<QString, DeviceKeys>> m_devices;
};

} // namespace quelt::matrix::e2ee
