#include "ApiSupport.h"
#include "HomeserverApis.h"
#include "UserInteractiveAuth.h"

namespace quelt::tesths {

using namespace api;

namespace {

QString algorithmOf(const QString &keyId)
{
    return keyId.section(QLatin1Char(':'), 0, 0);
}

// The usual algorithm is always reported, so an exhausted pool reads as 0
// rather than as "no news".
QJsonObject countsOf(const Device &device)
{
    QJsonObject counts{{s("signed_curve25519"), 0}};
    for (auto it = device.oneTimeKeys.cbegin(); it != device.oneTimeKeys.cend(); ++it) {
        const QString algorithm = algorithmOf(it.key());
        counts.insert(algorithm, counts.value(algorithm).toInt() + 1);
    }
    return counts;
}

HsResponse upload(HsContext &ctx)
{
    ServerState &st = ctx.state;
    Device &device = st.devices.at(ServerState::deviceKey(ctx.userId, ctx.deviceId));
    const QJsonObject &body = ctx.request.body;
    if (body.contains(s("device_keys"))) {
        const QJsonObject keys = body.value(s("device_keys")).toObject();
        if (keys.value(s("user_id")).toString() != ctx.userId || keys.value(s("device_id")).toString() != ctx.deviceId)
            return HsResponse::badParam(s("device_keys must name this user and device"));
        if (keys != device.deviceKeys) {
            device.deviceKeys = keys;
            st.noteDeviceListChange(ctx.userId);
        }
    }
    const QJsonObject oneTime = body.value(s("one_time_keys")).toObject();
    for (auto it = oneTime.begin(); it != oneTime.end(); ++it) {
        // A key id already in use must keep its key.
        if (device.oneTimeKeys.contains(it.key()) && device.oneTimeKeys.value(it.key()) != it.value())
            return HsResponse::badParam(s("One time key %1 already exists with another value").arg(it.key()));
        device.oneTimeKeys.insert(it.key(), it.value());
    }
    const QJsonObject fallback = body.value(s("fallback_keys")).toObject();
    for (auto it = fallback.begin(); it != fallback.end(); ++it) {
        const QString algorithm = algorithmOf(it.key());
        for (auto old = device.fallbackKeys.begin(); old != device.fallbackKeys.end();) {
            old = algorithmOf(old.key()) == algorithm ? device.fallbackKeys.erase(old) : std::next(old);
        }
        device.fallbackKeys.insert(it.key(), it.value());
        device.usedFallbackAlgorithms.remove(algorithm);
    }
    if (!oneTime.isEmpty() || !fallback.isEmpty())
        st.advance();
    return HsResponse::json(QJsonObject{{s("one_time_key_counts"), countsOf(device)}});
}

HsResponse query(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QJsonObject wanted = ctx.request.body.value(s("device_keys")).toObject();
    QJsonObject result;
    for (auto user = wanted.begin(); user != wanted.end(); ++user) {
        const QJsonArray ids = user.value().toArray();
        QJsonObject devices;
        for (const Device *device : st.devicesOf(user.key())) {
            if (device->deviceKeys.isEmpty() || (!ids.isEmpty() && !ids.contains(device->deviceId)))
                continue;
            QJsonObject keys = device->deviceKeys;
            QJsonObject unsignedData = keys.value(s("unsigned")).toObject();
            if (!device->displayName.isEmpty())
                unsignedData.insert(s("device_display_name"), device->displayName);
            keys.insert(s("unsigned"), unsignedData);
            devices.insert(device->deviceId, keys);
        }
        result.insert(user.key(), devices);
    }
    QJsonObject master;
    QJsonObject selfSigning;
    QJsonObject userSigning;
    for (auto user = wanted.begin(); user != wanted.end(); ++user) {
        const Account *account = st.account(user.key());
        if (!account)
            continue;
        if (!account->masterKey.isEmpty())
            master.insert(user.key(), account->masterKey);
        if (!account->selfSigningKey.isEmpty())
            selfSigning.insert(user.key(), account->selfSigningKey);
        // The user-signing key is the user's own business.
        if (user.key() == ctx.userId && !account->userSigningKey.isEmpty())
            userSigning.insert(user.key(), account->userSigningKey);
    }
    return HsResponse::json(QJsonObject{{s("device_keys"), result},
                                        {s("failures"), QJsonObject{}},
                                        {s("master_keys"), master},
                                        {s("self_signing_keys"), selfSigning},
                                        {s("user_signing_keys"), userSigning}});
}

// The key id ("ed25519:<public key>") a cross-signing key is addressed by.
QString crossSigningKeyId(const QJsonObject &key)
{
    const QJsonObject keys = key.value(s("keys")).toObject();
    return keys.isEmpty() ? QString() : keys.begin().key().section(QLatin1Char(':'), 1);
}

HsResponse uploadCrossSigning(HsContext &ctx)
{
    ServerState &st = ctx.state;
    Account &account = *st.account(ctx.userId);
    // Replacing existing cross-signing keys needs the password; the first
    // upload does not, unless the server predates that rule.
    if (!account.masterKey.isEmpty() || !st.firstCrossSigningUploadWithoutAuth) {
        auto outcome = UserInteractiveAuth::run(ctx, s("device_signing"), {{s("m.login.password")}}, ctx.userId);
        if (outcome.pending)
            return *outcome.pending;
        UserInteractiveAuth::finish(st, outcome.session);
    }
    const QJsonObject &body = ctx.request.body;
    for (const char *name : {"master_key", "self_signing_key", "user_signing_key"}) {
        const QJsonValue key = body.value(s(name));
        if (!key.isUndefined() && (!key.isObject() || key.toObject().value(s("user_id")).toString() != ctx.userId))
            return HsResponse::badParam(s("%1 must be a key of this user").arg(s(name)));
    }
    if (body.contains(s("master_key")))
        account.masterKey = body.value(s("master_key")).toObject();
    if (account.masterKey.isEmpty())
        return HsResponse::badParam(s("A master key is needed first"));
    if (body.contains(s("self_signing_key")))
        account.selfSigningKey = body.value(s("self_signing_key")).toObject();
    if (body.contains(s("user_signing_key")))
        account.userSigningKey = body.value(s("user_signing_key")).toObject();
    st.noteDeviceListChange(ctx.userId);
    return HsResponse::empty();
}

// Adds the signatures of `signed` to `target`.
void mergeSignatures(QJsonObject &target, const QJsonObject &signedObject)
{
    QJsonObject all = target.value(s("signatures")).toObject();
    const QJsonObject incoming = signedObject.value(s("signatures")).toObject();
    for (auto signer = incoming.begin(); signer != incoming.end(); ++signer) {
        QJsonObject bySigner = all.value(signer.key()).toObject();
        const QJsonObject added = signer.value().toObject();
        for (auto sig = added.begin(); sig != added.end(); ++sig)
            bySigner.insert(sig.key(), sig.value());
        all.insert(signer.key(), bySigner);
    }
    target.insert(s("signatures"), all);
}

HsResponse uploadSignatures(HsContext &ctx)
{
    ServerState &st = ctx.state;
    QJsonObject failures;
    const QJsonObject &body = ctx.request.body;
    for (auto user = body.begin(); user != body.end(); ++user) {
        Account *account = st.account(user.key());
        const QJsonObject objects = user.value().toObject();
        for (auto object = objects.begin(); object != objects.end(); ++object) {
            QJsonObject *target = nullptr;
            const auto device = st.devices.find(ServerState::deviceKey(user.key(), object.key()));
            if (device != st.devices.end() && !device->second.deviceKeys.isEmpty())
                target = &device->second.deviceKeys;
            else if (account && crossSigningKeyId(account->masterKey) == object.key())
                target = &account->masterKey;
            if (!target) {
                QJsonObject byUser = failures.value(user.key()).toObject();
                byUser.insert(object.key(), QJsonObject{{s("errcode"), s("M_NOT_FOUND")}, {s("error"), s("Unknown key")}});
                failures.insert(user.key(), byUser);
                continue;
            }
            mergeSignatures(*target, object.value().toObject());
            st.noteDeviceListChange(user.key());
        }
    }
    return HsResponse::json(QJsonObject{{s("failures"), failures}});
}

HsResponse claim(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const QJsonObject wanted = ctx.request.body.value(s("one_time_keys")).toObject();
    QJsonObject result;
    bool claimed = false;
    for (auto user = wanted.begin(); user != wanted.end(); ++user) {
        QJsonObject byDevice;
        const QJsonObject requests = user.value().toObject();
        for (auto request = requests.begin(); request != requests.end(); ++request) {
            const auto found = st.devices.find(ServerState::deviceKey(user.key(), request.key()));
            if (found == st.devices.end())
                continue;
            Device &device = found->second;
            const QString algorithm = request.value().toString();
            QJsonObject key;
            for (auto it = device.oneTimeKeys.begin(); it != device.oneTimeKeys.end(); ++it) {
                if (algorithmOf(it.key()) == algorithm) {
                    key.insert(it.key(), it.value());
                    device.oneTimeKeys.erase(it);
                    break;
                }
            }
            if (key.isEmpty()) {
                // Out of one-time keys: hand out the fallback key, which stays.
                for (auto it = device.fallbackKeys.cbegin(); it != device.fallbackKeys.cend(); ++it) {
                    if (algorithmOf(it.key()) == algorithm) {
                        key.insert(it.key(), it.value());
                        device.usedFallbackAlgorithms.insert(algorithm);
                        break;
                    }
                }
            }
            if (!key.isEmpty()) {
                byDevice.insert(request.key(), key);
                claimed = true;
            }
        }
        if (!byDevice.isEmpty())
            result.insert(user.key(), byDevice);
    }
    if (claimed)
        st.advance(); // the owners' key counts changed
    return HsResponse::json(QJsonObject{{s("one_time_keys"), result}, {s("failures"), QJsonObject{}}});
}

HsResponse changes(HsContext &ctx)
{
    const auto from = parseStreamToken(ctx.request.queryValue(s("from")));
    const auto to = parseStreamToken(ctx.request.queryValue(s("to")));
    if (!from || !to)
        return HsResponse::badParam(s("from and to must be sync tokens"));
    QStringList changed;
    QStringList left;
    ctx.state.deviceListChangesBetween(ctx.userId, *from, *to, changed, left);
    return HsResponse::json(QJsonObject{{s("changed"), QJsonArray::fromStringList(changed)}, {s("left"), QJsonArray::fromStringList(left)}});
}

} // namespace

QJsonObject api::oneTimeKeyCounts(const Device &device)
{
    return countsOf(device);
}

void KeysApi::install(Router &r)
{
    r.add(s("POST"), s("/_matrix/client/{v}/keys/upload"), AuthMode::Required, upload);
    r.add(s("POST"), s("/_matrix/client/{v}/keys/query"), AuthMode::Required, query);
    r.add(s("POST"), s("/_matrix/client/{v}/keys/claim"), AuthMode::Required, claim);
    r.add(s("GET"), s("/_matrix/client/{v}/keys/changes"), AuthMode::Required, changes);
    r.add(s("POST"), s("/_matrix/client/{v}/keys/device_signing/upload"), AuthMode::Required, uploadCrossSigning);
    r.add(s("POST"), s("/_matrix/client/{v}/keys/signatures/upload"), AuthMode::Required, uploadSignatures);
}

} // namespace quelt::tesths
