#include "ChatMessageReactionChips.h"

#include "ChatMessageItemRelations.h"
#include "ChatMessagesListModel.h"

namespace quelt {

QVariantList ChatMessageReactionChips::chips(const QList<ChatUiModelReaction> &reactions, const QString &ownUserId,
                                             const MemberLookup &member)
{
    const auto groups = ChatMessageReactionGroups::group(reactions, ownUserId);
    QVariantList out;
    out.reserve(groups.donations.size() + groups.emojis.size());
    for (const auto &group : groups.donations) {
        const DonateReaction *shown = ChatMessageReactionGroups::withIcon(group.donations);
        out << QVariantMap{{QStringLiteral("kind"), QStringLiteral("donation")},
                           {QStringLiteral("key"), group.key},
                           {QStringLiteral("sum"), ChatMessageReactionGroups::sumText(group.donations)},
                           {QStringLiteral("symbol"), shown->symbol},
                           {QStringLiteral("network"), shown->network},
                           {QStringLiteral("icon"), shown->icon.value_or(QString())}};
    }
    for (const auto &group : groups.emojis) {
        QVariantMap chip{{QStringLiteral("kind"), QStringLiteral("emoji")},
                         {QStringLiteral("key"), group.key},
                         {QStringLiteral("count"), int(group.reactions.size())},
                         {QStringLiteral("own"), groups.ownKeys.contains(group.key)}};
        if (group.reactions.size() < 2) {
            const QString &sender = group.reactions.first()->sender;
            const Member who = member ? member(sender) : Member{sender, {}};
            chip.insert(QStringLiteral("sender"), sender);
            chip.insert(QStringLiteral("name"), who.name);
            chip.insert(QStringLiteral("avatarUrl"), who.avatarUrl);
        }
        out << chip;
    }
    return out;
}

QVariantList ChatMessageReactionChips::of(QObject *relations, ChatMessagesListModel *list) const
{
    const auto *source = qobject_cast<ChatMessageItemRelations *>(relations);
    if (!source || source->reactions().isEmpty())
        return {};
    const QString own = list ? list->userId() : QString();
    return chips(source->reactions(), own, [list](const QString &userId) {
        if (!list)
            return Member{userId, {}};
        return Member{list->memberName(userId), list->memberAvatarUrl(userId, 48)};
    });
}

} // namespace quelt
