#pragma once

#include "ChatUiModel.h"
#include "MessagesData.h"

#include <QSet>

#include <functional>
#include <memory>

namespace quelt {

class ChatSendingManager;

// Asks the user's other devices for the key of an undecryptable event.
class IMessageDecryptRequests {
public:
    virtual ~IMessageDecryptRequests() = default;
    virtual void decryptByAnother(const matrix::MatrixEvent &event) = 0;
};

// The delete reason of a redaction or a redacted event: the parent named by
// a "ParentEvent:<id>" reason, else the id a redaction names.
std::optional<QString> parseDeleteReason(const matrix::MatrixEvent &event);
// "ParentEvent:" and the parent's id.
QString parentEventReason(const QString &parentId);

// The event a message is shown as: its newest replacement by the same
// sender, as a message with the replacement's id, time and new content.
matrix::MatrixEvent displayEventOf(const matrix::TimelineEvent &item);

bool isSystemEvent(const matrix::MatrixEvent &event);
bool isGroupCallEvent(const matrix::MatrixEvent &event);
bool isUserCallEvent(const matrix::MatrixEvent &event);

// Turns the loaded events of a timeline into list items. Keeps what lives
// across rebuilds: the events already handed over for decryption and the
// arrival animation record.
class MessageItemsBuilder {
public:
    struct Inputs {
        const matrix::Timeline *timeline = nullptr;
        QString ownUserId;
        ChatSendingManager *sending = nullptr; // none: no pending items
        IMessageDecryptRequests *decrypt = nullptr;
        bool showSystemMessages = false;
        // Set in a thread list only.
        std::optional<matrix::MatrixEvent> threadEvent;
        std::optional<matrix::MatrixEvent> threadDisplayEvent;
        bool allMessagesLoaded = false;
        // The timeline reaches the live end: pending messages show.
        bool live = true;
    };

    MessageUiModels build(const MessagesData &data, const Inputs &inputs);

    // This client's pending messages of a room (of a thread when given).
    // A failed one whose echo `timeline` holds is shown in the echo's place
    // instead.
    static QList<ChatUiModel> buildSendingUiModels(ChatSendingManager *sending, const QString &roomId,
                                                   const std::optional<QString> &threadRootId,
                                                   const QString &ownUserId,
                                                   const matrix::Timeline *timeline = nullptr);

    const NewEventAnimation &newEventAnimation() const { return m_animation; }
    NewEventAnimation setNewEventAnimated();
    const QSet<QString> &decryptRequestedIds() const { return m_decryptRequested; }

private:
    struct Pass;
    QList<ChatUiModel> buildHalf(const MessagesData::Events &events, bool bottom, QDate startDay,
                                 Pass &pass, const Inputs &inputs);
    ChatUiModel eventToUiModel(const SharedEvent &event, const SharedEvent &display, bool edited,
                               const QList<SharedEvent> &annotations, QList<SharedEvent> threadEvents,
                               const Inputs &inputs, bool isThreadRoot = false, bool hideThread = false);
    void checkAnimation(const ChatUiModel &item);
    // The shown form of an edited message, kept across rebuilds while its
    // newest edit stays the same.
    struct DisplayForm {
        SharedEvent edit;
        SharedEvent display;
    };
    SharedEvent displayOf(const matrix::TimelineEvent &item, Pass &pass);

    QSet<QString> m_decryptRequested;
    QHash<QString, DisplayForm> m_displays; // newest edit id -> its display form
    NewEventAnimation m_animation;
};

} // namespace quelt
