#include "MessageInfoMarks.h"

#include "ChatMessageDateFormat.h"
#include "MessageTextLine.h"
#include "QueltFonts.h"

#include <QPainter>

#include <cmath>

namespace quelt {

namespace {

constexpr qreal kSpacing = 2;
constexpr int kPinnedGlyph = 59658;
constexpr int kPending = 59477;
constexpr int kRead = 59478;
constexpr int kSent = 59476;

QFont iconFont(const char *family)
{
    QFont font;
    font.setFamily(QString::fromLatin1(family));
    font.setPixelSize(12);
    return font;
}

} // namespace

// One drawn part.
struct MessageInfoMarks::Piece : MessageTextLine {
    using MessageTextLine::MessageTextLine;
};

MessageInfoPart::MessageInfoPart(const QString &name, QQuickItem *parent) : QQuickItem(parent)
{
    setObjectName(name);
    setVisible(false);
}

void MessageInfoPart::show(const QString &text, int codePoint)
{
    if (text == m_text && codePoint == m_codePoint)
        return;
    m_text = text;
    m_codePoint = codePoint;
    emit changed();
}

MessageInfoMarks::MessageInfoMarks(QQuickItem *parent)
    : QQuickPaintedItem(parent),
      m_editedPart(new MessageInfoPart(QStringLiteral("editedMark"), this)),
      m_pinnedPart(new MessageInfoPart(QStringLiteral("pinnedMark"), this)),
      m_timePart(new MessageInfoPart(QStringLiteral("messageTime"), this)),
      m_statusPart(new MessageInfoPart(QStringLiteral("statusMark"), this))
{
    setAntialiasing(true);
}

MessageInfoMarks::~MessageInfoMarks() = default;

int MessageInfoMarks::statusCodePoint(int status, bool hasBeenRead)
{
    return status == 0 ? kPending : (hasBeenRead ? kRead : kSent);
}

void MessageInfoMarks::setMark(bool &field, bool value)
{
    if (field == value)
        return;
    field = value;
    relayout();
    emit marksChanged();
}

void MessageInfoMarks::setTime(const QDateTime &time)
{
    if (time == m_time && time.isValid() == m_time.isValid())
        return;
    m_time = time;
    relayout();
    emit marksChanged();
}

void MessageInfoMarks::setStatus(int status)
{
    if (status == m_status)
        return;
    m_status = status;
    relayout();
    emit marksChanged();
}

void MessageInfoMarks::setTint(const QColor &tint)
{
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
    emit tintChanged();
}

void MessageInfoMarks::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    relayout();
    emit fontChanged();
}

void MessageInfoMarks::setEditedText(const QString &text)
{
    if (text == m_editedText)
        return;
    m_editedText = text;
    relayout();
    emit marksChanged();
}

void MessageInfoMarks::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_complete = true;
    relayout();
}

void MessageInfoMarks::relayout()
{
    // Laid out once all of the first inputs are given, then at each change.
    if (!m_complete)
        return;
    const bool statusShown = m_showStatus && m_status != 2;
    const QString timeText = ChatMessageDateFormat().time(m_time);
    const int statusGlyph = statusCodePoint(m_status, m_hasBeenRead);
    m_timePart->show(timeText, 0);
    m_statusPart->show(QString(), statusGlyph);

    m_pieces.clear();
    struct Placed {
        MessageInfoPart *part;
        Piece *piece;
        enum { Top, Centre, Bottom } align;
    };
    std::vector<Placed> row;
    const auto add = [&](MessageInfoPart *part, const QString &text, const QFont &font, auto align) {
        m_pieces.push_back(std::make_unique<Piece>(text, font));
        row.push_back({part, m_pieces.back().get(), align});
    };
    if (m_isEdited)
        add(m_editedPart, m_editedText, m_font, Placed::Top);
    if (m_isPinned)
        add(m_pinnedPart, QueltIconGlyph{QString(), char32_t(kPinnedGlyph)}.text(), iconFont("AppIcons12"), Placed::Centre);
    add(m_timePart, timeText, m_font, Placed::Top);
    if (statusShown)
        add(m_statusPart, QueltIconGlyph{QString(), char32_t(statusGlyph)}.text(), iconFont("QueltIcons12"), Placed::Bottom);

    qreal height = 0;
    for (const Placed &p : row)
        height = std::max(height, p.piece->box.height());
    qreal x = 0;
    for (const Placed &p : row) {
        QRectF &box = p.piece->box;
        const qreal y = p.align == Placed::Top ? 0
                        : (p.align == Placed::Centre ? std::floor((height - box.height()) / 2 + 0.5) : height - 2 - box.height());
        box.moveTopLeft(QPointF(x, y));
        x += box.width() + kSpacing;
    }
    const qreal width = row.empty() ? 0 : x - kSpacing;

    for (MessageInfoPart *part : {m_editedPart, m_pinnedPart, m_timePart, m_statusPart}) {
        const auto placed = std::find_if(row.begin(), row.end(), [part](const Placed &p) { return p.part == part; });
        part->setVisible(placed != row.end());
        if (placed != row.end()) {
            part->setPosition(placed->piece->box.topLeft());
            part->setSize(placed->piece->box.size());
        }
    }
    setImplicitSize(width, height);
    update();
}

void MessageInfoMarks::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setPen(m_tint);
    for (const auto &piece : m_pieces)
        piece->layout.draw(painter, piece->box.topLeft());
}

} // namespace quelt
