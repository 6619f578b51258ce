#include "EmojiGlyph.h"

#include "EmojiFonts.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace quelt {

namespace {

// About 16 MB of pictures: every emoji of the catalogue at two sizes.
constexpr qsizetype kCacheBytes = 16 * 1024 * 1024;

struct PictureCache {
    QMutex mutex; // items of windows on other render threads paint too
    QCache<QString, QImage> pictures{kCacheBytes};
};

PictureCache &cache()
{
    static PictureCache shared;
    return shared;
}

} // namespace

EmojiGlyph::EmojiGlyph(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(m_size, m_size);
}

void EmojiGlyph::setEmoji(const QString &emoji)
{
    if (emoji == m_emoji)
        return;
    m_emoji = emoji;
    update();
    emit emojiChanged();
}

void EmojiGlyph::setSize(qreal size)
{
    if (qFuzzyCompare(size, m_size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    update();
    emit sizeChanged();
}

QImage EmojiGlyph::picture(const QString &emoji, int pixels)
{
    if (emoji.isEmpty() || pixels <= 0)
        return {};
    // Room around the glyph: colour glyphs reach a little past the em box.
    const int side = int(std::ceil(pixels * 1.25));
    const QString key = QString::number(pixels) + QLatin1Char('|') + emoji;
    PictureCache &shared = cache();
    QMutexLocker lock(&shared.mutex);
    if (const QImage *found = shared.pictures.object(key))
        return *found;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font;
    const QString family = EmojiFonts::family();
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, emoji);
    painter.end();
    shared.pictures.insert(key, new QImage(image), qsizetype(image.sizeInBytes()));
    return image;
}

void EmojiGlyph::paint(QPainter *painter)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int pixels = int(std::round(m_size * ratio));
    const QImage image = picture(m_emoji, pixels);
    if (image.isNull())
        return;
    const qreal side = image.width() / ratio;
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

} // namespace quelt
