/*
 * Builds the parts of one message and places them by hand, without QML layouts. Setters store
 * their value and signal it; those that affect a part refresh it through an update method, and
 * relayout() follows where sizes or places may change. Until componentComplete() sets m_complete
 * that work is held back, and then it is done once for all the parts. Size changes of the bubble
 * and the reactions row come back into relayout(), which repeats layOut() until the sizes settle.
 * When a list reuses the item, restart() and pool() pass the news to the highlight and the bubble.
 */
#include "ChatMessageFrame.h"

#include "ChatMessageAnimatedBackground.h"
#include "ChatMessagesListModel.h"
#include "MessageParts.h"
#include "MessageSenderLine.h"

#include <QMouseEvent>
#include <QQmlContext>

#include <algorithm>

namespace quelt {

namespace {

const QUrl kPlainBubble(QStringLiteral("qrc:/qt/qml/Quelt/Features/Chat/Message/qml/ChatMessagePlainBubble.qml"));
const QByteArray kErrorMarkQml =
    "import Quelt.Core.Theme\nQueltIcon { family: \"AppIcons24\"; codePoint: 59677; color: \"#D92121\" }";
const QByteArray kReactionsQml = "import Quelt.Features.Chat.Message\nChatMessageReactions {}";

// Looked up in the meta object because setProperty() with an undeclared name would quietly add a
// dynamic property. A null object has no properties.
bool hasProperty(const QObject *object, const char *name)
{
    return object && object->metaObject()->indexOfProperty(name) >= 0;
}

// The lookup needs the full signature, such as "reused()", while the call takes the bare name.
// Checking first avoids the warning invokeMethod() prints for a missing method.
void callIfPresent(QObject *object, const char *signature, const char *name)
{
    if (object && object->metaObject()->indexOfMethod(signature) >= 0)
        QMetaObject::invokeMethod(object, name);
}

// An item made from a component and shown no more: gone with the next turn
// of the event loop, as a loader lets it go.
void letGo(QQuickItem *item)
{
    if (!item)
        return;
    // Hidden and unparented at once, since deleteLater() leaves the item alive for now and it
    // would be drawn along with its replacement.
    item->setVisible(false);
    item->setParentItem(nullptr);
    item->deleteLater();
}

} // namespace

MessageBubbleSlot::MessageBubbleSlot(QQuickItem *message, QQuickItem *parent) : QQuickItem(parent), m_message(message)
{
    setObjectName(QStringLiteral("bubble"));
}

void MessageBubbleSlot::setItem(QQuickItem *item)
{
    if (item == m_item)
        return;
    m_item = item;
    emit itemChanged();
}

// The highlight is the first child, so it is drawn behind the frame. The frame must be initialised
// before the sender line, the slot and the error mark, which take it as their parent.
ChatMessageFrame::ChatMessageFrame(QQuickItem *parent)
    : QQuickItem(parent),
      m_highlight(new ChatMessageAnimatedBackground(this)),
      m_frame(new QQuickItem(this)),
      m_senderLine(new MessageSenderLine(m_frame)),
      m_slot(new MessageBubbleSlot(this, m_frame)),
      m_errorMark(new QQuickItem(m_frame))
{
    // The highlight takes its inputs like an item made by QML would.
    static_cast<QQmlParserStatus *>(m_highlight)->classBegin();
    m_highlight->setObjectName(QStringLiteral("highlight"));
    m_frame->setObjectName(QStringLiteral("bubbleFrame"));
    m_senderLine->setVisible(false);
    m_errorMark->setObjectName(QStringLiteral("errorMark"));
    m_errorMark->setVisible(false);
    // Only the right button is taken here; other presses pass on to whatever lies beneath.
    setAcceptedMouseButtons(Qt::RightButton);
    // The id is read when the tap comes, so a reused item reports its present sender.
    connect(m_senderLine, &MessageSenderLine::tapped, this, [this] { emit senderTapped(m_senderId); });
}

ChatMessageFrame::~ChatMessageFrame() = default;

qreal ChatMessageFrame::frameWidth(qreal width, qreal senderLine, qreal bubbleRow, qreal reactions)
{
    // The widest part decides, within the limits. At width 400 with parts of 120, 250 and 180 it
    // is min(600, 368, 250) = 250; at width 800 with a row of 700 it is 600.
    return std::min({kMaxFrame, width - 2 * kSide, std::max({senderLine, bubbleRow, reactions})});
}

void ChatMessageFrame::setEventId(const QString &eventId)
{
    if (eventId == m_eventId)
        return;
    m_eventId = eventId;
    m_highlight->setEventId(eventId);
    emit eventIdChanged();
}

void ChatMessageFrame::setJumpNotifier(QObject *notifier)
{
    if (notifier == m_jumpNotifier)
        return;
    m_jumpNotifier = notifier;
    m_highlight->setNotifier(notifier);
    emit jumpNotifierChanged();
}

// `before` is what showsSenderLine() gave before the caller changed its field. The sender line is
// refreshed only if that answer changed, but the layout runs in any case, since the side or the
// top inset may have changed alone.
void ChatMessageFrame::sidesMaybeChanged(bool before)
{
    emit sidesChanged();
    if (!m_complete)
        return;
    if (before != showsSenderLine())
        updateSenderLine();
    relayout();
}

void ChatMessageFrame::setIsOther(bool value)
{
    if (value == m_isOther)
        return;
    // Must be read before the assignment, as showsSenderLine() is computed from the fields each
    // time.
    const bool before = showsSenderLine();
    m_isOther = value;
    emit isOtherChanged();
    // The error mark depends on isOther too, and has to be up to date before the layout that
    // sidesMaybeChanged() runs.
    if (m_complete)
        updateErrorMark();
    sidesMaybeChanged(before);
}

void ChatMessageFrame::setWide(bool value)
{
    if (value == m_wide)
        return;
    const bool before = showsSenderLine();
    m_wide = value;
    emit wideChanged();
    sidesMaybeChanged(before);
}

void ChatMessageFrame::setSameSenderAbove(bool value)
{
    if (value == m_sameSenderAbove)
        return;
    const bool before = showsSenderLine();
    m_sameSenderAbove = value;
    emit sameSenderAboveChanged();
    sidesMaybeChanged(before);
}

void ChatMessageFrame::setShowsAvatars(bool value)
{
    if (value == m_showsAvatars)
        return;
    const bool before = showsSenderLine();
    m_showsAvatars = value;
    emit showsAvatarsChanged();
    sidesMaybeChanged(before);
}

void ChatMessageFrame::setFirstOfRun(bool value)
{
    if (value == m_firstOfRun)
        return;
    const bool before = showsSenderLine();
    m_firstOfRun = value;
    emit firstOfRunChanged();
    sidesMaybeChanged(before);
}

void ChatMessageFrame::setSenderId(const QString &id)
{
    if (id == m_senderId)
        return;
    m_senderId = id;
    emit senderIdChanged();
    // The initial's colour is the sender's.
    if (m_complete && showsSenderLine())
        updateSenderLine();
}

void ChatMessageFrame::setSenderName(const QString &name)
{
    if (name == m_senderName)
        return;
    m_senderName = name;
    emit senderNameChanged();
    // Unlike the id or the picture, the name can change the width of the line, so the parts are
    // placed again.
    if (m_complete && showsSenderLine()) {
        updateSenderLine();
        relayout();
    }
}

void ChatMessageFrame::setAvatarUrl(const QString &url)
{
    if (url == m_avatarUrl)
        return;
    m_avatarUrl = url;
    emit avatarUrlChanged();
    if (m_complete && showsSenderLine())
        updateSenderLine();
}

QJSValue ChatMessageFrame::content() const
{
    // The empty object is made at the first read and kept, so bindings can read fields of it and
    // later reads get the same object. Without an engine the value stays undefined.
    if (m_content.isUndefined())
        if (QJSEngine *engine = qjsEngine(this))
            m_content = engine->newObject();
    return m_content;
}

void ChatMessageFrame::setContent(const QJSValue &content)
{
    // Objects are compared by identity: a new object with equal fields counts as a change, while
    // one altered in place and set again does not.
    if (content.strictlyEquals(m_content))
        return;
    m_content = content;
    emit contentChanged();
}

QJSValue ChatMessageFrame::pending() const
{
    if (m_pending.isUndefined())
        if (QJSEngine *engine = qjsEngine(this))
            m_pending = engine->newObject();
    return m_pending;
}

void ChatMessageFrame::setPending(const QJSValue &pending)
{
    if (pending.strictlyEquals(m_pending))
        return;
    m_pending = pending;
    emit pendingChanged();
}

void ChatMessageFrame::setStatus(int status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
    // The mark takes width from the bubble, so the layout follows the update.
    if (m_complete) {
        updateErrorMark();
        relayout();
    }
}

void ChatMessageFrame::setBubble(QQmlComponent *bubble)
{
    if (bubble == m_bubble)
        return;
    m_bubble = bubble;
    emit bubbleChanged();
    if (m_complete) {
        makeBubble();
        relayout();
    }
}

void ChatMessageFrame::setReactionChips(const QVariantList &chips)
{
    if (chips == m_reactionChips)
        return;
    m_reactionChips = chips;
    emit reactionChipsChanged();
    if (m_complete) {
        updateReactions();
        relayout();
    }
}

void ChatMessageFrame::setReactionsEnabled(bool value)
{
    if (value == m_reactionsEnabled)
        return;
    m_reactionsEnabled = value;
    emit reactionsEnabledChanged();
    // A row not made yet gets the value in updateReactions().
    if (m_reactions)
        m_reactions->setProperty("tappable", value);
}

void ChatMessageFrame::setHighlightColor(const QColor &color)
{
    if (color == m_highlightColor)
        return;
    m_highlightColor = color;
    m_highlight->setColor(color);
    emit lookChanged();
}

void ChatMessageFrame::setSenderFont(const QFont &font)
{
    if (font == m_senderFont)
        return;
    m_senderFont = font;
    emit lookChanged();
    if (m_complete && showsSenderLine()) {
        updateSenderLine();
        relayout();
    }
}

void ChatMessageFrame::setSenderColor(const QColor &color)
{
    if (color == m_senderColor)
        return;
    m_senderColor = color;
    emit lookChanged();
    if (m_complete && showsSenderLine())
        updateSenderLine();
}

void ChatMessageFrame::restart()
{
    // The highlight looks for a jump to the event id it holds now, so the new id has to be set
    // before this call.
    m_highlight->restart();
    QQuickItem *item = m_slot->item();
    // The bubble item itself is kept for the next message, so state left from the last one is
    // reset here. Both hooks are optional for a bubble.
    if (hasProperty(item, "reached"))
        item->setProperty("reached", false);
    callIfPresent(item, "reused()", "reused");
}

void ChatMessageFrame::pool()
{
    callIfPresent(m_slot->item(), "pooled()", "pooled");
}

void ChatMessageFrame::componentComplete()
{
    QQuickItem::componentComplete();
    // The context comes first: completing the highlight may play a waiting jump at once, and that
    // needs the engine found through it. The call below pairs with classBegin() in the
    // constructor.
    QQmlEngine::setContextForObject(m_highlight, qmlContext(this));
    static_cast<QQmlParserStatus *>(m_highlight)->componentComplete();
    // Set before the updates, because relayout() returns at once while it is false.
    m_complete = true;
    // The bubble is made knowing how wide it may be, so that its text is
    // laid out once.
    updateErrorMark();
    // Follows the error mark, whose width is taken off, and comes before the bubble and the
    // reactions row, which are made with the result.
    updateBubbleMaxWidth();
    makeBubble();
    updateSenderLine();
    updateReactions();
    relayout();
}

void ChatMessageFrame::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    m_highlight->setSize(newGeometry.size());
    // The places depend on the width alone. layOut() sets the implicit height, which can come back
    // here as a change of height and must not start another layout.
    if (newGeometry.width() != oldGeometry.width())
        relayout();
}

