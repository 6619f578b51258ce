#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QQmlEngine>

#include "MessageTap.h"

#include <memory>

namespace quelt {


// The sender line over the first message of a run: the sender's 18-px
// avatar and, 6 px after it, the name (`senderName`), centred on one line.
// The avatar is the name's initial on the name's colour, painted here,
// until the picture (`avatarPicture`, made only for an address, and off
// the line's own making) is on screen. The whole line is one tap target
// with the pointing cursor. A line costs two plain text items and no
// bindings; as a row of items it cost seven objects and fifteen bindings.
class MessageSenderLine : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
public:
    static constexpr qreal kAvatar = 18;
    static constexpr qreal kGap = 6;

    explicit MessageSenderLine(QQuickItem *parent = nullptr);
    ~MessageSenderLine() override;

    // What the line shows; an empty address: no picture.
    // `colorKey` is the sender's user id, which the initial's colour is made
    // from, as every other view of that person does.
    void show(const QString &name, const QString &colorKey, const QString &avatarUrl, const QFont &font,
              const QColor &colour);
    // The line is put away: its picture goes.
    void dropPicture();

    QString name() const { return m_name; }
    QQuickItem *picture() const { return m_picture; }

    void paint(QPainter *painter) override;

signals:
    void tapped();

private slots:
    void pictureStatusChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;

private:
    class PictureIncubator;
    void relayout();
    void makePicture();
    bool pictureShown() const;

    QString m_name;
    QString m_colorKey;
    QString m_avatarUrl;
    QFont m_font;
    QColor m_colour;
    QQuickItem *m_nameText = nullptr;
    QQuickItem *m_initialText = nullptr;
    bool m_laidOut = false;
    QColor m_initialColour;
    qreal m_avatarY = 0;
    std::unique_ptr<PictureIncubator> m_incubator;
    QPointer<QQuickItem> m_picture;
    MessageTap m_tap;
};

} // namespace quelt
