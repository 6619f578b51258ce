#include "CanonicalJson.h"

#include <QJsonArray>

#include <olm/olm.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelt::matrix::e2ee {

namespace {

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Canonical JSON knows only integers; anything else keeps Qt's form
        // so at least both sides of a signature agree.
        if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) < 9007199254740992.0)
            out += QByteArray::number(static_cast<qint64>(number));
        else
            out += QByteArray::number(number, 'g', 17);
        break;
    }
    case QJsonValue::String:
        appendString(out, value.toString());
        break;
    case QJsonValue::Array: {
        out += '[';
        bool first = true;
        for (const auto &item : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            appendValue(out, item);
        }
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // Code-point order is the order of the UTF-8 bytes (QString compares
        // UTF-16 units, which differs above the surrogate range).
        std::vector<std::pair<QByteArray, QString>> keys;
        keys.reserve(static_cast<std::size_t>(object.size()));
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.emplace_back(it.key().toUtf8(), it.key());
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        out += '{';
        bool first = true;
        for (const auto &[bytes, key] : keys) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, key);
            out += ':';
            appendValue(out, object.value(key));
        }
        out += '}';
        break;
    }
    }
}

} // namespace

QByteArray canonicalJson(const QJsonValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}

QByteArray canonicalJson(const QJsonObject &object) { return canonicalJson(QJsonValue(object)); }

QByteArray signingBytes(QJsonObject object)
{
    object.remove(QStringLiteral("signatures"));
    object.remove(QStringLiteral("unsigned"));
    return canonicalJson(object);
}

bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature)
{
    if (publicKey.isEmpty() || signature.isEmpty())
        return false;
    std::vector<char> memory(olm_utility_size());
    OlmUtility *utility = olm_utility(memory.data());
    const QByteArray key = publicKey.toLatin1();
    // libolm decodes the signature in place.
    QByteArray sig = signature.toLatin1();
    const std::size_t result = olm_ed25519_verify(utility, key.constData(), static_cast<std::size_t>(key.size()),
                                                  message.constData(), static_cast<std::size_t>(message.size()),
                                                  sig.data(), static_cast<std::size_t>(sig.size()));
    olm_clear_utility(utility);
    return result != olm_error();
}

bool verifySignedJson(const QJsonObject &object, const QString &userId, const QString &keyId, const QString &publicKey)
{
    const QJsonValue signature =
        object.value(QLatin1String("signatures")).toObject().value(userId).toObject().value(keyId);
    if (!signature.isString())
        return false;
    return verifyEd25519(publicKey, signingBytes(object), signature.toString());
}

QJsonObject withSignature(QJsonObject object, const QString &userId, const QString &keyId, const QString &signature)
{
    QJsonObject signatures = object.value(QLatin1String("signatures")).toObject();
    QJsonObject mine = signatures.value(userId).toObject();
    mine.insert(keyId, signature);
    signatures.insert(userId, mine);
    object.insert(QStringLiteral("signatures"), signatures);
    return object;
}

} // namespace quelt::matrix::e2ee