void ChatMessageFrame::makeBubble()
{
    QQmlComponent *component = m_bubble;
    if (!component) {
        QQmlEngine *engine = qmlEngine(this);
        component = engine ? messagePartComponent(engine, kPlainBubble) : nullptr;
    }
    // The same component with its bubble still alive needs nothing new. If the last attempt made
    // no item, this one tries again.
    if (component == m_madeFrom && m_slot->item())
        return;
    if (QQuickItem *old = m_slot->item()) {
        // Disconnected first, so that the old bubble's last size changes no longer reach
        // relayout().
        old->disconnect(this);
        m_slot->setItem(nullptr);
        letGo(old);
    }
    m_madeFrom = component;
    // The context a component was declared in lets the bubble see the ids around that declaration.
    // A component without one, such as one loaded from a URL, uses this item's context.
    QQmlContext *context = component ? component->creationContext() : nullptr;
    if (!context)
        context = qmlContext(this);
    if (!component || !context)
        return;
    // Bindings wait for completeCreate(), so the parent and the message set in between are there
    // when they are first evaluated.
    QObject *made = component->beginCreate(context);
    auto *item = qobject_cast<QQuickItem *>(made);
    // The root object may be something other than an item, or null on failure; the slot then stays
    // empty.
    if (!item) {
        delete made;
        return;
    }
    // The QObject parent owns the bubble and deletes it with the slot; the parent item only places
    // it in the scene.
    item->setParent(m_slot);
    item->setParentItem(m_slot);
    if (hasProperty(item, "message"))
        component->setInitialProperties(item, {{QStringLiteral("message"), QVariant::fromValue<QObject *>(this)}});
    component->completeCreate();
    m_slot->setItem(item);
    // Connected after completion, so sizes set during creation start no layout. The callers run
    // one themselves.
    connect(item, &QQuickItem::widthChanged, this, &ChatMessageFrame::relayout);
    connect(item, &QQuickItem::heightChanged, this, &ChatMessageFrame::relayout);
}

