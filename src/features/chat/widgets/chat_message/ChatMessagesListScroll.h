#pragma once

#include "IMessageListScroll.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace quelt {

// The list view's scroll position in the list's own terms: offset 0 puts
// the centre line (between the bottom and the top part) at the view's
// bottom edge, negative offsets move into history, positive ones into the
// bottom part. `view` is a ListView laid out bottom to top whose model is a
// ChatMessagesListModel; the view calls `update()` whenever it moves or
// changes size, and `holdCentre()` / `restoreCentre()` around a change of
// its items so the centre stays where the reader left it.
class ChatMessagesListScroll : public QObject, public IMessageListScroll {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(int centreRow READ centreRow WRITE setCentreRow NOTIFY centreRowChanged)
    Q_PROPERTY(double offset READ pixels NOTIFY offsetChanged)
public:
    explicit ChatMessagesListScroll(QObject *parent = nullptr);

    QQuickItem *view() const { return m_view; }
    void setView(QQuickItem *view);
    int centreRow() const { return m_centreRow; }
    void setCentreRow(int row);

    // Recomputes the offset from the view.
    Q_INVOKABLE void update();
    Q_INVOKABLE void holdCentre();
    Q_INVOKABLE void restoreCentre();

    bool hasPosition() const override;
    double pixels() const override { return m_offset; }
    double minScrollExtent() const override;
    double maxScrollExtent() const override;
    void jumpTo(double offset) override;
    void animateTo(double offset, std::chrono::milliseconds duration) override;
    double jumpAreaHeight() const override;

signals:
    void viewChanged();
    void centreRowChanged();
    void offsetChanged();

private:
    // The centre line in the view's content coordinates, when the items
    // beside it are laid out.
    std::optional<double> centreY() const;
    double prop(const char *name) const;

    QPointer<QQuickItem> m_view;
    int m_centreRow = 0;
    double m_offset = 0;
    double m_lastCentreY = 0;
    std::optional<double> m_held;
};

} // namespace quelt
