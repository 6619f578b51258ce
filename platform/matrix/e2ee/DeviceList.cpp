#include "DeviceList.h"

#include "CanonicalJson.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace quelt::matrix::e2ee {

Q_LOGGING_CATEGORY(lcDeviceList, "quelt.matrix.e2ee.devices", QtWarningMsg)

std::optional<DeviceKeys> DeviceKeys::fromJson(const QJsonObject &json, const QString &userId, const QString &deviceId,
                                               QString *reason)
{
    const auto refuse = [reason](const char *why) -> std::optional<DeviceKeys> {
        if (reason)
            *reason = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (json.value(QLatin1String("user_id")).toString() != userId)
        return refuse("user id does not match");
    if (json.value(QLatin1String("device_id")).toString() != deviceId)
        return refuse("device id does not match");
    const QJsonObject keys = json.value(QLatin1String("keys")).toObject();
    DeviceKeys device;
    device.userId = userId;
    device.deviceId = deviceId;
    device.curve25519 = keys.value(QStringLiteral("curve25519:") + deviceId).toString();
    device.ed25519 = keys.value(QStringLiteral("ed25519:") + deviceId).toString();
    if (device.curve25519.isEmpty() || device.ed25519.isEmpty())
        return refuse("keys missing");
    if (!verifySignedJson(json, userId, QStringLiteral("ed25519:") + deviceId, device.ed25519))
        return refuse("self-signature does not hold");
    for (const auto &algorithm : json.value(QLatin1String("algorithms")).toArray())
        device.algorithms << algorithm.toString();
    device.displayName =
        json.value(QLatin1String("unsigned")).toObject().value(QLatin1String("device_display_name")).toString();
    device.json = json;
    return device;
}

void DeviceList::track(const QStringList &userIds)
{
    for (const auto &user : userIds) {
        if (!m_tracked.contains(user)) {
            m_tracked.insert(user);
            m_outdated.insert(user);
        }
    }
}

void DeviceList::markChanged(const QStringList &userIds)
{
    for (const auto &user : userIds)
        if (m_tracked.contains(user))
            m_outdated.insert(user);
}

void DeviceList::markLeft(const QStringList &userIds)
{
    for (const auto &user : userIds) {
        m_tracked.remove(user);
        m_outdated.remove(user);
    }
}

QStringList DeviceList::applyQuery(const QJsonObject &deviceKeys, const QStringList &queried)
{
    QStringList changed;
    for (const auto &user : queried) {
        if (!deviceKeys.contains(user))
            continue; // the server could not answer for this user: stays outdated
        const QJsonObject devices = deviceKeys.value(user).toObject();
        QHash<QString, DeviceKeys> next;
        const auto previous = m_devices.value(user);
        for (auto it = devices.begin(); it != devices.end(); ++it) {
            QString reason;
            auto device = DeviceKeys::fromJson(it.value().toObject(), user, it.key(), &reason);
            if (!device) {
                qCWarning(lcDeviceList) << "device keys refused:" << user << it.key() << reason;
                continue;
            }
            if (const auto old = previous.constFind(it.key());
                old != previous.cend() && old->ed25519 != device->ed25519) {
                qCWarning(lcDeviceList) << "device changed its signing key; keeping the known one:" << user << it.key();
                next.insert(it.key(), *old);
                continue;
            }
            next.insert(it.key(), *device);
        }
        if (QSet<QString>(previous.keyBegin(), previous.keyEnd()) != QSet<QString>(next.keyBegin(), next.keyEnd()))
            changed << user;
        m_devices.insert(user, next);
        m_tracked.insert(user);
        m_outdated.remove(user);
    }
    return changed;
}

QList<DeviceKeys> DeviceList::devices(const QString &userId) const { return m_devices.value(userId).values(); }

const DeviceKeys *DeviceList::device(const QString &userId, const QString &deviceId) const
{
    const auto user = m_devices.constFind(userId);
    if (user == m_devices.cend())
        return nullptr;
    const auto it = user->constFind(deviceId);
    return it == user->cend() ? nullptr : &*it;
}

const DeviceKeys *DeviceList::deviceByCurveKey(const QString &userId, const QString &curve25519) const
{
    const auto user = m_devices.constFind(userId);
    if (user == m_devices.cend())
        return nullptr;
    for (const auto &device : *user)
        if (device.curve25519 == curve25519)
            return &device;
    return nullptr;
}

void DeviceList::addDevice(const DeviceKeys &device) { m_devices[device.userId].insert(device.deviceId, device); }

QJsonObject DeviceList::userRecord(const QString &userId) const
{
    QJsonObject devices;
    for (const auto &device : m_devices.value(userId))
        devices.insert(device.deviceId, device.json);
    return QJsonObject{{QStringLiteral("tracked"), m_tracked.contains(userId)},
                       {QStringLiteral("outdated"), m_outdated.contains(userId)},
                       {QStringLiteral("devices"), devices}};
}

void DeviceList::restoreUser(const QString &userId, const QJsonObject &record)
{
    if (record.value(QLatin1String("tracked")).toBool())
        m_tracked.insert(userId);
    if (record.value(QLatin1String("outdated")).toBool())
        m_outdated.insert(userId);
    const QJsonObject devices = record.value(QLatin1String("devices")).toObject();
    QHash<QString, DeviceKeys> restored;
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (auto device = DeviceKeys::fromJson(it.value().toObject(), userId, it.key()))
            restored.insert(it.key(), *device);
    m_devices.insert(userId, restored);
}

} // namespace quelt::matrix::e2ee
