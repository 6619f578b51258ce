#pragma once

#include <QCoroTask>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::nav {

class Navigator;

// Carries a route's result to awaiting coroutines; it outlives the route
// for as long as someone waits.
class RouteCompletion : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QVariant value;
signals:
    void completed();
};

// One entry of a Navigator's stack: what to build (a page component, and an
// optional host component that frames it), how it sits over the route below
// (opaque or not, with a barrier that may dismiss it) and how long its
// transition runs. A pushed route is also the opener's handle on the result:
// `then(callback)` in QML, `result()` in C++. A route that is removed
// without a value completes with nothing (an invalid QVariant, `undefined`
// in QML).
//
// A host component, when given, gets the route in its `route` property and
// receives the page item as a child of its `contentItem` (or of itself); it
// sizes the page. Without a host the page fills the navigator.
class Route : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("Navigator.h")
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QVariant arguments READ arguments WRITE setArguments NOTIFY argumentsChanged)
    Q_PROPERTY(QQmlComponent *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties WRITE setPageProperties NOTIFY pagePropertiesChanged)
    Q_PROPERTY(QQmlComponent *host READ host WRITE setHost NOTIFY hostChanged)
    Q_PROPERTY(bool opaque READ opaque WRITE setOpaque NOTIFY opaqueChanged)
    Q_PROPERTY(bool barrierDismissible READ barrierDismissible WRITE setBarrierDismissible NOTIFY barrierDismissibleChanged)
    Q_PROPERTY(bool closeOnRefusedPop READ closeOnRefusedPop WRITE setCloseOnRefusedPop NOTIFY closeOnRefusedPopChanged)
    Q_PROPERTY(int transitionDuration READ transitionDuration WRITE setTransitionDuration NOTIFY transitionDurationChanged)
    Q_PROPERTY(qreal animation READ animation NOTIFY animationChanged)
    Q_PROPERTY(bool reversing READ reversing NOTIFY reversingChanged)
    Q_PROPERTY(qreal secondaryAnimation READ secondaryAnimation NOTIFY secondaryChanged)
    Q_PROPERTY(bool secondaryReversing READ secondaryReversing NOTIFY secondaryChanged)
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(bool isCurrent READ isCurrent NOTIFY isCurrentChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY finished)
    Q_PROPERTY(QQuickItem *item READ item NOTIFY itemChanged)
    Q_PROPERTY(QQuickItem *pageItem READ pageItem NOTIFY itemChanged)
    Q_PROPERTY(quelt::nav::Navigator *navigator READ navigator NOTIFY activeChanged)
public:
    explicit Route(QObject *parent = nullptr);
    ~Route() override;

    QString name() const { return m_name; }
    void setName(const QString &name);
    QVariant arguments() const { return m_arguments; }
    void setArguments(const QVariant &arguments);
    QQmlComponent *page() const { return m_page; }
    void setPage(QQmlComponent *page);
    QVariantMap pageProperties() const { return m_pageProperties; }
    void setPageProperties(const QVariantMap &properties);
    QQmlComponent *host() const { return m_host; }
    void setHost(QQmlComponent *host);
    bool opaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    bool barrierDismissible() const { return m_barrierDismissible; }
    void setBarrierDismissible(bool dismissible);
    bool closeOnRefusedPop() const { return m_closeOnRefusedPop; }
    void setCloseOnRefusedPop(bool close);
    int transitionDuration() const { return m_transitionDuration; }
    void setTransitionDuration(int ms);

    qreal animation() const { return m_animation; }
    bool reversing() const { return m_reversing; }
    qreal secondaryAnimation() const { return m_secondaryAnimation; }
    bool secondaryReversing() const { return m_secondaryReversing; }
    bool active() const { return m_navigator != nullptr && !m_popping; }
    bool isCurrent() const { return m_isCurrent; }
    bool completed() const { return m_completed; }
    QVariant resultValue() const { return m_result; }
    QQuickItem *item() const { return m_item; }
    QQuickItem *pageItem() const { return m_pageItem; }
    Navigator *navigator() const { return m_popping ? nullptr : m_navigator.data(); }

    // Calls `callback(result)` once the route is removed (at once when it
    // already was).
    Q_INVOKABLE void then(const QJSValue &callback);
    // The value the route was popped with; an invalid QVariant for nothing.
    QCoro::Task<QVariant> result();

    // Removes this route from its navigator with `result` (a barrier click
    // passes nothing). Does nothing when the route is not on a navigator.
    Q_INVOKABLE void close(const QVariant &result = {});

signals:
    void nameChanged();
    void argumentsChanged();
    void pageChanged();
    void pagePropertiesChanged();
    void hostChanged();
    void opaqueChanged();
    void barrierDismissibleChanged();
    void closeOnRefusedPopChanged();
    void transitionDurationChanged();
    void animationChanged();
    void reversingChanged();
    void secondaryChanged();
    void activeChanged();
    void isCurrentChanged();
    void itemChanged();
    // The route left its navigator with `result` (invalid for nothing).
    void finished(const QVariant &result);
    // A pop of this route was attempted: `didPop` tells whether it happened.
    void popInvoked(bool didPop, const QVariant &result);

private:
    friend class Navigator;
    // `runScriptCallbacks` false skips the QML callbacks (their scene is
    // going away with the navigator); coroutines are still resumed.
    void complete(const QVariant &result, bool runScriptCallbacks = true);
    void setAnimationState(qreal value, bool reversing);
    void setSecondary(qreal value, bool reversing);
    void setCurrent(bool current);

    QString m_name;
    QVariant m_arguments;
    QPointer<QQmlComponent> m_page;
    QVariantMap m_pageProperties;
    QPointer<QQmlComponent> m_host;
    bool m_opaque = true;
    bool m_barrierDismissible = false;
    bool m_closeOnRefusedPop = false;
    int m_transitionDuration = 300;
    qreal m_animation = 0;
    bool m_reversing = false;
    qreal m_secondaryAnimation = 0;
    bool m_secondaryReversing = false;
    bool m_isCurrent = false;
    bool m_completed = false;
    bool m_popping = false;
    QVariant m_result;
    QPointer<Navigator> m_navigator;
    QPointer<QQuickItem> m_item;
    QPointer<QQuickItem> m_pageItem;
    // What had the keyboard focus when the route came; it gets the focus
    // back when the route goes (a popup closed returns to its opener).
    QPointer<QQuickItem> m_focusBefore;
    QList<QJSValue> m_callbacks;
    std::shared_ptr<RouteCompletion> m_completion = std::make_shared<RouteCompletion>();
};

} // namespace quelt::nav
