#pragma once

#include "ChatMessageReactionGroups.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

#include <functional>

namespace quelt {

class ChatMessagesListModel;

// The reactions row of a message as the view draws it: a list of chips, the
// donation chips first. Each chip is a map:
// - donations: {kind: "donation", key, sum, symbol, network, icon};
// - emojis: {kind: "emoji", key, count, own} and, for a key only one member
//   used, {sender, name, avatarUrl} of that member (a 48 by 48 thumbnail).
class ChatMessageReactionChips : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    struct Member {
        QString name;
        QString avatarUrl;
    };
    using MemberLookup = std::function<Member(const QString &userId)>;

    static QVariantList chips(const QList<ChatUiModelReaction> &reactions, const QString &ownUserId,
                              const MemberLookup &member);

    // The chips of a message item's reactions (its relations object), with
    // names and avatars from the list's room. Empty without reactions.
    Q_INVOKABLE QVariantList of(QObject *relations, quelt::ChatMessagesListModel *list) const;
    // The chips of the reactions the list itself gives an item (a pending
    // message has no relations object of its own). Empty for an unknown item.
    Q_INVOKABLE QVariantList ofItem(quelt::ChatMessagesListModel *list, const QString &itemId) const;
};

} // namespace quelt
