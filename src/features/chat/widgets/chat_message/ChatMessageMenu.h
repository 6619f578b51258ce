#pragma once

#include <QList>
#include <QObject>
#include <QString>

namespace quelt {

// What the message menu needs to know about one message item.
struct ChatMessageMenuFacts {
    enum class Status { Sending, Sent, Error };
    Status status = Status::Sent;
    bool isOwn = false;
    bool isThreadRoot = false;
    bool isRedacted = false;     // the display event was redacted
    bool isRedactionType = false; // the display event is itself a redaction
    bool isPinned = false;
    bool hasAttachment = false;
    bool isEncrypted = false; // the display event is still "m.room.encrypted"
    QString messageType;
    bool canRedact = false;           // the room lets the user redact it
    bool experimentalFeatures = false; // the "EXPERIMENTAL_FEATURES_ENABLED" preference
    bool hasReactions = false;        // given by the list or loaded by the item
    bool threadHasEvents = false;
    bool inOverlay = false;          // the copy drawn inside the open overlay
    bool preventOverlay = false;     // a content view holds the menu back
    // Which of the item's actions the list handed over.
    bool canReply = false;
    bool canTogglePin = false;
    bool canReact = false;
    bool canDonate = false;
    bool canThread = false;
};

namespace ChatMessageMenuEntries {
Q_NAMESPACE
enum class Entry {
    Unpin,
    Resend,
    Remove,
    Forward,
    Reply,
    Copy,
    Donate,
    Pin,
    Edit,
    SaveAs,
    Delete,
    TryDecrypt,
    StartThread,
    Information,
};
Q_ENUM_NS(Entry)
} // namespace ChatMessageMenuEntries
using ChatMessageMenuEntry = ChatMessageMenuEntries::Entry;

// The rules of the message menu: whether a right click opens it, its entries
// in order, and whether the overlay has a reactions panel.
class ChatMessageMenu {
public:
    static bool isRemoved(const ChatMessageMenuFacts &facts);
    static bool isDisabled(const ChatMessageMenuFacts &facts);
    static QList<ChatMessageMenuEntry> entries(const ChatMessageMenuFacts &facts);
    static bool offersReactions(const ChatMessageMenuFacts &facts);
    // The entry's text in the current language.
    static QString text(ChatMessageMenuEntry entry);
    // Delete and Remove are drawn in the attention colour.
    static bool isDestructive(ChatMessageMenuEntry entry);
    // The entry's glyph: an icon font and a code point; none (0) for
    // Donate, which has a picture of its own.
    struct Icon {
        QString family;
        int codePoint = 0;
    };
    static Icon icon(ChatMessageMenuEntry entry);
};

} // namespace quelt
