#pragma once

#include <QQuickPaintedItem>
#include <QQmlEngine>

namespace quelt {

// One emoji drawn centred in its box at a pixel size, in the colour-emoji
// font. Colour-emoji fonts store their glyphs as compressed pictures that a
// text item decodes each time it lays out; a grid or a row of emojis made
// again on every keystroke spent most of its time there. The glyph is
// drawn once per emoji, size and pixel ratio into a picture shared by every
// item of the process, and items only copy it.
class EmojiGlyph : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString emoji READ emoji WRITE setEmoji NOTIFY emojiChanged FINAL)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged FINAL)
public:
    explicit EmojiGlyph(QQuickItem *parent = nullptr);

    QString emoji() const { return m_emoji; }
    void setEmoji(const QString &emoji);
    qreal size() const { return m_size; }
    void setSize(qreal size);

    void paint(QPainter *painter) override;

    // The shared picture of an emoji at that size in device pixels (for
    // tests: equal arguments give the same picture).
    static QImage picture(const QString &emoji, int pixels);

signals:
    void emojiChanged();
    void sizeChanged();

private:
    QString m_emoji;
    qreal m_size = 20;
};

} // namespace quelt
