#pragma once

#include "AllChatsProvider.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

namespace quelt {

// The delivery mark of the user's own last message in a row.
enum class ChatRoomItemStatus { None, Error, Read, Sent, Sending };

// What one row of the chat list shows, built from a chat-list row and what
// the list knows beside it (drafts, mentions, the open room).
struct ChatRoomItemView {
    QString roomId;
    QString name;
    QString avatarUrl;
    // Text before the message ("Draft", "You", the sender's name); empty
    // for none.
    QString author;
    // The message line as styled text: plain runs escaped, emoji runs in the
    // colour-emoji fonts. Empty for none.
    QString message;
    ChatRoomItemStatus status = ChatRoomItemStatus::None;
    QString time;
    QString unreadText;
    bool isMuted = false;
    bool hasMention = false;
    bool selected = false;
    bool isDirect = false;
    // What the avatar's colour is made from: a direct chat's partner's user
    // id (their colour everywhere), else empty for the name.
    QString avatarColorKey;
    // The row offers Mute/Unmute and Delete.
    bool hasActions = false;
};

// The texts a row uses, looked up once per list build.
struct ChatRoomItemTexts {
    QString draft;
    QString you;
    QString invited;
    QString joining; // an invitation whose join is under way
    QString today;
    QString yesterday;
    QString language;

    // In the current language of the generated texts.
    static ChatRoomItemTexts current();
};

// What the rows of one build share.
struct ChatRoomItemContext {
    const QHash<QString, QString> *drafts = nullptr;
    const QSet<QString> *mentions = nullptr;
    QString selectedRoomId;
    int savedMessagesCount = 0;
    QDateTime now;
    const ChatRoomItemTexts *texts = nullptr;
};

ChatRoomItemView buildChatRoomItem(const ChatItemRoomModel &row, const ChatRoomItemContext &context);

// A message text as one line of styled text: escaped, emojis in the
// colour-emoji fonts, line breaks turned into blanks.
QString chatRoomItemMessage(const QString &text);

} // namespace quelt
