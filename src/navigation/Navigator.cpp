#include "Navigator.h"

#include "AnimationClock.h"
#include "PopGuard.h"
#include "RouteObserver.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

namespace quelt::nav {

Q_LOGGING_CATEGORY(lcNavigator, "quelt.navigation")

namespace {

// Receives the settlement of a JavaScript promise returned by a close guard.
class PromiseBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void resolve(const QJSValue &value) { finish(value.isBool() && value.toBool()); }
    Q_INVOKABLE void reject(const QJSValue &) { finish(false); }
    std::function<void(bool)> onSettled;

private:
    void finish(bool answer)
    {
        if (auto callback = std::exchange(onSettled, {}))
            callback(answer);
        deleteLater();
    }
};

// Guards inside a route's page, not those of navigators nested in it.
void collectGuards(QQuickItem *item, bool isRoot, QList<QPointer<PopGuard>> &guards,
                   QList<QPointer<QQuickItem>> &scopes)
{
    if (!item)
        return;
    if (!isRoot && qobject_cast<Navigator *>(item))
        return;
    if (auto *guard = qobject_cast<PopGuard *>(item))
        guards.append(guard);
    else if (item->property("isWillPopScope").toBool())
        scopes.append(item);
    for (QQuickItem *child : item->childItems())
        collectGuards(child, false, guards, scopes);
}

void setIfDeclared(QObject *object, const char *name, const QVariant &value)
{
    if (object->metaObject()->indexOfProperty(name) >= 0)
        object->setProperty(name, value);
}

} // namespace

Navigator::Navigator(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope);
}

Navigator::~Navigator()
{
    // Openers still waiting learn that their routes are gone.
    const auto routes = m_display;
    m_stack.clear();
    m_display.clear();
    for (Route *route : routes) {
        route->complete({}, false);
        if (route->m_item)
            delete route->m_item.data();
        if (route->m_pageItem)
            delete route->m_pageItem.data();
        delete route;
    }
}

QQuickItem *Navigator::currentItem() const
{
    Route *route = currentRoute();
    return route ? route->pageItem() : nullptr;
}

void Navigator::setInitialRoute(const QString &name)
{
    if (name == m_initialRoute)
        return;
    m_initialRoute = name;
    emit initialRouteChanged();
}

void Navigator::setInitialArguments(const QVariant &arguments)
{
    if (arguments == m_initialArguments)
        return;
    m_initialArguments = arguments;
    emit initialArgumentsChanged();
}

void Navigator::setRouteFactory(const QJSValue &factory)
{
    m_jsFactory = factory;
    emit routeFactoryChanged();
}

void Navigator::setAnimated(bool animated)
{
    if (animated == m_animated)
        return;
    m_animated = animated;
    emit animatedChanged();
}

QQmlListProperty<QObject> Navigator::observers()
{
    return {this, nullptr, &Navigator::appendObserver, &Navigator::observerCount, &Navigator::observerAt,
            [](QQmlListProperty<QObject> *list) { static_cast<Navigator *>(list->object)->m_observers.clear(); }};
}

void Navigator::addObserver(RouteObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void Navigator::appendObserver(QQmlListProperty<QObject> *list, QObject *observer)
{
    static_cast<Navigator *>(list->object)->addObserver(qobject_cast<RouteObserver *>(observer));
}

qsizetype Navigator::observerCount(QQmlListProperty<QObject> *list)
{
    return static_cast<Navigator *>(list->object)->m_observers.size();
}

QObject *Navigator::observerAt(QQmlListProperty<QObject> *list, qsizetype index)
{
    return static_cast<Navigator *>(list->object)->m_observers.value(index);
}

Clock &Navigator::clock() const
{
    return AnimationClock::of(qmlEngine(this));
}

void Navigator::componentComplete()
{
    QQuickItem::componentComplete();
    if (m_initialRoute.isEmpty() || !m_stack.isEmpty())
        return;
    if (Route *route = makeRoute(m_initialRoute, m_initialArguments))
        pushInternal(route, false);
    else
        qCWarning(lcNavigator) << "no route for the initial route name" << m_initialRoute;
}

void Navigator::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (Route *route : std::as_const(m_display)) {
        if (route->m_item)
            route->m_item->setSize(newGeometry.size());
    }
}

