#include "PopupsQmlFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace quelt::test {
namespace {

const char *kProperties = R"(
    property int taps: 0
    property bool lastShown: true
    Column {
        objectName: "propertiesPage"
        width: 400
        PropertiesContainer {
            objectName: "single"
            width: 400
            withDividerIndent: true
            PropertyItem { label: "Only"; value: "one" }
        }
        PropertiesContainer {
            objectName: "indented"
            width: 400
            withDividerIndent: true
            PropertyItem { objectName: "linkRow"; label: "Site"; value: "example"; link: "https://example.org/x"; copyText: "other"; copiedMessage: "Link copied" }
            PropertyItem { objectName: "copyTextRow"; label: "Key"; value: "abc…"; copyText: "abcdef"; copiedMessage: "Key copied" }
            PropertyItem { objectName: "valueRow"; label: "Name"; value: "Ada"; copiedMessage: "Name copied" }
        }
        PropertiesContainer {
            objectName: "flush"
            width: 400
            withDividerIndent: false
            PropertyActionItem { objectName: "inert"; title: "Inert"; compact: true }
            PropertyActionItem { objectName: "active"; title: "Active"; icon: 0xE879; counter: 3; onPressedAction: () => root.taps += 1 }
        }
        PropertiesContainer {
            objectName: "hiding"
            width: 400
            PropertyActionItem { title: "Hidden"; visible: false }
            PropertyActionItem { objectName: "shownRow"; title: "Shown" }
            PropertyActionItem { title: "Last"; visible: root.lastShown }
        }
    }
    Shimmer {
        objectName: "shimmerBox"
        x: 0; y: 420; width: 400; height: 60
        running: false
        slide: 0.25
        Row {
            ShimmerLoading { objectName: "left"; width: 150; height: 40; Rectangle { width: 150; height: 40; radius: 6 } }
            ShimmerLoading { objectName: "right"; width: 150; height: 40; Rectangle { width: 150; height: 40; radius: 6 } }
        }
    }
    Shimmer {
        objectName: "unsized"
        running: false
        ShimmerLoading { objectName: "unsizedLoading"; width: 50; height: 20; Rectangle { width: 50; height: 20 } }
    }
)";

class PropertiesQmlTest : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        ASSERT_NE(loadScreen(QSize(800, 600), QString::fromUtf8(kProperties)), nullptr);
    }
    QList<QQuickItem *> visibleDividers(QQuickItem *container)
    {
        QList<QQuickItem *> found;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *at) {
            if (at->objectName() == QLatin1String("propertiesDivider") && at->isVisible())
                found.append(at);
            for (QQuickItem *child : at->childItems())
                walk(child);
        };
        walk(container);
        return found;
    }
};

TEST_F(PropertiesQmlTest, DividersSitOnlyBetweenRows)
{
    struct Case {
        const char *container;
        int dividers;
        qreal indent;
    };
    for (const Case &c : {Case{"single", 0, 0}, Case{"indented", 2, 64}, Case{"flush", 1, 0}}) {
        QQuickItem *container = item(QString::fromLatin1(c.container));
        ASSERT_NE(container, nullptr) << c.container;
        const auto dividers = visibleDividers(container);
        EXPECT_EQ(dividers.size(), c.dividers) << c.container;
        for (QQuickItem *d : dividers) {
            EXPECT_EQ(d->x(), c.indent) << c.container;
            EXPECT_EQ(d->width(), 400 - c.indent) << c.container;
            EXPECT_EQ(d->height(), 1);
        }
    }
}