void ChatMessageFrame::updateSenderLine()
{
    if (!showsSenderLine()) {
        // m_lineShown records what is really shown, so the picture is dropped once, when the line
        // goes, and not at each call.
        if (m_lineShown) {
            m_lineShown = false;
            m_senderLine->setVisible(false);
            m_senderLine->dropPicture();
        }
        return;
    }
    // The context may be set only once on an object, hence the check.
    if (!qmlContext(m_senderLine))
        QQmlEngine::setContextForObject(m_senderLine, qmlContext(this));
    m_senderLine->show(m_senderName, m_senderId, m_avatarUrl, m_senderFont, m_senderColor);
    m_lineShown = true;
    m_senderLine->setVisible(true);
}

void ChatMessageFrame::updateErrorMark()
{
    const bool shown = !m_isOther && m_status == 2;
    // The glyph is made at the first failure and kept; later changes only show or hide the mark.
    if (shown && !m_errorGlyph) {
        if (QQmlEngine *engine = qmlEngine(this)) {
            m_errorGlyph = makeMessagePart(messagePartComponent(engine, kErrorMarkQml), this, m_errorMark);
            if (m_errorGlyph)
                m_errorMark->setSize(QSizeF(m_errorGlyph->width(), m_errorGlyph->height()));
        }
    }
    // If the glyph could not be made the mark counts as not shown, and the layout leaves no gap
    // for it.
    m_markShown = shown && m_errorGlyph;
    m_errorMark->setVisible(m_markShown);
}

