#pragma once

#include <QPointer>
#include <QQuickItem>

#include "MessageParts.h"

namespace quelt {

// The light drawing of a text bubble placed from here: the box (the
// bubble shape among its children) fills the item, the text sits 12 px in
// from the sides, 8 px from the top and 12 px from the bottom, the info line at the end of the
// text's last line or, `infoBelow`, 4 px under the text at its right. The
// bubble is as wide as the text or the info line needs, up to `maxWidth`.
//
// The three parts are the children declared with it (the text is the one
// drawing text, the info line the message's marks); placing them here
// spares every light bubble a dozen bindings.
class MessageLightBubble : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal maxWidth READ maxWidth WRITE setMaxWidth NOTIFY maxWidthChanged FINAL)
    Q_PROPERTY(bool infoBelow READ infoBelow WRITE setInfoBelow NOTIFY infoBelowChanged FINAL)

public:
    explicit MessageLightBubble(QQuickItem *parent = nullptr);
    ~MessageLightBubble() override;

    static constexpr qreal kInset = 12;
    static constexpr qreal kTop = 8;
    static constexpr qreal kBottom = 12;
    static constexpr qreal kBelow = 4;

    qreal maxWidth() const { return m_maxWidth; }
    void setMaxWidth(qreal width);
    bool infoBelow() const { return m_infoBelow; }
    void setInfoBelow(bool value);

signals:
    void maxWidthChanged();
    void infoBelowChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void relayout();
    void layOut();

    qreal m_maxWidth = 556;
    bool m_infoBelow = false;
    QPointer<QQuickItem> m_box;
    QPointer<QQuickItem> m_text;
    QPointer<QQuickItem> m_info;
    bool m_complete = false;
    SettlingLayout m_layout;
};

} // namespace quelt
