#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QJSValue>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantList>

#include "MessageTap.h"

namespace quelt {

class ChatMessageAnimatedBackground;
class ChatMessagesListModel;
class MessageSenderLine;

// The slot a message's content bubble is made in. A bubble made here can
// take its message as it is made (`message: parent.message`), so that its
// bindings are evaluated once rather than again when it gets it.
class MessageBubbleSlot : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QQuickItem *message READ message CONSTANT FINAL)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged FINAL)
public:
    MessageBubbleSlot(QQuickItem *message, QQuickItem *parent);

    QQuickItem *message() const { return m_message; }
    QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);

signals:
    void itemChanged();

private:
    QQuickItem *m_message;
    QPointer<QQuickItem> m_item;
};

// One message of the list (the base of ChatMessageItem): the jump
// highlight across the full width, and the bubble frame inset 16 px on both
// sides, 4 px below a message of the same sender and 24 px otherwise.
// Others' messages sit at the left edge; own messages at the right edge, or
// at the left too in the wide layout. The frame holds, 9 px apart, the
// sender line (the first of a run where avatars are shown), the row of the
// content bubble with the error mark of a failed own message 8 px after
// it, and the reactions row.
//
// The parts are made and placed from here, each only once it has
// something to show: a message costs the item, its highlight (one empty
// item until a jump), the frame and its content bubble. The same frame
// written as a column, a row and loaders with their bindings cost every
// message about a dozen objects and fifty bindings.
//
// The content bubble comes from `bubble` (made with the message's item as
// its `message`); without one the body shows as plain text. The item fills
// its parent's width.
class ChatMessageFrame : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString eventId READ eventId WRITE setEventId NOTIFY eventIdChanged FINAL)
    Q_PROPERTY(QObject *jumpNotifier READ jumpNotifier WRITE setJumpNotifier NOTIFY jumpNotifierChanged FINAL)
    Q_PROPERTY(bool isOther READ isOther WRITE setIsOther NOTIFY isOtherChanged FINAL)
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged FINAL)
    Q_PROPERTY(bool sameSenderAbove READ sameSenderAbove WRITE setSameSenderAbove NOTIFY sameSenderAboveChanged FINAL)
    Q_PROPERTY(bool sameSenderBelow MEMBER m_sameSenderBelow NOTIFY sameSenderBelowChanged FINAL)
    Q_PROPERTY(bool showsAvatars READ showsAvatars WRITE setShowsAvatars NOTIFY showsAvatarsChanged FINAL)
    Q_PROPERTY(bool firstOfRun READ firstOfRun WRITE setFirstOfRun NOTIFY firstOfRunChanged FINAL)
    Q_PROPERTY(QString senderName READ senderName WRITE setSenderName NOTIFY senderNameChanged FINAL)
    Q_PROPERTY(QString senderId READ senderId WRITE setSenderId NOTIFY senderIdChanged FINAL)
    Q_PROPERTY(QString avatarUrl READ avatarUrl WRITE setAvatarUrl NOTIFY avatarUrlChanged FINAL)
    Q_PROPERTY(QString body MEMBER m_body NOTIFY bodyChanged FINAL)
    // The shown event's content, for the content bubbles (an empty object
    // until given).
    Q_PROPERTY(QJSValue content READ content WRITE setContent NOTIFY contentChanged FINAL)
    // An own message's transaction id (the media cache's key for it).
    Q_PROPERTY(QString transactionId MEMBER m_transactionId NOTIFY transactionIdChanged FINAL)
    Q_PROPERTY(QDateTime time MEMBER m_time NOTIFY timeChanged FINAL)
    Q_PROPERTY(bool isEdited MEMBER m_isEdited NOTIFY isEditedChanged FINAL)
    Q_PROPERTY(bool isPinned MEMBER m_isPinned NOTIFY isPinnedChanged FINAL)
    // 0 being sent, 1 sent, 2 failed.
    Q_PROPERTY(int status READ status WRITE setStatus NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool showStatus MEMBER m_showStatus NOTIFY showStatusChanged FINAL)
    Q_PROPERTY(bool hasBeenRead MEMBER m_hasBeenRead NOTIFY hasBeenReadChanged FINAL)
    // The menu opens only where the rules allow it.
    Q_PROPERTY(bool menuDisabled MEMBER m_menuDisabled NOTIFY menuDisabledChanged FINAL)
    // The content bubble drawn for this message; none: the plain body.
    Q_PROPERTY(QQmlComponent *bubble READ bubble WRITE setBubble NOTIFY bubbleChanged FINAL)
    Q_PROPERTY(QString itemId MEMBER m_itemId NOTIFY itemIdChanged FINAL)
    // A pending item's facts (ChatMessagesListModel's "pending" role; an
    // empty object until given).
    Q_PROPERTY(QJSValue pending READ pending WRITE setPending NOTIFY pendingChanged FINAL)
    // What the content bubbles look quoted messages and avatars up in.
    Q_PROPERTY(quelt::ChatMessagesListModel *listModel MEMBER m_listModel NOTIFY listModelChanged FINAL)
    Q_PROPERTY(QString roomId MEMBER m_roomId NOTIFY roomIdChanged FINAL)
    // The quoted message and the thread summary, made by the bubble where
    // it has them; none: the bubble has no such part.
    Q_PROPERTY(QQmlComponent *replyPreview MEMBER m_replyPreview NOTIFY replyPreviewChanged FINAL)
    Q_PROPERTY(QQmlComponent *threadSummary MEMBER m_threadSummary NOTIFY threadSummaryChanged FINAL)
    // Why the file of this message did not open, shown in its bubble.
    Q_PROPERTY(QString fileNotice MEMBER m_fileNotice NOTIFY fileNoticeChanged FINAL)
    // The reactions row under the bubble (see ChatMessageReactionChips);
    // chips toggle the user's reaction only where reactions are enabled.
    Q_PROPERTY(QVariantList reactionChips READ reactionChips WRITE setReactionChips NOTIFY reactionChipsChanged FINAL)
    Q_PROPERTY(bool reactionsEnabled READ reactionsEnabled WRITE setReactionsEnabled NOTIFY reactionsEnabledChanged FINAL)
    // How wide the content bubble may be: 600 at most, less the side
    // spacer and the error mark.
    Q_PROPERTY(qreal bubbleMaxWidth READ bubbleMaxWidth NOTIFY bubbleMaxWidthChanged FINAL)
    Q_PROPERTY(bool atLeft READ atLeft NOTIFY sidesChanged FINAL)
    Q_PROPERTY(int topInset READ topInset NOTIFY sidesChanged FINAL)
    Q_PROPERTY(bool showsSenderLine READ showsSenderLine NOTIFY sidesChanged FINAL)
    // The look of the parts the frame draws itself.
    Q_PROPERTY(QColor highlightColor READ highlightColor WRITE setHighlightColor NOTIFY lookChanged FINAL)
    Q_PROPERTY(QFont senderFont READ senderFont WRITE setSenderFont NOTIFY lookChanged FINAL)
    Q_PROPERTY(QColor senderColor READ senderColor WRITE setSenderColor NOTIFY lookChanged FINAL)

