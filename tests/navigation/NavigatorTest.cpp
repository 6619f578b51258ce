/*
 * Pushes, pops, replaces and removes routes on a Navigator built from an inline QML document, and
 * checks the stack, the results and the order of events. Routes opened through the document's
 * open() write "done:" entries to a log when they complete, and a RouteObserver adds push, pop,
 * replace and remove entries to the same log, so one list shows how results and notifications
 * interleave. Transitions move only when the fake clock is advanced, so a test has to settle
 * before it checks anything that depends on a finished transition.
 */
#include <AnimationClock.h>
#include <Await.h>
#include <FakeClock.h>
#include <Navigator.h>
#include <QmlTestHelper.h>
#include <Route.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

using nav::Navigator;
using nav::Route;

// A navigator with named routes: "home" (the first), "page" (opaque) and
// "sheet" (not opaque, dismissed by its barrier); pages may carry a close
// guard or a pop guard. Transitions follow a fake clock.
const char *kNavigatorQml = R"(
import QtQuick
import Quelt.Navigation
Item {
    id: root
    width: 400; height: 300
    property var log: []
    property bool guardAnswer: true
    property var pendingAnswer: null
    property var results: ({})

    function open(name, args) {
        const route = nav.pushNamed(name, args)
        if (route) route.then(value => { root.results[name] = value; log = log.concat(["done:" + name + "=" + value]) })
        return route
    }

    Component {
        id: plainPage
        Rectangle {
            objectName: "page"
            property Route route
            color: "white"
            Item { objectName: "pageControl"; width: 10; height: 10; activeFocusOnTab: true }
        }
    }
    Component {
        id: guardedPage
        Rectangle {
            objectName: "guardedPage"
            Item {
                readonly property bool isWillPopScope: true
                function willPop() {
                    if (root.pendingAnswer === "async")
                        return new Promise(resolve => { root.pendingAnswer = resolve })
                    return Promise.resolve(root.guardAnswer)
                }
            }
        }
    }
    Component {
        id: refusingPage
        Rectangle {
            objectName: "refusingPage"
            PopGuard {
                objectName: "refusingGuard"
                canPop: false
                onPopInvoked: (didPop, result) => root.log = root.log.concat(["guard:" + didPop])
            }
        }
    }
    Component { id: route; Route {} }

    RouteObserver {
        id: observer
        onPushed: (r, previous) => root.log = root.log.concat(["push:" + r.name + "<" + (previous ? previous.name : "")])
        onPopped: (r, previous) => root.log = root.log.concat(["pop:" + r.name + ">" + (previous ? previous.name : "")])
        onReplaced: (r, old) => root.log = root.log.concat(["replace:" + old.name + "->" + r.name])
        onRemoved: (r, previous) => root.log = root.log.concat(["remove:" + r.name])
    }

    Navigator {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        observers: [observer]
        initialRoute: "home"
        routeFactory: (name, args) => {
            switch (name) {
            case "home": case "page": return route.createObject(null, { page: plainPage })
            case "guarded": return route.createObject(null, { page: guardedPage })
            case "refusing": return route.createObject(null, { page: refusingPage })
            case "closing": return route.createObject(null, { page: refusingPage, closeOnRefusedPop: true })
            case "sheet": return route.createObject(null, { page: plainPage, opaque: false, barrierDismissible: true })
            }
            return null
        }
    }
}
)";

class NavigatorTest : public ::testing::Test {
protected:
    // The clock is installed on the engine before the document loads, because loading already
    // brings in the initial route. A failed assertion here keeps the test body from running.
    void SetUp() override
    {
        AnimationClock::use(helper.engine(), &clock, 10ms);
        ASSERT_NE(helper.load(QString::fromUtf8(kNavigatorQml)), nullptr);
        navigator = helper.findAs<Navigator>(QStringLiteral("navigator"));
        ASSERT_NE(navigator, nullptr);
    }

    // Goes through the document's open() and not straight to the navigator, so that the result is
    // also logged as "done:name=value". An unknown name gives a null route, which passes through
    // the casts as nullptr.
    Route *open(const QString &name, const QVariant &args = {})
    {
        QVariant route;
        QMetaObject::invokeMethod(helper.rootObject(), "open", Q_RETURN_ARG(QVariant, route), Q_ARG(QVariant, name),
                                  Q_ARG(QVariant, args));
        return qobject_cast<Route *>(route.value<QObject *>());
    }
    QStringList log() const { return helper.rootObject()->property("log").toStringList(); }
    // Well beyond a transition's length: the visibility test below finds a page fully in after 300
    // ms.
    void settle() { clock.advance(1000ms); }
    // Route names from the bottom of the stack to the top.
    QStringList names() const
    {
        QStringList out;
        for (Route *r : navigator->routes())
            out << r->name();
        return out;
    }

