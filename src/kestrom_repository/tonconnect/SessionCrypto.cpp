#include "SessionCrypto.h"

#include "Bech32.h"

#include <Box.h>
#include <Random.h>


#include <array>
#include <cstring>

namespace quelt::kestrom::tonconnect {

namespace {

QByteArray publicKeyFromHex(const QString &hex)
{
    if (hex.size() != 64)
        throw SessionCryptoError("a public key is 32 bytes of hexadecimal");
    for (QChar c : hex) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            throw SessionCryptoError("a public key is 32 bytes of hexadecimal");
    }
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const auto *end = p + bytes.size();
    while (p != end) {
        // Eight ASCII bytes at a time: nearly every byte of the JSON we read.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const std::uint8_t lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint8_t low = 0x80, high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            if (lead == 0xe0)
                low = 0xa0;
            else if (lead == 0xed)
                high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            if (lead == 0xf0)
                low = 0x90;
            else if (lead == 0xf4)
                high = 0x8f;
        } else {
            return false;
        }
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += length;
    }
    return true;
}

std::optional<QByteArray> decodeBase64(QByteArrayView text, qsizetype maxBytes)
{
    static const std::array<std::int8_t, 256> table = [] {
        std::array<std::int8_t, 256> t{};
        t.fill(-1);
        const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            t[std::uint8_t(alphabet[i])] = std::int8_t(i);
        return t;
    }();
    qsizetype length = text.size();
    if (length % 4 == 0 && length > 0 && text[length - 1] == '=') {
        --length;
        if (text[length - 1] == '=')
            --length;
    }
    if (length % 4 == 1)
        return std::nullopt;
    const qsizetype bytes = length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1);
    if (bytes > maxBytes)
        return std::nullopt;
    QByteArray out(bytes, Qt::Uninitialized);
    auto *to = reinterpret_cast<std::uint8_t *>(out.data());
    const auto *from = reinterpret_cast<const std::uint8_t *>(text.data());
    qsizetype i = 0;
    std::uint32_t bad = 0;
    for (; i + 4 <= length; i += 4) {
        const std::int32_t a = table[from[i]], b = table[from[i + 1]], c = table[from[i + 2]], d = table[from[i + 3]];
        bad |= std::uint32_t(a | b | c | d) & 0x80000000u;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6)
                                | std::uint32_t(d);
        *to++ = std::uint8_t(v >> 16);
        *to++ = std::uint8_t(v >> 8);
        *to++ = std::uint8_t(v);
    }
    if (bad)
        return std::nullopt;
    const qsizetype rest = length - i;
    if (rest >= 2) {
        const std::int32_t a = table[from[i]], b = table[from[i + 1]];
        const std::int32_t c = rest == 3 ? table[from[i + 2]] : 0;
        if (a < 0 || b < 0 || c < 0)
            return std::nullopt;
        const std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6);
        // Bits below the last whole byte must be zero (one text per value).
        if ((rest == 2 && (v & 0xffff)) || (rest == 3 && (v & 0xff)))
            return std::nullopt;
        *to++ = std::uint8_t(v >> 16);
        if (rest == 3)
            *to++ = std::uint8_t(v >> 8);
    }
    return out;
}

SessionCrypto SessionCrypto::generate()
{
    crypto::Box::KeyPair pair = crypto::Box::generate();
    auto secret = std::make_shared<const crypto::SecureBytes>(std::move(pair.secretKey));
    return SessionCrypto(std::move(secret), QString::fromLatin1(pair.publicKey.toHex()));
}

SessionCrypto SessionCrypto::fromText(const QString &text)
{
    auto decoded = bech32::decode(text, kMaxTextLength);
    if (!decoded)
        throw SessionCryptoError("the session key is no Bech32 text");
    crypto::SecureBytes secret = crypto::SecureBytes::takeFrom(decoded->data);
    if (decoded->humanReadablePart != kHumanReadablePart)
        throw SessionCryptoError("the session key has another prefix");
    if (secret.size() != crypto::Box::SecretKeySize)
        throw SessionCryptoError("the session key is not 32 bytes long");
    const crypto::Box::KeyPair pair = crypto::Box::fromSecretKey(secret.view());
    return SessionCrypto(std::make_shared<const crypto::SecureBytes>(std::move(secret)),
                         QString::fromLatin1(pair.publicKey.toHex()));
}

QString SessionCrypto::toText() const { return bech32::encode(kHumanReadablePart, m_secret->view()); }

QString SessionCrypto::toString() const { return QStringLiteral("SessionCrypto(sessionId: %1)").arg(m_sessionId); }

QString SessionCrypto::encrypt(const QString &message, const QString &receiverPublicKeyHex) const
{
    const QByteArray receiver = publicKeyFromHex(receiverPublicKeyHex);
    QByteArray plain = message.toUtf8();
    QByteArray out = crypto::randomBytes(kNonceSize).toByteArray();
    out.append(crypto::Box::seal(plain, out, receiver, m_secret->view()));
    crypto::wipe(plain);
    return QString::fromLatin1(out.toBase64());
}

QString SessionCrypto::decrypt(QByteArrayView base64, const QString &senderPublicKeyHex) const
{
    const QByteArray sender = publicKeyFromHex(senderPublicKeyHex);
    const auto bytes = decodeBase64(base64, kMaxMessageBytes);
    if (!bytes)
        throw SessionCryptoError("the message is no base64 of at most 1 MiB");
    if (bytes->size() < kNonceSize + qsizetype(crypto::Box::MacSize))
        throw SessionCryptoError("the message is shorter than its nonce and tag");
    const QByteArrayView all(*bytes);
    auto opened = crypto::Box::open(all.sliced(kNonceSize), all.first(kNonceSize), sender, m_secret->view());
    if (!opened)
        throw SessionCryptoError("the message does not open");
    if (!isValidUtf8(opened->view()))
        throw SessionCryptoError("the message is no UTF-8 text");
    return QString::fromUtf8(opened->view());
}

} // namespace quelt::kestrom::tonconnect