TEST_F(PropertiesQmlTest, HiddenRowsTakeNoRoomAndBringNoDivider)
{
    QQuickItem *container = item(QStringLiteral("hiding"));
    ASSERT_NE(container, nullptr);
    const qreal row = item(QStringLiteral("shownRow"))->implicitHeight();
    ASSERT_GT(row, 0);
    // The first row hidden: no divider above the one now first.
    EXPECT_EQ(visibleDividers(container).size(), 1);
    EXPECT_EQ(container->implicitHeight(), 2 * row + 1);
    helper->rootObject()->setProperty("lastShown", false);
    helper->window()->grabWindow(); // lays the column out
    EXPECT_EQ(visibleDividers(container).size(), 0);
    EXPECT_EQ(container->implicitHeight(), row);
    helper->rootObject()->setProperty("lastShown", true);
    helper->window()->grabWindow();
    EXPECT_EQ(visibleDividers(container).size(), 1);
    EXPECT_EQ(container->implicitHeight(), 2 * row + 1);
}

TEST_F(PropertiesQmlTest, CopyTakesTheLinkThenTheCopyTextThenTheValue)
{
    struct Case {
        const char *row;
        const char *copied;
        const char *notice;
    };
    for (const Case &c : {Case{"linkRow", "https://example.org/x", "Link copied"}, Case{"copyTextRow", "abcdef", "Key copied"},
                          Case{"valueRow", "Ada", "Name copied"}}) {
        QQuickItem *row = item(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        QSignalSpy copied(row, SIGNAL(copied(QString)));
        ASSERT_TRUE(helper->click(findIn(row, QStringLiteral("propertyCopy"))));
        ASSERT_EQ(copied.size(), 1) << c.row;
        EXPECT_EQ(copied.first().at(0).toString(), QString::fromUtf8(c.copied));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied)) << c.row;
        auto *bar = item(QStringLiteral("snackBarHost"))->property("current").value<QQuickItem *>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->property("text").toString(), QString::fromUtf8(c.notice)) << "the earlier notice was replaced";
    }
}

TEST_F(PropertiesQmlTest, ActionRowsWithoutActionAreInert)
{
    QQuickItem *inert = item(QStringLiteral("inert"));
    QQuickItem *active = item(QStringLiteral("active"));
    EXPECT_EQ(findIn(inert, QStringLiteral("propertyActionArea"))->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(findIn(active, QStringLiteral("propertyActionArea"))->cursor().shape(), Qt::PointingHandCursor);
    helper->click(inert);
    EXPECT_EQ(helper->rootObject()->property("taps").toInt(), 0);
    helper->click(active);
    EXPECT_EQ(helper->rootObject()->property("taps").toInt(), 1);
    // Compact rows keep a 14 px gap after the (absent) icon.
    QQuickItem *title = findIn(inert, QStringLiteral("propertyActionTitle"));
    EXPECT_EQ(title->mapToItem(inert, QPointF(0, 0)).x(), 14 + 14);
    EXPECT_EQ(findIn(active, QStringLiteral("propertyActionTitle"))->mapToItem(active, QPointF(0, 0)).x(), 20 + 24 + 20);
}

TEST_F(PropertiesQmlTest, PlaceholdersShowAdjacentSlicesOfOneGradient)
{
    QQuickItem *left = item(QStringLiteral("left"));
    QQuickItem *right = item(QStringLiteral("right"));
    const QPointF l = left->property("offset").toPointF();
    const QPointF r = right->property("offset").toPointF();
    EXPECT_EQ(r.x() - l.x(), 150) << "the right placeholder continues where the left one ends";
    // Each placeholder shows the slice of the one gradient that lies under it.
    const qreal leftBand = findIn(left, QStringLiteral("shimmerBand"))->x();
    const qreal rightBand = findIn(right, QStringLiteral("shimmerBand"))->x();
    EXPECT_EQ(leftBand, 0.25 * 400);
    EXPECT_EQ(leftBand - rightBand, 150);
    auto *unsizedPaint = findIn(item(QStringLiteral("unsizedLoading")), QStringLiteral("shimmerPaint"));
    EXPECT_FALSE(unsizedPaint->isVisible()) << "nothing is painted before the shimmer has a size";
    helper->saveScreenshot(QStringLiteral("popups-properties-and-shimmer"));
}

} // namespace
} // namespace quelt::test
