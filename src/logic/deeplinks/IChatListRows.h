#pragma once

#include <QList>
#include <QString>

namespace quelt {

// What link handling reads of one chat-list row.
struct ChatListRow {
    QString roomId;
    QString canonicalAlias;
    // The partner's user id of a direct chat; empty otherwise.
    QString directPartnerId;
    bool isDirect = false;
    bool isSavedMessages = false;
};

// The chat list of the signed-in account, in list order.
class IChatListRows {
public:
    virtual ~IChatListRows() = default;
    virtual QList<ChatListRow> chatRows() const = 0;
};

} // namespace quelt