Route *Navigator::makeRoute(const QString &name, const QVariant &arguments)
{
    Route *route = nullptr;
    if (m_factory)
        route = m_factory(name, arguments);
    if (!route && m_jsFactory.isCallable()) {
        QJSEngine *engine = qjsEngine(this);
        const QJSValue made = m_jsFactory.call(
            {QJSValue(name), engine ? engine->toScriptValue(arguments) : QJSValue()});
        if (made.isError())
            qCWarning(lcNavigator) << "the route factory failed for" << name << ":" << made.toString();
        route = qobject_cast<Route *>(made.toQObject());
    }
    if (!route)
        return nullptr;
    if (route->name().isEmpty())
        route->setName(name);
    if (!route->arguments().isValid())
        route->setArguments(arguments);
    return route;
}

Route *Navigator::routeFor(const QString &name, const QVariant &arguments)
{
    Route *route = makeRoute(name, arguments);
    if (route)
        QQmlEngine::setObjectOwnership(route, QQmlEngine::JavaScriptOwnership);
    return route;
}

bool Navigator::buildItems(Route *route)
{
    if (!route->page()) {
        qCWarning(lcNavigator) << "route" << route->name() << "has no page";
        return false;
    }
    QQmlContext *context = route->page()->creationContext();
    if (!context)
        context = qmlContext(this);
    if (!context && qmlEngine(this))
        context = qmlEngine(this)->rootContext();

    QObject *pageObject = route->page()->beginCreate(context);
    auto *page = qobject_cast<QQuickItem *>(pageObject);
    if (!page) {
        qCWarning(lcNavigator) << "the page of route" << route->name() << "is not an item:" << route->page()->errors();
        delete pageObject;
        return false;
    }
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    // Given values replace the page's own default bindings.
    QVariantMap properties = route->pageProperties();
    if (page->metaObject()->indexOfProperty("route") >= 0)
        properties.insert(QStringLiteral("route"), QVariant::fromValue(route));
    route->page()->setInitialProperties(page, properties);
    page->setParent(this); // owned here, and found by objectName like any child
    page->setParentItem(this);
    route->m_pageItem = page;
    route->page()->completeCreate();

    QQuickItem *top = page;
    if (route->host()) {
        QQmlContext *hostContext = route->host()->creationContext() ? route->host()->creationContext() : context;
        QObject *hostObject = route->host()->beginCreate(hostContext);
        auto *host = qobject_cast<QQuickItem *>(hostObject);
        if (!host) {
            qCWarning(lcNavigator) << "the host of route" << route->name()
                                   << "is not an item:" << route->host()->errors();
            delete hostObject;
            delete page;
            route->m_pageItem = nullptr;
            return false;
        }
        QQmlEngine::setObjectOwnership(host, QQmlEngine::CppOwnership);
        setIfDeclared(host, "route", QVariant::fromValue(route));
        host->setParent(this);
        host->setParentItem(this);
        route->m_item = host;
        route->host()->completeCreate();
        auto *content = host->property("contentItem").value<QQuickItem *>();
        page->setParentItem(content ? content : host);
        top = host;
    } else {
        route->m_item = page;
    }
    top->setSize(size());
    top->setZ(++m_nextZ);
    emit route->itemChanged();
    return true;
}

Route *Navigator::push(Route *route)
{
    return pushInternal(route, m_animated);
}

Route *Navigator::pushInternal(Route *route, bool withTransition)
{
    if (!route) {
        qCWarning(lcNavigator) << "push of no route";
        return nullptr;
    }
    if (route->m_navigator || route->completed()) {
        qCWarning(lcNavigator) << "route" << route->name() << "was already pushed";
        return nullptr;
    }
    route->setParent(this);
    QQmlEngine::setObjectOwnership(route, QQmlEngine::CppOwnership);
    if (!buildItems(route)) {
        route->complete({});
        route->deleteLater();
        return nullptr;
    }
    Route *previous = currentRoute();
    route->m_navigator = this;
    route->m_focusBefore = window() ? window()->activeFocusItem() : nullptr;
    m_stack.append(route);
    m_display.append(route);
    emit route->activeChanged();
    if (withTransition && route->transitionDuration() > 0) {
        animate(route, 1, false, {});
    } else {
        route->setAnimationState(1, false);
    }
    refresh();
    emit depthChanged();
    emit currentChanged();
    for (const auto &observer : std::as_const(m_observers)) {
        if (observer)
            emit observer->pushed(route, previous);
    }
    return route;
}

Route *Navigator::pushNamed(const QString &name, const QVariant &arguments)
{
    Route *route = makeRoute(name, arguments);
    if (!route) {
        qCWarning(lcNavigator) << "no route named" << name;
        return nullptr;
    }
    return push(route);
}

