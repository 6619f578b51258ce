#pragma once

#include "MessageInputModel.h"
#include "MessageInputProperties.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quelt::chat {

// The composer view's model: the flag record the view is drawn from, the
// key rules and the actions of the buttons and bars.
//
// Keys: Shift+Enter breaks the line at the caret; Enter sends (or, with
// the mention list showing, inserts the highlighted member); Arrow Up and
// Down move the mention highlight (wrapping) or, in an idle composer, go to
// the host; Tab inserts the highlighted member; Escape cancels an edit,
// else a reply. The composer is idle while the mention list shows, or when
// it has no text, no target and no selected attachment.
class MessageInputWidgetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its composer host")
    Q_PROPERTY(bool isTyping READ isTyping NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool hasAttachments READ hasAttachments NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool replying READ replying NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool editing READ editing NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool forwarding READ forwarding NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool mentionSearching READ isMentionSearching NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool canAttach READ canAttach NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool canSendMoney READ canSendMoney NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(QString replyAuthor READ replyAuthor NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(QString replyBody READ replyBody NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(QString editBody READ editBody NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(QString forwardText READ forwardText NOTIFY propertiesChanged FINAL)
    Q_PROPERTY(QString text READ text NOTIFY textReplaced FINAL)
    // Shown over the field while the text is more than the server takes.
    Q_PROPERTY(QString sizeNotice READ sizeNotice NOTIFY sizeNoticeChanged FINAL)
    // The largest attachment sent, as the oversized-attachment alert names it.
    Q_PROPERTY(QString attachmentLimitText READ attachmentLimitText NOTIFY attachmentLimitChanged FINAL)
    Q_PROPERTY(int caret READ caret NOTIFY textReplaced FINAL)
    Q_PROPERTY(quelt::chat::MessageInputFormatManager *formatManager READ formatManager CONSTANT FINAL)
    Q_PROPERTY(quelt::chat::MessageInputMentionManager *mentionManager READ mentionManager CONSTANT FINAL)
    Q_PROPERTY(quelt::chat::AttachmentsProvider *attachments READ attachments CONSTANT FINAL)

public:
    enum class KeyResult { handled, ignored };
    using KeyCallback = std::function<KeyResult()>;
    // A member's display name in the room (empty when unknown).
    using MemberName = std::function<QString(const QString &userId)>;

    MessageInputWidgetModel(MessageInputModel *model, KeyCallback onArrowUp, KeyCallback onArrowDown,
                            MemberName memberName, QObject *parent = nullptr);
    ~MessageInputWidgetModel() override;

    MessageInputModel *model() const { return m_model; }
    const MessageInputProperties &properties() const { return m_properties; }

    QString text() const { return m_model->text(); }
    int caret() const { return m_model->caret(); }
    bool isTyping() const { return m_properties.isTyping.value_or(false); }
    QString sizeNotice() const;
    QString attachmentLimitText() const;
    bool hasAttachments() const { return m_properties.hasAttachments.value_or(false); }
    bool replying() const { return m_properties.replayEvent.has_value(); }
    bool editing() const { return m_properties.editEvent.has_value(); }
    bool forwarding() const { return m_properties.forwardEvent.has_value(); }
    bool isMentionSearching() const
    {
        return m_properties.canMentionUsers.value_or(false) && m_properties.isMentionsFound.value_or(false);
    }
    bool canAttach() const { return m_properties.canAttach.value_or(false); }
    bool canSendMoney() const { return m_properties.canSendMoney.value_or(false); }
    bool attachEnabled() const { return canAttach() && !isTyping() && !editing(); }
    QString replyAuthor() const;
    QString replyBody() const;
    QString editBody() const;
    QString forwardText() const;
    MessageInputFormatManager *formatManager() const { return m_model->format(); }
    MessageInputMentionManager *mentionManager() const { return m_model->mentions(); }
    AttachmentsProvider *attachments() const { return m_model->attachments(); }

    // Whether the composer is idle (see the class comment).
    bool isIdle() const;

    // The field's text or selection changed.
    Q_INVOKABLE void edited(const QString &text, int selectionStart, int selectionEnd);
    // A key pressed in the field; true when the composer handled it.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);
    // Enter or the send button. While attachments are being built the send
    // waits for the build (which may then refuse a file over the limit).
    Q_INVOKABLE void submit();
    Q_INVOKABLE void sendMessage();
    Q_INVOKABLE void sendGif(const QString &id, const QString &name, const QUrl &url);
    Q_INVOKABLE void pasteImage(const QByteArray &bytes);
    Q_INVOKABLE void sendMoney();
    Q_INVOKABLE void insertEmoji(const QString &emoji) { m_model->insertEmoji(emoji); }
    Q_INVOKABLE void backspaceEmoji() { m_model->backspaceEmoji(); }
    Q_INVOKABLE void clearReplayEvent();
    Q_INVOKABLE void clearEditEvent();
    Q_INVOKABLE void selectActiveMention();
    Q_INVOKABLE void selectMention(int row);
    // Stores the draft; the view calls it when it goes.
    Q_INVOKABLE void dispose();

signals:
    void propertiesChanged();
    void sizeNoticeChanged();
    void attachmentLimitChanged();
    void textReplaced(const QString &text, int caret);
    // An attachment is over the size limit: nothing was sent.
    void fileTooLarge();
    void sendFailed();
    // The files, or the message, could not be kept until they are sent:
    // why, in words. Nothing was sent; the composer kept everything.
    void filesNotKept(const QString &text);
    void sent();

private:
    bool m_textTooLarge = false;
    void update(const std::function<void(MessageInputProperties &)> &change);

    QPointer<MessageInputModel> m_model;
    KeyCallback m_onArrowUp;
    KeyCallback m_onArrowDown;
    MemberName m_memberName;
    MessageInputProperties m_properties;
    bool m_disposed = false;
    // Enter was pressed while attachments were being built.
    bool m_sendAfterBuild = false;
};

} // namespace quelt::chat