public:
    explicit ChatMessageFrame(QQuickItem *parent = nullptr);
    ~ChatMessageFrame() override;

    static constexpr qreal kSide = 16;
    static constexpr qreal kMaxFrame = 600;
    static constexpr qreal kSpacer = 44;
    static constexpr qreal kRowSpacing = 9;
    static constexpr qreal kMarkSpacing = 8;

    QString eventId() const { return m_eventId; }
    void setEventId(const QString &eventId);
    QObject *jumpNotifier() const { return m_jumpNotifier; }
    void setJumpNotifier(QObject *notifier);
    bool isOther() const { return m_isOther; }
    void setIsOther(bool value);
    bool wide() const { return m_wide; }
    void setWide(bool value);
    bool sameSenderAbove() const { return m_sameSenderAbove; }
    void setSameSenderAbove(bool value);
    bool showsAvatars() const { return m_showsAvatars; }
    void setShowsAvatars(bool value);
    bool firstOfRun() const { return m_firstOfRun; }
    void setFirstOfRun(bool value);
    QString senderName() const { return m_senderName; }
    QString senderId() const { return m_senderId; }
    void setSenderId(const QString &id);
    void setSenderName(const QString &name);
    QString avatarUrl() const { return m_avatarUrl; }
    void setAvatarUrl(const QString &url);
    QJSValue content() const;
    void setContent(const QJSValue &content);
    int status() const { return m_status; }
    void setStatus(int status);
    QQmlComponent *bubble() const { return m_bubble; }
    void setBubble(QQmlComponent *bubble);
    QJSValue pending() const;
    void setPending(const QJSValue &pending);
    QVariantList reactionChips() const { return m_reactionChips; }
    void setReactionChips(const QVariantList &chips);
    bool reactionsEnabled() const { return m_reactionsEnabled; }
    void setReactionsEnabled(bool value);
    qreal bubbleMaxWidth() const { return m_bubbleMaxWidth; }
    bool atLeft() const { return m_isOther || m_wide; }
    int topInset() const { return m_sameSenderAbove ? 4 : 24; }
    bool showsSenderLine() const { return m_showsAvatars && m_firstOfRun && atLeft(); }
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor &color);
    QFont senderFont() const { return m_senderFont; }
    void setSenderFont(const QFont &font);
    QColor senderColor() const { return m_senderColor; }
    void setSenderColor(const QColor &color);

    // The item now shows another message (a list reuses its items): the
    // jump highlight and the bubble's state of the previous one go.
    Q_INVOKABLE void restart();
    // The list put the item aside to show another message later: a bubble
    // that can may wait for that message before drawing anything.
    Q_INVOKABLE void pool();

    // The frame's width for a message item of `width` whose parts are this
    // wide (sender line when shown, bubble row, reactions row).
    static qreal frameWidth(qreal width, qreal senderLine, qreal bubbleRow, qreal reactions);