void Navigator::retireAfterPush(Route *pushed, QList<Route *> retired)
{
    for (Route *old : retired) {
        m_stack.removeOne(old);
        old->m_popping = true;
        emit old->activeChanged();
    }
    // The old pages stay drawn under the new one until it has come in.
    auto finish = [this, retired] {
        for (Route *old : retired)
            dispose(old);
    };
    bool waiting = false;
    for (Animation &animation : m_animations) {
        if (animation.route == pushed) {
            auto previous = std::move(animation.onDone);
            animation.onDone = [previous, finish] {
                if (previous)
                    previous();
                finish();
            };
            waiting = true;
        }
    }
    if (!waiting)
        finish();
}

Route *Navigator::pushReplacementNamed(const QString &name, const QVariant &arguments, const QVariant &result)
{
    Route *old = currentRoute();
    Route *route = pushNamed(name, arguments);
    if (!route || !old)
        return route;
    retireAfterPush(route, {old});
    old->complete(result);
    refresh();
    emit depthChanged();
    for (const auto &observer : std::as_const(m_observers)) {
        if (observer)
            emit observer->replaced(route, old);
    }
    return route;
}

Route *Navigator::pushNamedAndRemoveUntil(const QString &name, const QJSValue &predicate, const QVariant &arguments)
{
    QJSEngine *engine = qjsEngine(this);
    return pushNamedAndRemoveUntil(
        name,
        [predicate, engine](Route *route) {
            if (!predicate.isCallable())
                return false;
            return predicate.call({engine ? engine->newQObject(route) : QJSValue()}).toBool();
        },
        arguments);
}

Route *Navigator::pushNamedAndRemoveUntil(const QString &name, const std::function<bool(Route *)> &predicate,
                                          const QVariant &arguments)
{
    QList<Route *> below = m_stack;
    Route *route = pushNamed(name, arguments);
    if (!route)
        return nullptr;
    QList<Route *> retired;
    for (qsizetype i = below.size() - 1; i >= 0; --i) {
        if (predicate(below[i]))
            break;
        retired.append(below[i]);
    }
    if (retired.isEmpty())
        return route;
    retireAfterPush(route, retired);
    for (Route *old : std::as_const(retired)) {
        old->complete({});
        for (const auto &observer : std::as_const(m_observers)) {
            if (observer)
                emit observer->removed(old, nullptr);
        }
    }
    refresh();
    emit depthChanged();
    return route;
}

bool Navigator::pop(const QVariant &result)
{
    if (m_stack.size() <= 1) {
        qCWarning(lcNavigator) << "pop refused: the first route of a navigator stays";
        return false;
    }
    return removeRoute(m_stack.last(), result);
}

bool Navigator::removeRoute(Route *route, const QVariant &result)
{
    const qsizetype index = m_stack.indexOf(route);
    if (index < 0)
        return false;
    const bool wasTop = index == m_stack.size() - 1;
    m_stack.removeAt(index);
    Route *previous = index > 0 ? m_stack.value(index - 1) : nullptr;
    route->m_popping = true;
    emit route->activeChanged();
    if (route->m_item)
        route->m_item->setEnabled(false);
    route->complete(result);
    emit route->popInvoked(true, result);
    if (wasTop && m_animated && route->transitionDuration() > 0) {
        animate(route, 0, true, [this, route] { dispose(route); });
    } else {
        route->setAnimationState(0, true);
        dispose(route);
    }
    refresh();
    if (wasTop)
        restoreFocus(route->m_focusBefore);
    emit depthChanged();
    if (wasTop)
        emit currentChanged();
    for (const auto &observer : std::as_const(m_observers)) {
        if (!observer)
            continue;
        if (wasTop)
            emit observer->popped(route, previous);
        else
            emit observer->removed(route, previous);
    }
    return true;
}

void Navigator::maybePop(const QVariant &result, const QJSValue &done)
{
    maybePop(result, [done](bool popped) {
        if (done.isCallable()) {
            QJSValue callback = done;
            callback.call({QJSValue(popped)});
        }
    });
}

void Navigator::maybePop(const QVariant &result, std::function<void(bool)> done)
{
    // The first route is never popped by a polite request: it hands the
    // request on (nothing happens here).
    if (m_stack.size() <= 1) {
        done(false);
        return;
    }
    Route *route = m_stack.last();
    QList<QPointer<PopGuard>> guards;
    QList<QPointer<QQuickItem>> scopes;
    collectGuards(route->item(), true, guards, scopes);
    askScopes(route, scopes, 0, result, std::move(done));
}

