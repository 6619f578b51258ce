#pragma once

#include "Route.h"

#include <Clock.h>

#include <QJSValue>
#include <QList>
#include <QPointer>
#include <QQmlListProperty>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt::nav {

class RouteObserver;

// A stack of routes drawn over each other inside this item.
//
// - Routes are pushed as objects (`push`) or by name (`pushNamed`, through
//   `routeFactory`, a function (name, arguments) -> Route or null).
// - Every push returns the route, which completes with the value it is
//   popped with: `navigator.push(route).then(value => ...)` in QML,
//   `co_await route->result()` in C++.
// - `pop` removes the top route unconditionally (never the last one);
//   `maybePop` first asks the page's guards: PopGuard items and close guards
//   (items with `isWillPopScope` and a `willPop()` answering, possibly through
//   a promise, whether the page may close).
// - An opaque route hides the routes below it once its transition is over;
//   a non-opaque one (a popup) keeps them drawn behind it.
// - Transitions run on the engine's animation clock (AnimationClock), so
//   tests step them with a FakeClock.
class Navigator : public QQuickItem {
    Q_OBJECT
    Q_MOC_INCLUDE("RouteObserver.h")
    QML_ELEMENT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(quelt::nav::Route *currentRoute READ currentRoute NOTIFY currentChanged)
    Q_PROPERTY(QQuickItem *currentItem READ currentItem NOTIFY currentChanged)
    Q_PROPERTY(QString initialRoute READ initialRoute WRITE setInitialRoute NOTIFY initialRouteChanged)
    Q_PROPERTY(QVariant initialArguments READ initialArguments WRITE setInitialArguments NOTIFY initialArgumentsChanged)
    Q_PROPERTY(QJSValue routeFactory READ routeFactory WRITE setRouteFactory NOTIFY routeFactoryChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY animatedChanged)
    Q_PROPERTY(bool transitioning READ transitioning NOTIFY transitioningChanged)
    Q_PROPERTY(QQmlListProperty<QObject> observers READ observers)
public:
    using Factory = std::function<Route *(const QString &name, const QVariant &arguments)>;

    explicit Navigator(QQuickItem *parent = nullptr);
    ~Navigator() override;

    int depth() const { return int(m_stack.size()); }
    Route *currentRoute() const { return m_stack.isEmpty() ? nullptr : m_stack.last(); }
    QQuickItem *currentItem() const;
    QList<Route *> routes() const { return m_stack; }

    QString initialRoute() const { return m_initialRoute; }
    void setInitialRoute(const QString &name);
    QVariant initialArguments() const { return m_initialArguments; }
    void setInitialArguments(const QVariant &arguments);
    QJSValue routeFactory() const { return m_jsFactory; }
    void setRouteFactory(const QJSValue &factory);
    // A factory written in C++; asked before the QML one.
    void setRouteFactory(Factory factory) { m_factory = std::move(factory); }
    bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    bool transitioning() const { return !m_animations.empty(); }
    // RouteObserver objects; others are ignored.
    QQmlListProperty<QObject> observers();
    void addObserver(RouteObserver *observer);

    Q_INVOKABLE quelt::nav::Route *push(quelt::nav::Route *route);
    Q_INVOKABLE quelt::nav::Route *pushNamed(const QString &name, const QVariant &arguments = {});
    Q_INVOKABLE quelt::nav::Route *pushReplacementNamed(const QString &name, const QVariant &arguments = {},
                                                        const QVariant &result = {});
    Q_INVOKABLE quelt::nav::Route *pushNamedAndRemoveUntil(const QString &name, const QJSValue &predicate,
                                                           const QVariant &arguments = {});
    Route *pushNamedAndRemoveUntil(const QString &name, const std::function<bool(Route *)> &predicate,
                                   const QVariant &arguments = {});
    // Builds the route of a name without pushing it; null for an unknown name.
    Q_INVOKABLE quelt::nav::Route *routeFor(const QString &name, const QVariant &arguments = {});

    Q_INVOKABLE bool canPop() const { return m_stack.size() > 1; }
    Q_INVOKABLE bool pop(const QVariant &result = {});
    // Asks the guards of the top route first; `done(popped)` is called with
    // whether the route was removed.
    Q_INVOKABLE void maybePop(const QVariant &result = {}, const QJSValue &done = {});
    void maybePop(const QVariant &result, std::function<void(bool)> done);
    QCoro::Task<bool> maybePopAsync(const QVariant &result = {});
    Q_INVOKABLE void popUntil(const QJSValue &predicate);
    void popUntil(const std::function<bool(Route *)> &predicate);
    Q_INVOKABLE void popToFirst();
    // Removes a route wherever it is in the stack; false when it is not here.
    Q_INVOKABLE bool removeRoute(quelt::nav::Route *route, const QVariant &result = {});

    // The route drawn just below `route` (leaving routes included), or null.
    Q_INVOKABLE quelt::nav::Route *routeBelow(quelt::nav::Route *route) const;

    // The nearest navigator above an item, or null.
    static Navigator *of(const QQuickItem *item);
    // The outermost navigator above an item, or null.
    static Navigator *rootOf(const QQuickItem *item);
    // The route whose page holds an item, or null.
    static Route *routeOf(const QQuickItem *item);

signals:
    void depthChanged();
    void currentChanged();
    void initialRouteChanged();
    void initialArgumentsChanged();
    void routeFactoryChanged();
    void animatedChanged();
    void transitioningChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    struct Animation {
        QPointer<Route> route;
        qreal from = 0;
        qreal to = 1;
        std::chrono::milliseconds start{0};
        std::chrono::milliseconds duration{0};
        std::function<void()> onDone;
    };

    Route *makeRoute(const QString &name, const QVariant &arguments);
    bool buildItems(Route *route);
    Route *pushInternal(Route *route, bool withTransition);
    void animate(Route *route, qreal to, bool reversing, std::function<void()> onDone);
    void tick();
    void dispose(Route *route);
    void retireAfterPush(Route *pushed, QList<Route *> retired);
    void refresh();
    // Gives the focus back to what had it before a route came, see Route.
    void restoreFocus(QQuickItem *before);
    void askScopes(QPointer<Route> route, QList<QPointer<QQuickItem>> scopes, int index, QVariant result,
                   std::function<void(bool)> done);
    void finishMaybePop(QPointer<Route> route, QVariant result, std::function<void(bool)> done);
    Clock &clock() const;

    static void appendObserver(QQmlListProperty<QObject> *list, QObject *observer);
    static qsizetype observerCount(QQmlListProperty<QObject> *list);
    static QObject *observerAt(QQmlListProperty<QObject> *list, qsizetype index);

    QList<Route *> m_stack;   // the routes on the navigator, bottom to top
    QList<Route *> m_display; // every route still drawn, leaving ones included
    QList<QPointer<RouteObserver>> m_observers;
    std::vector<Animation> m_animations;
    std::unique_ptr<ClockTimer> m_frameTimer;
    Factory m_factory;
    QJSValue m_jsFactory;
    QString m_initialRoute;
    QVariant m_initialArguments;
    bool m_animated = true;
    qreal m_nextZ = 0;
};

} // namespace quelt::nav
