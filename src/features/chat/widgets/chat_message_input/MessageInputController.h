#pragma once

#include <MatrixEvent.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quelt::chat {

using OptionalEvent = std::optional<matrix::MatrixEvent>;

// The screen's choices for its composer.
struct MessageInputOptions {
    bool canAttach = false;
    bool canSendMoney = false;
    // Run after every send of the text with the HTML or, for plain
    // text, the text itself.
    std::function<void(const QString &)> afterSend;
    // The screen's switch for its list's scrolling; kept for the screen.
    std::function<void(bool)> scrollSwitch;
    bool canMentionUsers = false;
    OptionalEvent threadEvent;
    std::function<void()> onSendMoney;
    // The plain text after every change of the text or the caret.
    std::function<void(const QString &)> onMessageChanged;
    bool inPopup = false;
};

// What a conversation screen tells its composer and learns from it: the
// reply, forward and edit targets (at most one of the three is set), the
// newest event of the thread written into, and whether attachments are
// selected. The screen creates it, keeps it for its lifetime and owns it.
// UI thread only.
class MessageInputController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its conversation screen")
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY replayEventChanged FINAL)
    Q_PROPERTY(bool hasForward READ hasForward NOTIFY forwardEventChanged FINAL)
    Q_PROPERTY(bool hasEdit READ hasEdit NOTIFY editEventChanged FINAL)
    Q_PROPERTY(bool hasAttachments READ hasAttachments NOTIFY hasAttachmentsChanged FINAL)

public:
    using Options = MessageInputOptions;

    explicit MessageInputController(Options options = {}, QObject *parent = nullptr);

    const Options &options() const { return m_options; }

    const OptionalEvent &replayEvent() const { return m_reply; }
    const OptionalEvent &forwardEvent() const { return m_forward; }
    const OptionalEvent &editEvent() const { return m_edit; }
    const OptionalEvent &lastEvent() const { return m_last; }
    bool hasReply() const { return m_reply.has_value(); }
    bool hasForward() const { return m_forward.has_value(); }
    bool hasEdit() const { return m_edit.has_value(); }
    bool hasAttachments() const { return m_hasAttachments; }

    // Setting an event empties the other two targets afterwards (reply:
    // forward then edit; forward: reply then edit; edit: reply then
    // forward), so listeners of the set target hear first. Setting nothing
    // empties only that target.
    void setReplayEvent(OptionalEvent event);
    void setForwardEvent(OptionalEvent event);
    void setEditEvent(OptionalEvent event);
    void setLastEvent(OptionalEvent event);
    // Written only by the composer.
    void setHasAttachments(bool value);

signals:
    void replayEventChanged();
    void forwardEventChanged();
    void editEventChanged();
    void lastEventChanged();
    void hasAttachmentsChanged();

private:
    Options m_options;
    OptionalEvent m_reply;
    OptionalEvent m_forward;
    OptionalEvent m_edit;
    OptionalEvent m_last;
    bool m_hasAttachments = false;
};

} // namespace quelt::chat
