#pragma once

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>

#include "MessageParts.h"

namespace quelt {

// The parts of a text bubble placed in one column, 12 px in from the sides,
// 8 px from the top and 12 px from the bottom, 8 px apart: the text, the
// quoted message, the thread summary and the last row (the reactions with
// the info line at its end, or the info line alone). The bubble is as wide
// as its widest part allows up to `maxWidth`, or exactly `maxWidth` when it
// `fillsMaxWidth`.
//
// Each part is made from its component only while it has one, as a child
// of this item (the last row's parts inside the last row, which stays
// hidden while the info line sits inside the text): a bubble costs its
// parts and no column, loaders or bindings to place them.
class MessageTextBubbleLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal maxWidth READ maxWidth WRITE setMaxWidth NOTIFY maxWidthChanged FINAL)
    Q_PROPERTY(bool fillsMaxWidth READ fillsMaxWidth WRITE setFillsMaxWidth NOTIFY fillsMaxWidthChanged FINAL)
    // The info line sits inside the text (no last row).
    Q_PROPERTY(bool infoInText READ infoInText WRITE setInfoInText NOTIFY infoInTextChanged FINAL)
    Q_PROPERTY(QQmlComponent *textPart READ textPart WRITE setTextPart NOTIFY partsChanged FINAL)
    Q_PROPERTY(QQmlComponent *replyPart READ replyPart WRITE setReplyPart NOTIFY partsChanged FINAL)
    Q_PROPERTY(QQmlComponent *threadPart READ threadPart WRITE setThreadPart NOTIFY partsChanged FINAL)
    Q_PROPERTY(QQmlComponent *reactionsPart READ reactionsPart WRITE setReactionsPart NOTIFY partsChanged FINAL)
    Q_PROPERTY(QQmlComponent *infoPart READ infoPart WRITE setInfoPart NOTIFY partsChanged FINAL)
    // The parts made (null while absent).
    Q_PROPERTY(QQuickItem *textItem READ textItem NOTIFY itemsChanged FINAL)
    Q_PROPERTY(QQuickItem *replyItem READ replyItem NOTIFY itemsChanged FINAL)
    Q_PROPERTY(QQuickItem *threadItem READ threadItem NOTIFY itemsChanged FINAL)

public:
    explicit MessageTextBubbleLayout(QQuickItem *parent = nullptr);
    ~MessageTextBubbleLayout() override;

    static constexpr qreal kInset = 12;
    static constexpr qreal kTop = 8;
    static constexpr qreal kBottom = 12;
    static constexpr qreal kSpacing = 8;

    qreal maxWidth() const { return m_maxWidth; }
    void setMaxWidth(qreal width);
    bool fillsMaxWidth() const { return m_fillsMaxWidth; }
    void setFillsMaxWidth(bool value);
    bool infoInText() const { return m_infoInText; }
    void setInfoInText(bool value);
    QQmlComponent *textPart() const { return m_text.component; }
    void setTextPart(QQmlComponent *component);
    QQmlComponent *replyPart() const { return m_reply.component; }
    void setReplyPart(QQmlComponent *component);
    QQmlComponent *threadPart() const { return m_thread.component; }
    void setThreadPart(QQmlComponent *component);
    QQmlComponent *reactionsPart() const { return m_reactions.component; }
    void setReactionsPart(QQmlComponent *component);
    QQmlComponent *infoPart() const { return m_info.component; }
    void setInfoPart(QQmlComponent *component);
    QQuickItem *textItem() const { return m_text.item; }
    QQuickItem *replyItem() const { return m_reply.item; }
    QQuickItem *threadItem() const { return m_thread.item; }

signals:
    void maxWidthChanged();
    void fillsMaxWidthChanged();
    void infoInTextChanged();
    void partsChanged();
    void itemsChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Part {
        QPointer<QQmlComponent> component;
        QPointer<QQuickItem> item;
        QQmlComponent *madeFrom = nullptr;
    };

    void setPart(Part &part, QQmlComponent *component);
    void update(Part &part, bool wanted, QQuickItem *parentItem);
    void updateParts();
    void relayout();
    void layOut();

    qreal m_maxWidth = 556;
    bool m_fillsMaxWidth = false;
    bool m_infoInText = true;
    Part m_text;
    Part m_reply;
    Part m_thread;
    Part m_reactions;
    Part m_info;
    QQuickItem *m_lastRow = nullptr;
    bool m_complete = false;
    bool m_making = false;
    SettlingLayout m_layout;
};

} // namespace quelt
