#include "Address.h"

#include "StdAddress.h"
#include "WalletCoreError.h"

#include <QHashFunctions>

namespace quelt::walletcore {
namespace {

// Distinguishes an address hash from a key hash of the same text.
constexpr std::size_t kAddressSalt = 0x41646472;
constexpr std::size_t kPublicKeySalt = 0x4b657973;
constexpr std::size_t kInvalidAddressSalt = 0x42616441;

QString ellipsis(const QString &text, qsizetype head, qsizetype tail)
{
    if (text.size() <= head)
        return text;
    return text.left(head) + QStringLiteral("...") + text.right(tail);
}

} // namespace

Address::Address() : Address(QString()) {}

Address::Address(QString address) : address_(std::move(address))
{
    const std::string text = address_.toStdString();
    if (const auto parsed = StdAddress::parse(text)) {
        // A text already in normal raw form is shared, not copied.
        const std::string raw = parsed->toRaw();
        raw_ = raw == text ? address_ : QString::fromStdString(raw);
    }
    hash_ = ::qHash(key(), isValid() ? kAddressSalt : kInvalidAddressSalt);
}

bool Address::isRaw() const
{
    qsizetype i = 0;
    if (i < address_.size() && address_[i] == u'-')
        ++i;
    qsizetype digits = 0;
    while (i < address_.size() && digits <= 3 && address_[i] >= u'0' && address_[i] <= u'9') {
        ++i;
        ++digits;
    }
    return digits >= 1 && digits <= 3 && i < address_.size() && address_[i] == u':';
}

const QString &Address::toRaw() const
{
    if (!isValid())
        throw WalletCoreError("Invalid address");
    return raw_;
}

int Address::workchain() const
{
    const QString &raw = toRaw();
    return raw.left(raw.indexOf(u':')).toInt();
}

bool Address::isZeroState() const
{
    if (!isValid() || raw_.size() != 3 + 64 || !raw_.startsWith(QStringLiteral("-1:")))
        return false;
    const QChar digit = raw_[3];
    for (qsizetype i = 4; i < raw_.size(); ++i)
        if (raw_[i] != digit)
            return false;
    return true;
}

QString Address::toEllipseString() const { return ellipsis(address_, 6, 4); }

int Address::compareTo(const Address &other) const
{
    if (isValid() != other.isValid())
        return isValid() ? -1 : 1;
    return QString::compare(key(), other.key());
}

Address Address::fromJson(const nlohmann::ordered_json &value)
{
    return Address(QString::fromStdString(value.get<std::string>()));
}

nlohmann::ordered_json Address::toJson() const { return toRaw().toStdString(); }

PublicKey PublicKey::fromJson(const nlohmann::ordered_json &value)
{
    return PublicKey(QString::fromStdString(value.get<std::string>()));
}

QString PublicKey::toEllipseString() const { return ellipsis(publicKey_, 4, 4); }

} // namespace quelt::walletcore

std::size_t std::hash<quelt::walletcore::PublicKey>::operator()(const quelt::walletcore::PublicKey &key) const
{
    return ::qHash(key.publicKey(), quelt::walletcore::kPublicKeySalt);
}
