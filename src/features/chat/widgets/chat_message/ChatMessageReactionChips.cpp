/*
 * Turns reactions into the maps the view draws as chips. of() starts from an item's relations
 * object and ofItem() from the list's own model; both pass through chipsInTimeOrder(), which sorts
 * by event time and supplies the member lookup, and end in chips(), which groups the reactions and
 * fills the maps.
 */
#include "ChatMessageReactionChips.h"

#include "ChatMessageItemRelations.h"
#include "ChatMessagesListModel.h"

#include <algorithm>

namespace quelt {

QVariantList ChatMessageReactionChips::chips(const QList<ChatUiModelReaction> &reactions, const QString &ownUserId,
                                             const MemberLookup &member)
{
    // The emoji groups point into `reactions`, so that list must stay alive and unchanged until
    // the maps are built.
    const auto groups = ChatMessageReactionGroups::group(reactions, ownUserId);
    QVariantList out;
    out.reserve(groups.donations.size() + groups.emojis.size());
    for (const auto &group : groups.donations) {
        // A donation group is created together with its first donation, so withIcon() has one to
        // return and `shown` is not null here.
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
        // The test counts reactions under the key. A single one names its sender, while two or
        // more show just the count, which also spares the member lookup. Without a lookup the user
        // id stands in as the name.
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

namespace {

// The homeserver answers newest first while the timeline gives oldest
// first: chips keep the order in which reactions were made, wherever they
// were loaded from.
QVariantList chipsInTimeOrder(const QList<ChatUiModelReaction> &reactions, ChatMessagesListModel *list)
{
    // Without a list the own id is empty, and grouping then marks no key as the user's own.
    const QString own = list ? list->userId() : QString();
    const auto member = [list](const QString &userId) {
        if (!list)
            return ChatMessageReactionChips::Member{userId, {}};
        return ChatMessageReactionChips::Member{list->memberName(userId), list->memberAvatarUrl(userId, 48)};
    };
    // A reaction without an event counts as time 0 and so sorts ahead of those with a later
    // timestamp.
    const auto time = [](const ChatUiModelReaction &r) { return r.event ? r.event->originServerTs : 0; };
    const auto byTime = [&](const ChatUiModelReaction &a, const ChatUiModelReaction &b) { return time(a) < time(b); };
    // Input already in order is used as it is, which avoids copying the list.
    if (std::is_sorted(reactions.cbegin(), reactions.cend(), byTime))
        return ChatMessageReactionChips::chips(reactions, own, member);
    // Sorting needs a copy, and it has to live through the chips() call because the groups point
    // into it. Times 30, 20, 10 come out as 10, 20, 30, and equal times keep their given order.
    auto ordered = reactions;
    std::stable_sort(ordered.begin(), ordered.end(), byTime);
    return ChatMessageReactionChips::chips(ordered, own, member);
}

} // namespace

QVariantList ChatMessageReactionChips::of(QObject *relations, ChatMessagesListModel *list) const
{
    // The cast gives null for a null object as well as for one of another type, and both lead to
    // an empty row.
    const auto *source = qobject_cast<ChatMessageItemRelations *>(relations);
    if (!source || source->reactions().isEmpty())
        return {};
    return chipsInTimeOrder(source->reactions(), list);
}

QVariantList ChatMessageReactionChips::ofItem(ChatMessagesListModel *list, const QString &itemId) const
{
    // A missing list is treated like an unknown item: both give row -1 and no chips.
    const int row = list ? list->rowOfItem(itemId) : -1;
    if (row < 0)
        return {};
    const ChatUiModel &item = list->item(row);
    if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
        return chipsInTimeOrder(message->reactions, list);
    // A pending message may carry no reactions at all, so they are tested before being
    // dereferenced; other kinds of item fall through to the empty result.
    if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item); pending && pending->reactions)
        return chipsInTimeOrder(*pending->reactions, list);
    return {};
}

} // namespace quelt
