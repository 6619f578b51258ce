#include "RoomUserValues.h"

#include <QDebug>

namespace quelt::room {

QString UserInfoModel::toString() const
{
    QString wallets;
    for (const auto &w : this->wallets)
        wallets += (wallets.isEmpty() ? QString() : QStringLiteral(", ")) + wireName(w.blockchain) + u':' + w.address;
    const auto opt = [](const auto &v) -> QString {
        if (!v)
            return QStringLiteral("null");
        if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, bool>)
            return *v ? QStringLiteral("true") : QStringLiteral("false");
        else if constexpr (std::is_same_v<std::decay_t<decltype(*v)>, UserStatus>)
            return QString::number(static_cast<int>(*v));
        else
            return *v;
    };
    return QStringLiteral("UserInfoModel(displayName: %1, userId: %2, wallets: [%3], domains: [%4], avatarUrl: %5, "
                          "presence: %6, directRoomId: %7, isSuperuser: %8, isSelect: %9)")
        .arg(displayName, userId, wallets, domains.join(QStringLiteral(", ")), opt(avatarUrl), opt(presence),
             opt(directRoomId), opt(isSuperuser), opt(isSelect));
}

QString clearUserId(const QString &id)
{
    QString rest = id;
    if (id.startsWith(u'@')) {
        if (id.size() < 2)
            return {};
        rest = id.mid(1);
    }
    const qsizetype colon = rest.indexOf(u':');
    return colon < 0 ? rest : rest.left(colon);
}

UserIdParts splitUserId(const QString &id)
{
    const qsizetype colon = id.indexOf(u':');
    if (colon < 0)
        return {id, {}};
    return {id.left(colon), id.mid(colon + 1)};
}

UserStatus statusOfPresence(const QString &presence, std::optional<bool> currentlyActive)
{
    if (presence == QLatin1String("online"))
        return UserStatus::online;
    if (currentlyActive.value_or(false))
        return UserStatus::recently;
    return UserStatus::offline;
}

QString shortWalletAddress(const QString &address)
{
    if (address.size() < 7)
        return address;
    return address.left(6) + QStringLiteral("...") + address.right(4);
}

QString walletLabel(UserWalletBlockchain chain, const QString &viewedServer, const QString &questDomain)
{
    const bool everLike = chain == UserWalletBlockchain::everscale || chain == UserWalletBlockchain::venom;
    if (everLike && !questDomain.isEmpty() && viewedServer == questDomain)
        return QStringLiteral("Venom");
    return quelt::displayName(chain);
}

DomainRow domainRow(const QString &domain, const QUrl &profileBase)
{
    if (domain.endsWith(QLatin1String(".ever")))
        return {true, {}};
    const QString scheme = profileBase.scheme();
    if (!profileBase.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        profileBase.host().isEmpty())
        return {false, {}};
    QString base = profileBase.toString(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    const QByteArray segment = QUrl::toPercentEncoding(domain);
    return {false, QUrl(base + QString::fromLatin1(segment), QUrl::StrictMode)};
}

QString avatarInitial(const QString &displayName)
{
    if (displayName.isEmpty())
        return {};
    qsizetype at = 0;
    if (displayName.startsWith(u'@') && displayName.size() > 1)
        at = 1;
    // Keep a surrogate pair together.
    const qsizetype len = displayName.at(at).isHighSurrogate() && at + 1 < displayName.size() ? 2 : 1;
    return displayName.mid(at, len).toUpper();
}

} // namespace quelt::room