signals:
    void menuRequested(qreal x, qreal y);
    // A tap on the quoted message: jump to it.
    void replyTapped(const QString &eventId);
    // A tap on the file of a pending message that has been sent.
    void fileOpenRequested();
    void senderTapped(const QString &userId);
    void reactionTapped(const QString &key);

    void eventIdChanged();
    void jumpNotifierChanged();
    void isOtherChanged();
    void wideChanged();
    void sameSenderAboveChanged();
    void sameSenderBelowChanged();
    void showsAvatarsChanged();
    void firstOfRunChanged();
    void senderNameChanged();
    void senderIdChanged();
    void avatarUrlChanged();
    void bodyChanged();
    void contentChanged();
    void transactionIdChanged();
    void timeChanged();
    void isEditedChanged();
    void isPinnedChanged();
    void statusChanged();
    void showStatusChanged();
    void hasBeenReadChanged();
    void menuDisabledChanged();
    void bubbleChanged();
    void itemIdChanged();
    void pendingChanged();
    void listModelChanged();
    void roomIdChanged();
    void replyPreviewChanged();
    void threadSummaryChanged();
    void fileNoticeChanged();
    void reactionChipsChanged();
    void reactionsEnabledChanged();
    void bubbleMaxWidthChanged();
    void sidesChanged();
    void lookChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    void sidesMaybeChanged(bool before);
    void makeBubble();
    void updateSenderLine();
    void updateErrorMark();
    void updateReactions();
    void relayout();
    void updateBubbleMaxWidth();
    void layOut();

    QString m_eventId;
    QPointer<QObject> m_jumpNotifier;
    bool m_isOther = true;
    bool m_wide = false;
    bool m_sameSenderAbove = false;
    bool m_sameSenderBelow = false;
    bool m_showsAvatars = false;
    bool m_firstOfRun = false;
    QString m_senderName;
    QString m_senderId;
    QString m_avatarUrl;
    QString m_body;
    mutable QJSValue m_content;
    QString m_transactionId;
    QDateTime m_time;
    bool m_isEdited = false;
    bool m_isPinned = false;
    int m_status = 1;
    bool m_showStatus = true;
    bool m_hasBeenRead = false;
    bool m_menuDisabled = false;
    QPointer<QQmlComponent> m_bubble;
    QString m_itemId;
    mutable QJSValue m_pending;
    ChatMessagesListModel *m_listModel = nullptr;
    QString m_roomId;
    QQmlComponent *m_replyPreview = nullptr;
    QQmlComponent *m_threadSummary = nullptr;
    QString m_fileNotice;
    QVariantList m_reactionChips;
    bool m_reactionsEnabled = false;
    qreal m_bubbleMaxWidth = 0;
    QColor m_highlightColor;
    QFont m_senderFont;
    QColor m_senderColor;

    bool m_complete = false;
    bool m_laying = false;
    bool m_again = false;
    bool m_lineShown = false;
    bool m_markShown = false;
    ChatMessageAnimatedBackground *m_highlight;
    QQuickItem *m_frame;
    MessageSenderLine *m_senderLine;
    MessageBubbleSlot *m_slot;
    QQmlComponent *m_madeFrom = nullptr;
    QQuickItem *m_errorMark;
    QQuickItem *m_errorGlyph = nullptr;
    QQuickItem *m_reactions = nullptr;

    // A secondary press waiting to become a tap.
    MessageTap m_tap;
};

} // namespace quelt