void Navigator::askScopes(QPointer<Route> route, QList<QPointer<QQuickItem>> scopes, int index, QVariant result,
                          std::function<void(bool)> done)
{
    if (!route || m_stack.isEmpty() || m_stack.last() != route) {
        done(false);
        return;
    }
    if (index >= scopes.size()) {
        finishMaybePop(route, result, std::move(done));
        return;
    }
    QQuickItem *scope = scopes[index];
    if (!scope) {
        askScopes(route, scopes, index + 1, result, std::move(done));
        return;
    }
    QVariant answer;
    if (!QMetaObject::invokeMethod(scope, "willPop", Q_RETURN_ARG(QVariant, answer))) {
        askScopes(route, scopes, index + 1, result, std::move(done));
        return;
    }
    auto next = [this, route, scopes, index, result, done](bool mayClose) mutable {
        // A page's own guard said no: the page stays and nothing else runs.
        if (!mayClose) {
            done(false);
            return;
        }
        askScopes(route, scopes, index + 1, result, std::move(done));
    };
    QJSValue value = answer.value<QJSValue>();
    if (!answer.canConvert<QJSValue>() || value.isUndefined()) {
        next(answer.toBool());
        return;
    }
    if (value.isBool()) {
        next(value.toBool());
        return;
    }
    QJSValue then = value.property(QStringLiteral("then"));
    QJSEngine *engine = qjsEngine(this);
    if (!then.isCallable() || !engine) {
        next(value.toBool());
        return;
    }
    auto *bridge = new PromiseBridge(this);
    QQmlEngine::setObjectOwnership(bridge, QQmlEngine::CppOwnership);
    bridge->onSettled = std::move(next);
    QJSValue wrapped = engine->newQObject(bridge);
    then.callWithInstance(value, {wrapped.property(QStringLiteral("resolve")),
                                  wrapped.property(QStringLiteral("reject"))});
}

void Navigator::finishMaybePop(QPointer<Route> route, QVariant result, std::function<void(bool)> done)
{
    QList<QPointer<PopGuard>> guards;
    QList<QPointer<QQuickItem>> scopes;
    collectGuards(route->item(), true, guards, scopes);
    const bool refused = std::any_of(guards.cbegin(), guards.cend(), [](const auto &g) { return g && !g->canPop(); });
    if (!refused) {
        done(removeRoute(route, result));
        return;
    }
    emit route->popInvoked(false, result);
    if (route->closeOnRefusedPop()) {
        // Such a route (a popup) treats a refused request as "close me".
        done(removeRoute(route, {}));
        return;
    }
    for (const auto &guard : std::as_const(guards)) {
        if (guard)
            emit guard->popInvoked(false, result);
    }
    done(false);
}

namespace {
class PopDone : public QObject {
    Q_OBJECT
signals:
    void done(bool popped);
};
} // namespace

QCoro::Task<bool> Navigator::maybePopAsync(const QVariant &result)
{
    bool finished = false;
    bool popped = false;
    PopDone signal;
    maybePop(result, [&](bool value) {
        finished = true;
        popped = value;
        emit signal.done(value);
    });
    if (!finished)
        popped = co_await qCoro(&signal, &PopDone::done);
    co_return popped;
}

void Navigator::popUntil(const QJSValue &predicate)
{
    QJSEngine *engine = qjsEngine(this);
    popUntil([predicate, engine](Route *route) {
        return predicate.isCallable() && predicate.call({engine ? engine->newQObject(route) : QJSValue()}).toBool();
    });
}

void Navigator::popUntil(const std::function<bool(Route *)> &predicate)
{
    while (m_stack.size() > 1 && !predicate(m_stack.last()))
        pop();
}

void Navigator::popToFirst()
{
    popUntil([](Route *) { return false; });
}

void Navigator::animate(Route *route, qreal to, bool reversing, std::function<void()> onDone)
{
    std::erase_if(m_animations, [route](const Animation &a) { return a.route == route; });
    Animation animation;
    animation.route = route;
    animation.from = route->animation();
    animation.to = to;
    animation.start = clock().monotonic();
    // A transition cut short runs back only for the part it had covered.
    animation.duration = std::chrono::milliseconds(
        qRound(route->transitionDuration() * std::abs(to - animation.from)));
    animation.onDone = std::move(onDone);
    route->setAnimationState(animation.from, reversing);
    const bool wasIdle = m_animations.empty();
    m_animations.push_back(std::move(animation));
    if (!m_frameTimer) {
        m_frameTimer = clock().createTimer(this);
        connect(m_frameTimer.get(), &ClockTimer::timeout, this, &Navigator::tick);
    }
    if (!m_frameTimer->isActive()) {
        m_frameTimer->setSingleShot(false);
        m_frameTimer->start(AnimationClock::frameIntervalOf(qmlEngine(this)));
    }
    if (wasIdle)
        emit transitioningChanged();
}

