#include "OutgoingTextSize.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace quelt::chat {

namespace {

qsizetype textFieldBytes(const QJsonObject &content)
{
    qsizetype bytes = 0;
    for (auto it = content.begin(); it != content.end(); ++it) {
        if (it.value().isObject())
            bytes += textFieldBytes(it.value().toObject());
        else if (it.value().isString()
                 && (it.key() == QLatin1String("body") || it.key() == QLatin1String("formatted_body")))
            bytes += jsonStringBytes(it.value().toString());
    }
    return bytes;
}

qsizetype varintBytes(qsizetype value)
{
    qsizetype bytes = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++bytes;
    }
    return bytes;
}

// A Megolm message for a plaintext of `plaintext` bytes: the version byte,
// the message index (a tagged varint, counted at its largest), the AES-CBC
// ciphertext (PKCS#7 padding always adds 1 to 16 bytes) as a tagged,
// length-prefixed field, the 8-byte MAC and the 64-byte Ed25519 signature;
// sent as unpadded base64.
qsizetype megolmBase64Bytes(qsizetype plaintext)
{
    const qsizetype cipher = (plaintext / 16 + 1) * 16;
    const qsizetype message = 1 + (1 + 5) + (1 + varintBytes(cipher) + cipher) + 8 + 64;
    return (message * 4 + 2) / 3;
}

} // namespace

qsizetype jsonStringBytes(QStringView text)
{
    qsizetype bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x20) {
            // \b \t \n \f \r have short escapes; the rest are \u00XX.
            const bool shortForm = unit == u'\b' || unit == u'\t' || unit == u'\n' || unit == u'\f' || unit == u'\r';
            bytes += shortForm ? 2 : 6;
        } else if (unit == u'"' || unit == u'\\') {
            bytes += 2;
        } else if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

qsizetype outgoingTextBytes(const matrix::OutgoingMessage &message, const QString &encryptedRoomId)
{
    QJsonObject content = matrix::messageContent(message);
    if (encryptedRoomId.isEmpty())
        return textFieldBytes(content);
    // The relation stays outside the ciphertext (the server groups by it);
    // its few ids are within the envelope's share.
    content.remove(QStringLiteral("m.relates_to"));
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("m.room.message")},
                              {QStringLiteral("content"), content},
                              {QStringLiteral("room_id"), encryptedRoomId}};
    return megolmBase64Bytes(QJsonDocument(payload).toJson(QJsonDocument::Compact).size());
}

} // namespace quelt::chat
