/*
 * Shows a sender's avatar and name as one painted item with two text children, the initial and the
 * name. `show` makes the texts on first use, lays them out when the name, colour key or font
 * changes, and starts the picture through an incubator. The painted circle and its initial stand
 * in until the picture reports that it is ready; `pictureStatusChanged` then hides the initial and
 * repaints. Mouse events pass through `m_tap`, which decides when `tapped` is emitted.
 */
#include "MessageSenderLine.h"

#include "AvatarHelper.h"
#include "MessageParts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlContext>
#include <QQmlIncubator>

#include <cmath>

namespace quelt {

namespace {

constexpr int kImageReady = 1; // Image.Ready

const QByteArray kPictureQml = "import Quelt.Ui as Ui\nUi.CircleImage { objectName: \"avatarPicture\"; size: 18 }";
// Texts drawn by text items look exactly like every other text of the
// window (a painted text lacks the window's gamma on its edges).
const QByteArray kTextQml = "import QtQuick\nText { textFormat: Text.PlainText }";

// The middle of a size as centring anchors take it: an odd whole size
// is split at its larger half, so the item stays on whole pixels.
qreal middle(qreal size)
{
    return int(size) % 2 ? (size + 1) / 2 : size / 2;
}

// Centred as an anchored item is.
qreal centred(qreal room, qreal size)
{
    // A 17 px item in 18 px of room lands at 9 - 9 = 0, where plain halving would give 0.5 and
    // blur it.
    return middle(room) - middle(size);
}

} // namespace

// Makes the picture between frames, as an asynchronous loader would, and
// hands it to the line once it is whole.
class MessageSenderLine::PictureIncubator : public QQmlIncubator {
public:
    PictureIncubator(MessageSenderLine *line, QString source)
        : QQmlIncubator(Asynchronous), m_line(line), m_source(std::move(source))
    {
    }

protected:
    // Runs before the object is completed, so the picture has its place and source from the start.
    void setInitialState(QObject *object) override
    {
        // The QObject parent owns the picture; the item parent set below makes it visible.
        object->setParent(m_line);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            item->setParentItem(m_line);
            item->setPosition(QPointF(0, m_line->m_avatarY));
        }
        object->setProperty("source", m_source);
    }
    void statusChanged(Status status) override
    {
        // Loading and error states pass through here too; after an error the painted circle simply
        // stays.
        if (status != Ready)
            return;
        auto *picture = qobject_cast<QQuickItem *>(object());
        if (!picture)
            return;
        m_line->m_picture = picture;
        // The picture is a QML type, so signal and slot are matched by name at run time. Renaming
        // the slot would not fail the build.
        QObject::connect(picture, SIGNAL(statusChanged()), m_line, SLOT(pictureStatusChanged()));
        // The image may already have loaded before the connection was made, so its state is read
        // once directly.
        m_line->pictureStatusChanged();
    }

private:
    MessageSenderLine *m_line;
    QString m_source;
};

MessageSenderLine::MessageSenderLine(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setObjectName(QStringLiteral("senderLine"));
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setCursor(Qt::PointingHandCursor);
}

MessageSenderLine::~MessageSenderLine()
{
    // Aborts an unfinished incubation while the members it writes to still exist.
    if (m_incubator)
        m_incubator->clear();
}

void MessageSenderLine::show(const QString &name, const QString &colorKey, const QString &avatarUrl, const QFont &font,
                             const QColor &colour)
{
    if (!m_nameText) {
        // Without an engine nothing is stored, so a later call starts afresh.
        QQmlEngine *engine = qmlEngine(this);
        if (!engine)
            return;
        QQmlComponent *text = messagePartComponent(engine, kTextQml);
        m_initialText = makeMessagePart(text, this, this, {{QStringLiteral("color"), QColor(Qt::white)}});
        m_nameText = makeMessagePart(text, this, this, {{QStringLiteral("objectName"), QStringLiteral("senderName")}});
        if (!m_initialText || !m_nameText)
            return;
    }
    // `m_laidOut` forces the first layout even when the values equal the defaults, such as an
    // empty name.
    if (name != m_name || colorKey != m_colorKey || font != m_font || !m_laidOut) {
        m_name = name;
        m_colorKey = colorKey;
        m_font = font;
        relayout();
    }
    if (colour != m_colour) {
        m_colour = colour;
        m_nameText->setProperty("color", colour);
    }
    if (avatarUrl != m_avatarUrl) {
        // Must come before the assignment, because `dropPicture` clears `m_avatarUrl`.
        dropPicture();
        m_avatarUrl = avatarUrl;
        makePicture();
    } else if (!m_incubator && !avatarUrl.isEmpty()) {
        makePicture();
    }
}