    // Declared before the helper, so the clock outlives the engine that uses it.
    FakeClock clock;
    QmlTestHelper helper;
    Navigator *navigator = nullptr;
};

TEST_F(NavigatorTest, PushedRoutesReturnTheirResultToTheOpener)
{
    ASSERT_EQ(names(), QStringList{QStringLiteral("home")});
    Route *page = open(QStringLiteral("page"), QStringLiteral("arg"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->arguments(), QVariant(QStringLiteral("arg")));
    // The pushed route is current at once, before its transition has run.
    EXPECT_EQ(navigator->currentRoute(), page);
    settle();

    // Results reach both a QML callback and an awaiting C++ coroutine.
    auto waiter = [](Route *route) -> QCoro::Task<QVariant> { co_return co_await route->result(); };
    // The task is started before the pop, so it is already waiting when the result arrives. The
    // lambda captures nothing and takes the route as a parameter, so the coroutine does not depend
    // on the lambda object.
    auto task = waiter(page);
    EXPECT_TRUE(navigator->pop(42));
    EXPECT_EQ(await(std::move(task)), QVariant(42));
    // The order matters: the opener hears its result before the observer hears of the pop.
    EXPECT_EQ(log(), (QStringList{QStringLiteral("push:home<"), QStringLiteral("push:page<home"), QStringLiteral("done:page=42"),
                                  QStringLiteral("pop:page>home")}));

    // The first route never leaves through pop.
    EXPECT_FALSE(navigator->pop());
    EXPECT_EQ(names(), QStringList{QStringLiteral("home")});
}

TEST_F(NavigatorTest, UnknownNamesPushNothing)
{
    // The factory returns null for this name, so nothing is pushed and open() attaches no
    // callback.
    EXPECT_EQ(open(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(NavigatorTest, RoutesRemovedWithoutValueCompleteWithNothing)
{
    Route *sheet = open(QStringLiteral("sheet"));
    settle();
    // The expected result is an invalid variant, so a marker is needed to tell "completed with
    // nothing" from "not completed yet".
    QVariant received = QStringLiteral("unset");
    auto task = [](Route *route, QVariant &into) -> QCoro::Task<> { into = co_await route->result(); }(sheet, received);
    sheet->close(); // what a barrier click does
    settle();
    // An invalid variant cannot convert to a string, so the first half of the condition ends the
    // wait once the marker is overwritten.
    helper.waitFor([&] { return !received.canConvert<QString>() || received.toString() != QLatin1String("unset"); });
    EXPECT_FALSE(received.isValid());
    // In QML the missing value arrives as undefined, which the log spells out.
    EXPECT_TRUE(log().contains(QStringLiteral("done:sheet=undefined")));
}

TEST_F(NavigatorTest, OpaqueRoutesHideTheRoutesBelowOnlyOnceTheyHaveComeIn)
{
    // Taken before the push, because currentItem() follows the top route.
    QQuickItem *home = navigator->currentItem();
    Route *page = open(QStringLiteral("page"));
    // The transition is stopped part way, at 100 ms, where the value lies strictly between 0 and
    // 1. Another 200 ms completes it, and only then is the page below hidden.
    clock.advance(100ms);
    EXPECT_TRUE(home->isVisible()) << "still drawn while the new page comes in";
    EXPECT_GT(page->animation(), 0.0);
    EXPECT_LT(page->animation(), 1.0);
    clock.advance(200ms);
    EXPECT_DOUBLE_EQ(page->animation(), 1.0);
    EXPECT_FALSE(home->isVisible());

    Route *sheet = open(QStringLiteral("sheet"));
    settle();
    EXPECT_TRUE(page->pageItem()->isVisible()) << "a route that is not opaque keeps the page behind it";
    EXPECT_DOUBLE_EQ(page->secondaryAnimation(), 0.0) << "only opaque routes drive the page below";
    // No settling between the two calls: the closed sheet is no longer the top route even while it
    // moves out, so pop() takes the page.
    sheet->close();
    navigator->pop();
    // The page is still there to be asked, because its item stays until the transition out has
    // finished.
    EXPECT_FALSE(page->item()->isEnabled()) << "a leaving page takes no input";
    settle();
    EXPECT_TRUE(home->isVisible());
}

TEST_F(NavigatorTest, CloseGuardsDecideAndAnAsyncRefusalKeepsThePage)
{
    struct Case {
        const char *answer; // "yes", "no" or "async-no"/"async-yes"
        bool popped;
    };
    // Each answer is tried given at once and given later. For "async-no" the guard leaves a
    // promise open, the test resolves it with false, and the depth stays 2; for "async-yes" it
    // drops to 1.
    for (const Case &c : {Case{"yes", true}, Case{"no", false}, Case{"async-no", false}, Case{"async-yes", true}}) {
        const QString answer = QString::fromLatin1(c.answer);
        QObject *root = helper.rootObject();
        root->setProperty("guardAnswer", answer.endsWith(QLatin1String("yes")));
        // The string "async" tells the page's willPop() to return an open promise and to put its
        // resolve function in place of the string.
        root->setProperty("pendingAnswer", answer.startsWith(QLatin1String("async")) ? QVariant(QStringLiteral("async")) : QVariant());
        open(QStringLiteral("guarded"));
        settle();
        // Empty means no answer yet, which a plain bool could not tell from a refusal.
        std::optional<bool> popped;
        navigator->maybePop(QVariant(), [&](bool value) { popped = value; });
        if (answer.startsWith(QLatin1String("async"))) {
            // The property becomes callable once the guard has been asked, so resolving earlier
            // would find only the string.
            helper.waitFor([&] { return root->property("pendingAnswer").value<QJSValue>().isCallable(); });
            EXPECT_FALSE(popped.has_value()) << "waits for the guard's promise";
            QJSValue resolve = root->property("pendingAnswer").value<QJSValue>();
            ASSERT_TRUE(resolve.isCallable());
            resolve.call({QJSValue(answer.endsWith(QLatin1String("yes")))});
        }
        // Promise callbacks do not run inside the call that resolves them, so the answer has to be
        // waited for.
        helper.waitFor([&] { return popped.has_value(); });
        ASSERT_TRUE(popped.has_value()) << c.answer;
        EXPECT_EQ(*popped, c.popped) << c.answer;
        EXPECT_EQ(navigator->depth(), c.popped ? 1 : 2) << c.answer;
        settle();
        // A refused page is still on the stack; clearing it lets the next case start from depth 1.
        navigator->popToFirst();
        settle();
    }
}

TEST_F(NavigatorTest, PopGuardsRefuseAndHearTheRefusalUnlessTheRouteClosesItself)
{
    open(QStringLiteral("refusing"));
    settle();
    EXPECT_FALSE(await(navigator->maybePopAsync()));
    EXPECT_EQ(navigator->depth(), 2);
    // The guard's handler logs didPop, so "false" shows it was told of a request that did not go
    // through.
    EXPECT_TRUE(log().contains(QStringLiteral("guard:false")));

    // A direct pop is not a request: guards do not stop it.
    EXPECT_TRUE(navigator->pop());
    settle();

    // A route that closes itself on a refused pop (as popups do) goes, and
    // its guards are not consulted about what to do.
    const auto before = log().count(QStringLiteral("guard:false"));
    Route *closing = open(QStringLiteral("closing"));
    settle();
    QSignalSpy invoked(closing, &Route::popInvoked);
    EXPECT_TRUE(await(navigator->maybePopAsync(7)));
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(log().count(QStringLiteral("guard:false")), before);
    EXPECT_TRUE(log().contains(QStringLiteral("done:closing=undefined"))) << "closed without the request's value";
    ASSERT_GE(invoked.size(), 1);
    // popInvoked still says false although the route has gone: the request was refused, and the
    // route closed for its own reason.
    EXPECT_FALSE(invoked.first().at(0).toBool());
}

TEST_F(NavigatorTest, FirstRouteIgnoresPoliteRequests)
{
    // The home page has no guard at all, so the refusal comes from its being the first route.
    EXPECT_FALSE(await(navigator->maybePopAsync()));
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(NavigatorTest, ReplaceAndRemoveUntilCompleteTheRoutesTheyDrop)
{
    open(QStringLiteral("page"));
    settle();
    // The replaced page's opener receives "replaced". The sheet is pushed on the navigator
    // directly, so no "done:" entry will be logged for it and a spy watches its completion.
    Route *sheet = navigator->pushReplacementNamed(QStringLiteral("sheet"), {}, QStringLiteral("replaced"));
    QSignalSpy sheetDone(sheet, &Route::finished);
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("home"), QStringLiteral("sheet")}));
    EXPECT_TRUE(log().contains(QStringLiteral("done:page=replaced")));
    EXPECT_TRUE(log().contains(QStringLiteral("replace:page->sheet")));

    navigator->pushNamed(QStringLiteral("page"));
    settle();
    // The stack is home, sheet, page. Routes are dropped from the top until the predicate accepts
    // one, so page and sheet go, home stays, and the new page lands on it.
    navigator->pushNamedAndRemoveUntil(QStringLiteral("page"),
                                       std::function<bool(Route *)>([](Route *r) { return r->name() == QLatin1String("home"); }));
    settle();
    EXPECT_EQ(names(), (QStringList{QStringLiteral("home"), QStringLiteral("page")}));
    // Dropped once, completed once, and with no value.
    ASSERT_EQ(sheetDone.size(), 1);
    EXPECT_FALSE(sheetDone.first().at(0).isValid());
}

TEST_F(NavigatorTest, LookupsFindTheNavigatorAndRouteOfAPage)
{
    Route *page = open(QStringLiteral("page"));
    settle();
    QQuickItem *item = page->pageItem();
    EXPECT_EQ(Navigator::of(item), navigator);
    // No other navigator surrounds this one, so the nearest and the outermost are the same.
    EXPECT_EQ(Navigator::rootOf(item), navigator);
    EXPECT_EQ(Navigator::routeOf(item), page);
    EXPECT_EQ(item->property("route").value<QObject *>(), page) << "pages that declare `route` receive it";
}

// A route that goes gives the keyboard focus back to the control that had
// it when the route came (a closed popup returns to its opener), with or
// without a transition, but never into a route that is not on top.
TEST_F(NavigatorTest, AClosedRouteGivesTheFocusBackToItsOpener)
{
    // An item has active focus only in an active window, so the focus checks mean nothing before
    // this.
    helper.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper.window()));
    QQuickItem *homeControl = QmlTestHelper::findBelow(navigator->currentRoute()->pageItem(), "pageControl");
    ASSERT_NE(homeControl, nullptr);
    homeControl->forceActiveFocus();
    // The sheet leaves the home page visible and the page hides it, and focus must come back in
    // both cases.
    for (const char *name : {"sheet", "page"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(open(name), nullptr);
        settle();
        EXPECT_FALSE(homeControl->hasActiveFocus());
        navigator->pop();
        settle();
        EXPECT_TRUE(homeControl->hasActiveFocus());
    }

    // Opened from a page that is itself gone by then: nothing to return to,
    // and the focus is not moved into a route below.
    ASSERT_NE(open("page"), nullptr);
    settle();
    QQuickItem *pageControl = QmlTestHelper::findBelow(navigator->currentRoute()->pageItem(), "pageControl");
    pageControl->forceActiveFocus();
    ASSERT_NE(open("sheet"), nullptr);
    settle();
    Route *sheet = navigator->currentRoute();
    // The stack is home, page, sheet, so index 1 is the page that opened the sheet and held the
    // focus before it.
    navigator->removeRoute(navigator->routes().at(1), {});
    settle();
    // Cleared by hand, so that focus seen on this control at the end could only have been put
    // there by the sheet's removal.
    homeControl->setFocus(false);
    navigator->removeRoute(sheet, {});
    settle();
    EXPECT_FALSE(homeControl->hasActiveFocus());
}

TEST_F(NavigatorTest, DestroyingTheNavigatorCompletesWaitingOpeners)
{
    Route *page = open(QStringLiteral("page"));
    QVariant received = QStringLiteral("unset");
    bool done = false;
    auto task = [](Route *route, QVariant &into, bool &finished) -> QCoro::Task<> {
        into = co_await route->result();
        finished = true;
    }(page, received, done);
    // The document's item tree drops a deleted child, so the helper does not delete it again. The
    // fixture's pointer must not be used after this.
    delete navigator;
    helper.waitFor([&] { return done; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(received.isValid());
}

} // namespace
} // namespace quelt::test