void ChatMessageFrame::updateReactions()
{
    if (m_reactionChips.isEmpty()) {
        if (m_reactions) {
            m_reactions->disconnect(this);
            letGo(m_reactions);
            // layOut() takes a non-null pointer to mean that the row is shown, so it is cleared
            // along with the row.
            m_reactions = nullptr;
        }
        return;
    }
    if (!m_reactions) {
        QQmlEngine *engine = qmlEngine(this);
        if (!engine)
            return;
        // The row starts with the current values; later ones are pushed into it by setProperty()
        // here, in setReactionsEnabled() and in updateBubbleMaxWidth().
        m_reactions = makeMessagePart(messagePartComponent(engine, kReactionsQml), this, m_frame,
                                      {{QStringLiteral("chips"), m_reactionChips},
                                       {QStringLiteral("tappable"), m_reactionsEnabled},
                                       {QStringLiteral("maxWidth"), m_bubbleMaxWidth}});
        if (!m_reactions)
            return;
        // The row is known here only as a QQuickItem, so its own signal has to be connected by
        // name.
        connect(m_reactions, SIGNAL(tapped(QString)), this, SIGNAL(reactionTapped(QString)));
        connect(m_reactions, &QQuickItem::widthChanged, this, &ChatMessageFrame::relayout);
        connect(m_reactions, &QQuickItem::heightChanged, this, &ChatMessageFrame::relayout);
        return;
    }
    m_reactions->setProperty("chips", m_reactionChips);
}