void Navigator::tick()
{
    const auto now = clock().monotonic();
    std::vector<std::function<void()>> finished;
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        Route *route = it->route;
        if (!route) {
            it = m_animations.erase(it);
            continue;
        }
        const auto elapsed = now - it->start;
        const qreal t = it->duration.count() <= 0 ? 1.0 : std::clamp(qreal(elapsed.count()) / it->duration.count(), 0.0, 1.0);
        route->setAnimationState(it->from + (it->to - it->from) * t, route->reversing());
        if (t >= 1.0) {
            if (it->onDone)
                finished.push_back(std::move(it->onDone));
            it = m_animations.erase(it);
        } else {
            ++it;
        }
    }
    if (m_animations.empty()) {
        m_frameTimer->stop();
        emit transitioningChanged();
    }
    for (auto &callback : finished)
        callback();
    refresh();
}

void Navigator::dispose(Route *route)
{
    m_display.removeOne(route);
    std::erase_if(m_animations, [route](const Animation &a) { return a.route == route; });
    route->m_navigator = nullptr;
    if (route->m_item)
        route->m_item->deleteLater();
    if (route->m_pageItem && route->m_pageItem != route->m_item)
        route->m_pageItem->deleteLater();
    route->deleteLater();
    refresh();
}

void Navigator::refresh()
{
    // Each route sees the transition of the opaque route just above it.
    for (qsizetype i = 0; i < m_display.size(); ++i) {
        Route *above = i + 1 < m_display.size() ? m_display[i + 1] : nullptr;
        if (above && above->opaque())
            m_display[i]->setSecondary(above->animation(), above->reversing());
        else
            m_display[i]->setSecondary(0, false);
    }
    // Routes under an opaque route that has fully come in are not drawn.
    qsizetype cover = -1;
    for (qsizetype i = m_display.size() - 1; i >= 0; --i) {
        Route *route = m_display[i];
        if (route->opaque() && !route->reversing() && route->animation() >= 1.0) {
            cover = i;
            break;
        }
    }
    for (qsizetype i = 0; i < m_display.size(); ++i) {
        if (QQuickItem *item = m_display[i]->item())
            item->setVisible(i >= cover);
    }
    Route *top = currentRoute();
    for (Route *route : std::as_const(m_display))
        route->setCurrent(route == top);
    if (QQuickItem *item = top ? top->item() : nullptr) {
        // Focus already inside the top route (a field its page focused) stays
        // where it is.
        QQuickItem *focused = window() ? window()->activeFocusItem() : nullptr;
        const bool focusInside = focused && (focused == item || item->isAncestorOf(focused));
        if (!focusInside && (hasActiveFocus() || !focused))
            item->forceActiveFocus();
    }
}

void Navigator::restoreFocus(QQuickItem *before)
{
    // Only into the route now on top, and only while nothing there has
    // taken the focus on its own (the route's frame holds it at most).
    Route *top = currentRoute();
    QQuickItem *topItem = top ? top->item() : nullptr;
    if (!before || !topItem || !window() || !before->isVisible() || !before->isEnabled() ||
        !topItem->isAncestorOf(before))
        return;
    QQuickItem *focused = window()->activeFocusItem();
    if (!focused || focused == this || focused == topItem || focused == window()->contentItem())
        before->forceActiveFocus();
}

Route *Navigator::routeBelow(Route *route) const
{
    const qsizetype index = m_display.indexOf(route);
    return index > 0 ? m_display[index - 1] : nullptr;
}

Navigator *Navigator::of(const QQuickItem *item)
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (auto *navigator = qobject_cast<Navigator *>(p))
            return navigator;
    }
    return nullptr;
}

Navigator *Navigator::rootOf(const QQuickItem *item)
{
    Navigator *found = nullptr;
    for (Navigator *n = of(item); n; n = of(n))
        found = n;
    return found;
}

Route *Navigator::routeOf(const QQuickItem *item)
{
    const QQuickItem *child = item;
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; child = p, p = p->parentItem()) {
        if (auto *navigator = qobject_cast<Navigator *>(p)) {
            for (Route *route : std::as_const(navigator->m_display)) {
                if (route->item() == child)
                    return route;
            }
            return nullptr;
        }
    }
    return nullptr;
}

} // namespace quelt::nav

#include "Navigator.moc"