void MessageSenderLine::dropPicture()
{
    // Clearing aborts a picture still being made but does not delete a finished one, which is why
    // `m_picture` is deleted separately.
    if (m_incubator)
        m_incubator->clear();
    m_incubator.reset();
    if (m_picture)
        m_picture->deleteLater();
    // The deletion is deferred, so the pointer is reset now for `pictureShown` to be false in the
    // call below.
    m_picture = nullptr;
    // With the address forgotten, showing the same one again makes a new picture.
    m_avatarUrl.clear();
    pictureStatusChanged();
}

// The address is percent-encoded whole, so its own slashes do not split the image URL's path:
// `a/b` becomes `a%2Fb`.
void MessageSenderLine::makePicture()
{
    QQmlEngine *engine = qmlEngine(this);
    if (m_avatarUrl.isEmpty() || !engine)
        return;
    // As a script's encodeURIComponent writes the address.
    const QString source = QStringLiteral("image://quelt-media/")
                           + QString::fromLatin1(QUrl::toPercentEncoding(m_avatarUrl, "!~*'()"));
    // Kept as a member because creation goes on after this method returns.
    m_incubator = std::make_unique<PictureIncubator>(this, source);
    messagePartComponent(engine, kPictureQml)->create(*m_incubator, qmlContext(this));
}

bool MessageSenderLine::pictureShown() const
{
    return m_picture && m_picture->property("status").toInt() == kImageReady;
}

// Fonts and texts are set before the implicit sizes are read, as the sizes follow from them. With
// a name 22 px high the line is 22 high, the avatar sits at y = 11 - 9 = 2 and the name at x = 18
// + 6 = 24.
void MessageSenderLine::relayout()
{
    m_laidOut = true;
    QFont initialFont = QGuiApplication::font();
    // 18 * 0.55 = 9.9, rounded to 10 px.
    initialFont.setPixelSize(int(std::lround(kAvatar * 0.55)));
    m_initialText->setProperty("font", initialFont);
    m_initialText->setProperty("text", AvatarHelper::initialOf(m_name));
    m_initialColour = AvatarHelper::colorOf(m_colorKey.isEmpty() ? m_name : m_colorKey);
    m_nameText->setProperty("font", m_font);
    m_nameText->setProperty("text", m_name);

    const QSizeF name(m_nameText->implicitWidth(), m_nameText->implicitHeight());
    const qreal height = std::max(kAvatar, name.height());
    m_avatarY = centred(height, kAvatar);
    m_nameText->setPosition(QPointF(kAvatar + kGap, centred(height, name.height())));
    m_initialText->setPosition(QPointF(centred(kAvatar, m_initialText->implicitWidth()),
                                       m_avatarY + centred(kAvatar, m_initialText->implicitHeight())));
    if (m_picture)
        m_picture->setY(m_avatarY);
    setImplicitSize(kAvatar + kGap + name.width(), height);
    setSize(QSizeF(implicitWidth(), implicitHeight()));
    // A new initial colour needs a repaint even when the size stays the same.
    update();
}

void MessageSenderLine::paint(QPainter *painter)
{
    // The initial's circle stays until the picture is on screen.
    if (pictureShown())
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_initialColour);
    painter->drawRoundedRect(QRectF(0, m_avatarY, kAvatar, kAvatar), kAvatar / 2, kAvatar / 2);
}

void MessageSenderLine::pictureStatusChanged()
{
    // `dropPicture` can run before `show` has made the texts.
    if (m_initialText)
        m_initialText->setVisible(!pictureShown());
    update();
}

void MessageSenderLine::mousePressEvent(QMouseEvent *event)
{
    // The event stays accepted, so this item keeps the mouse and receives the moves and the
    // release.
    m_tap.press(*event);
}

void MessageSenderLine::mouseMoveEvent(QMouseEvent *event)
{
    m_tap.move(*event);
}

void MessageSenderLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tap.release(*event))
        emit tapped();
}

void MessageSenderLine::mouseUngrabEvent()
{
    // Another item took the mouse, so no release will come to end this press.
    m_tap.cancel();
}

} // namespace quelt
