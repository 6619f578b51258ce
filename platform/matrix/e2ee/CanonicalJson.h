#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace quelt::matrix::e2ee {

// Matrix canonical JSON: object keys sorted by code point, no insignificant
// white space, UTF-8 without escapes beyond the required ones, integers
// written as integers. Signatures are made and checked over these bytes.
QByteArray canonicalJson(const QJsonValue &value);
QByteArray canonicalJson(const QJsonObject &object);

// The bytes a signature covers: the object without "signatures" and
// "unsigned", canonical.
QByteArray signingBytes(QJsonObject object);

// Checks an Ed25519 signature (both unpadded base64) over `message`.
bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature);

// True when `object` carries a valid signature of `userId` with the key
// "<keyId>" (e.g. "ed25519:DEVICEID") made by `publicKey`.
bool verifySignedJson(const QJsonObject &object, const QString &userId, const QString &keyId,
                      const QString &publicKey);

// Adds one signature under "signatures" / userId / keyId, keeping the others.
QJsonObject withSignature(QJsonObject object, const QString &userId, const QString &keyId, const QString &signature);

} // namespace quelt::matrix::e2ee
