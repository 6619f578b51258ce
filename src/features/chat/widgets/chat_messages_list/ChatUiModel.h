#pragma once

#include "MatrixEvent.h"
#include "ProcessingMessage.h"
#include "Timeline.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace quelt {

// Items share the timeline's events: a rebuild copies pointers, not events.
using matrix::SharedEvent;

// One reaction (or donation) shown under a list item.
struct ChatUiModelReaction {
    QString key; // the annotation key; "" when the event has none
    QString sender;
    SharedEvent event; // null when there is none

    // sender, key and the event id joined.
    QString id() const;
    static ChatUiModelReaction fromEvent(SharedEvent event);
    static ChatUiModelReaction fromEvent(const matrix::MatrixEvent &event);
};

// A donation made for a message: a "m.quelt.wallet.donate" message that
// annotates its target.
struct DonateReaction {
    matrix::MatrixEvent event;
    QString transaction;
    QString amount;
    QString symbol;
    QString network;
    std::optional<QString> icon;

    // Nothing unless every required field is text.
    static std::optional<DonateReaction> fromEvent(const matrix::MatrixEvent &event);
    // The amount as a number; none unless it is a plain decimal number
    // (see parseAmount).
    std::optional<double> amountNum() const { return parseAmount(amount); }
    // Digits, optionally a point and more digits, nothing else (no sign,
    // exponent, blanks, "nan" or "inf"); none for anything else or a value
    // too large to be finite. Amounts are their senders' claims: anything
    // looser could turn text into a sum.
    static std::optional<double> parseAmount(QStringView text);
};

struct ChatMessageUiModel {
    SharedEvent event; // the message as first sent; never null
    // The newest edit's form, when it differs from the message as sent.
    SharedEvent replacement;
    bool isEdited = false;
    QList<ChatUiModelReaction> reactions;
    QList<SharedEvent> threadEvents; // newest first
    bool isThreadRoot = false;
    bool hideThread = false;

    // The event as shown: the newest edit's form, else the message itself.
    const matrix::MatrixEvent &displayEvent() const { return replacement ? *replacement : *event; }
};

struct ChatProcessingMessageUiModel {
    // Shared: a pending item is large and items are rebuilt often.
    std::shared_ptr<const IProcessingMessage> processingMessage;
    QString senderId;
    std::optional<QList<ChatUiModelReaction>> reactions;
    QList<SharedEvent> threadEvents;
    bool isThreadRoot = false;
    bool hideThread = false;
};

// The events of these items are never null.
struct ChatSystemMessageUiModel {
    SharedEvent event;
};

// A group-call membership change between no members and some members.
struct ChatGroupCallMessageUiModel {
    SharedEvent event;
};

struct ChatUserCallMessageUiModel {
    SharedEvent event;
};

// A date title between days.
struct ChatSectionTitleUiModel {
    QDateTime date; // local midnight of the day
    // Titles of one day met again (time stamps out of order) count up, so
    // every title keeps a key of its own.
    int repeat = 0;
    // "MMM d" in the current locale.
    QString dateText() const;
};

// One item of the message list. Items are values made anew on every
// rebuild; `itemId` is their identity across rebuilds.
using ChatUiModel = std::variant<ChatMessageUiModel, ChatProcessingMessageUiModel, ChatSystemMessageUiModel,
                                 ChatGroupCallMessageUiModel, ChatUserCallMessageUiModel, ChatSectionTitleUiModel>;

// The stable key of an item: view keys and measured heights. A date title's
// key carries the year, a group call's key the event as well as the call, so
// no two items of one list share a key.
QString itemId(const ChatUiModel &item);
std::optional<QString> itemSenderId(const ChatUiModel &item);
std::optional<QString> itemEventId(const ChatUiModel &item);

// The call id of a group-call membership event: the first membership's
// "call_id", from the previous content when the current one has none.
// Values of the wrong shape count as missing.
std::optional<QString> groupCallId(const matrix::MatrixEvent &event);

struct NewEventAnimation {
    bool isAnimated = true; // shown already, or must not be shown
    std::optional<QString> id;
    bool operator==(const NewEventAnimation &) const = default;
};

// The items published after every rebuild.
struct MessageUiModels {
    QList<ChatUiModel> topItems;    // above the centre, newest first
    QList<ChatUiModel> bottomItems; // below the centre, oldest first
    NewEventAnimation newEventAnimation;
};

} // namespace quelt