void ChatMessageFrame::relayout()
{
    if (!m_complete)
        return;
    // A part that resizes while it is placed (a bubble following the new
    // widest width) places the parts again.
    if (m_laying) {
        m_again = true;
        return;
    }
    m_laying = true;
    // Four rounds at most, so that parts which keep resizing each other cannot loop forever.
    // Usually a round in which nothing resized ends it sooner.
    for (int round = 0; round < 4; ++round) {
        m_again = false;
        layOut();
        if (!m_again)
            break;
    }
    m_laying = false;
}

void ChatMessageFrame::updateBubbleMaxWidth()
{
    // At width 400 this is 368 - 44 = 324, and with a mark 24 wide it is 324 - 32 = 292.
    const qreal maxWidth = std::min(kMaxFrame, width() - 2 * kSide) - kSpacer
                           - (m_markShown ? m_errorMark->width() + kMarkSpacing : 0);
    // Stopping at an equal width lets relayout() settle: a repeated round signals nothing, so the
    // bubble is not resized again.
    if (maxWidth == m_bubbleMaxWidth)
        return;
    m_bubbleMaxWidth = maxWidth;
    if (m_reactions)
        m_reactions->setProperty("maxWidth", maxWidth);
    emit bubbleMaxWidthChanged();
}

void ChatMessageFrame::layOut()
{
    const qreal width = this->width();
    const bool markShown = m_markShown;
    updateBubbleMaxWidth();

    // Read after the widest width was updated, as the bubble may have resized in answer to it.
    QQuickItem *bubble = m_slot->item();
    const QSizeF bubbleSize = bubble ? QSizeF(bubble->width(), bubble->height()) : QSizeF();
    m_slot->setSize(bubbleSize);
    const QSizeF markSize = markShown ? m_errorMark->size() : QSizeF();
    const qreal rowWidth = bubbleSize.width() + (markShown ? kMarkSpacing + markSize.width() : 0);
    const qreal rowHeight = std::max(bubbleSize.height(), markSize.height());
    const bool lineShown = m_lineShown;
    const bool reactionsShown = m_reactions != nullptr;
    const qreal frameWidth = ChatMessageFrame::frameWidth(width, lineShown ? m_senderLine->implicitWidth() : 0, rowWidth,
                                                          reactionsShown ? m_reactions->width() : 0);

    // y is the running height inside the frame. With a sender line of 20, a bubble of 40 and
    // reactions of 28, the bubble sits at 29 and the reactions at 78, and the frame ends at 106.
    qreal y = 0;
    if (lineShown) {
        m_senderLine->setPosition(QPointF(0, 0));
        y += m_senderLine->height() + kRowSpacing;
    }
    m_slot->setPosition(QPointF(0, y));
    // The mark lines up with the bottom of the bubble: beside a bubble 40 high, a mark of 24
    // starts 16 below the bubble's top.
    if (markShown)
        m_errorMark->setPosition(QPointF(bubbleSize.width() + kMarkSpacing, y + bubbleSize.height() - markSize.height()));
    y += rowHeight;
    if (reactionsShown) {
        y += kRowSpacing;
        m_reactions->setPosition(QPointF(atLeft() ? 0 : frameWidth - m_reactions->width(), y));
        y += m_reactions->height();
    }
    // At the right edge the frame is placed from its width: 400 - 16 - 250 puts it at 134.
    m_frame->setPosition(QPointF(atLeft() ? kSide : width - kSide - frameWidth, topInset()));
    m_frame->setSize(QSizeF(frameWidth, y));
    // The height the item asks for includes the inset above the frame: 106 with an inset of 24
    // gives 130.
    setImplicitHeight(topInset() + y);
}

void ChatMessageFrame::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the items beneath, and this item gets no move or release for it.
    if (event->button() != Qt::RightButton || m_menuDisabled) {
        event->ignore();
        return;
    }
    m_tap.press(*event);
}

void ChatMessageFrame::mouseMoveEvent(QMouseEvent *event)
{
    m_tap.move(*event);
}

void ChatMessageFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // The menu may have been disabled while the button was down, so it is checked again. release()
    // stands first so that it runs either way.
    if (m_tap.release(*event) && !m_menuDisabled)
        emit menuRequested(event->position().x(), event->position().y());
}

void ChatMessageFrame::mouseUngrabEvent()
{
    // Another item, such as a list being dragged, can take the mouse over; no release comes then,
    // so the waiting press is dropped here.
    m_tap.cancel();
}

} // namespace quelt
