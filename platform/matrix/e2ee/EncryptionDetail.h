#pragma once

// Constants and small helpers shared by the sources of Encryption.

#include "Encryption.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <optional>

namespace quelt::matrix::e2ee::detail {

Q_DECLARE_LOGGING_CATEGORY(lcE2ee)

inline const QString kSignedCurve = QStringLiteral("signed_curve25519");
// Reasons of an undecryptable event; screens map these texts to their own.
inline const QString kNoSessionReason = QStringLiteral("The sender has not sent us the session key.");
inline const QString kCorruptedReason = QStringLiteral("The secure channel with the sender was corrupted.");
inline const QString kUnknownAlgorithmReason = QStringLiteral("Unknown encryption algorithm.");
inline const QString kEncryptionDisabledReason = QStringLiteral("Encryption is not enabled in your client.");
// Olm sessions kept per device; the least recently used go first.
inline constexpr std::size_t kMaxOlmSessionsPerDevice = 5;

inline QString s(const char *text) { return QString::fromLatin1(text); }

inline QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

inline std::optional<QJsonObject> parseObject(const QByteArray &bytes)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

inline QString deviceTag(const QString &userId, const QString &deviceId) { return userId + QLatin1Char('|') + deviceId; }

} // namespace quelt::matrix::e2ee::detail
