#include "RecoveryKey.h"

#include "Base58.h"
#include "SecureBytes.h"

#include <QRegularExpression>

namespace quelt::matrix {

namespace {
constexpr unsigned char kPrefix0 = 0x8B;
constexpr unsigned char kPrefix1 = 0x01;
} // namespace

QString RecoveryKey::encode(const crypto::SecureBytes &key)
{
    if (key.size() != KeySize)
        return {};
    QByteArray bytes;
    bytes.reserve(KeySize + 3);
    bytes.append(char(kPrefix0));
    bytes.append(char(kPrefix1));
    bytes.append(key.view());
    unsigned char parity = 0;
    for (const char c : bytes)
        parity ^= static_cast<unsigned char>(c);
    bytes.append(char(parity));
    QString plain = crypto::Base58::encode(bytes);
    crypto::wipe(bytes);
    QString grouped;
    grouped.reserve(plain.size() + plain.size() / 4);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i > 0 && i % 4 == 0)
            grouped.append(QLatin1Char(' '));
        grouped.append(plain.at(i));
    }
    crypto::wipe(plain);
    return grouped;
}

std::optional<crypto::SecureBytes> RecoveryKey::decode(const QString &text)
{
    QString compact;
    compact.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            compact.append(c);
    auto decoded = crypto::Base58::decode(compact);
    crypto::wipe(compact);
    if (!decoded)
        return std::nullopt;
    auto bytes = crypto::SecureBytes::takeFrom(*decoded);
    if (bytes.size() != KeySize + 3 || bytes.data()[0] != kPrefix0 || bytes.data()[1] != kPrefix1)
        return std::nullopt;
    unsigned char parity = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        parity ^= bytes.data()[i];
    if (parity != 0)
        return std::nullopt;
    return bytes.mid(2, KeySize);
}

bool RecoveryKey::isWellFormed(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^([a-zA-Z0-9]{4} ){11}[a-zA-Z0-9]{4}$"));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

} // namespace quelt::matrix
