// The QML test helper on components with errors (the test fails with the
// component's own error text and nothing is created; sound components load)
// and on finding items, list delegates included.
#include "QmlTestHelper.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace quelt::test {
namespace {

struct LoadOutcome {
    QQuickItem *root = nullptr;
    std::vector<std::string> failures;
};

LoadOutcome loadCapturingFailures(QmlTestHelper &helper, const QString &urlOrSource)
{
    LoadOutcome outcome;
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        outcome.root = helper.load(urlOrSource);
    }
    for (int i = 0; i < results.size(); ++i)
        outcome.failures.emplace_back(results.GetTestPartResult(i).message());
    return outcome;
}

TEST(QmlTestHelperTest, BrokenComponentsFailTheTestWithTheirErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile broken(dir.filePath(QStringLiteral("Broken.qml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick\nItem {\n    width: 10\n    height: \n");
    broken.close();

    const struct {
        QString source;
        const char *error;
    } cases[] = {
        {QUrl::fromLocalFile(broken.fileName()).toString(), "Broken.qml"},
        {QStringLiteral("import QtQuick\nItem { NoSuchType {} }\n"), "NoSuchType is not a type"},
        {QStringLiteral("import NoSuchModule.Anywhere 1.0\nimport QtQuick\nItem {}\n"), "NoSuchModule.Anywhere"},
        {QStringLiteral("import QtQuick\nItem { width: \"wide\" }\n"), "Invalid property assignment"},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("Missing.qml"))).toString(), "Missing.qml"},
    };
    for (const auto &c : cases) {
        QmlTestHelper helper;
        const LoadOutcome outcome = loadCapturingFailures(helper, c.source);
        EXPECT_EQ(outcome.root, nullptr) << c.source.toStdString();
        EXPECT_EQ(helper.rootObject(), nullptr) << c.source.toStdString();
        ASSERT_EQ(outcome.failures.size(), 1u) << c.source.toStdString();
        EXPECT_NE(outcome.failures.front().find(c.error), std::string::npos) << outcome.failures.front();
    }
}

TEST(QmlTestHelperTest, ASoundComponentLoadsWithoutFailures)
{
    QmlTestHelper helper;
    const LoadOutcome outcome =
        loadCapturingFailures(helper, QStringLiteral("import QtQuick\nItem { objectName: \"root\"; Item { objectName: \"inner\" } }\n"));
    ASSERT_NE(outcome.root, nullptr);
    EXPECT_TRUE(outcome.failures.empty());
    EXPECT_NE(helper.find(QStringLiteral("inner")), nullptr);
}

// A list delegate is not an object child of anything in the window: find
// reaches it through the visual tree, and findBelow searches one subtree.
TEST(QmlTestHelperTest, FindReachesListDelegatesThroughTheVisualTree)
{
    QmlTestHelper helper;
    QQuickItem *root = helper.load(QStringLiteral(R"(
import QtQuick
Item {
    width: 200; height: 200
    Item { objectName: "plain" }
    ListView {
        objectName: "list"
        anchors.fill: parent
        model: 3
        delegate: Item {
            objectName: "row_" + index
            width: 200; height: 20
            Item { objectName: "mark" }
        }
    }
}
)"));
    ASSERT_NE(root, nullptr);
    EXPECT_NE(helper.find(QStringLiteral("plain")), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("row_2")) != nullptr; }));
    QQuickItem *row = helper.find(QStringLiteral("row_1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->property("y").toReal(), 20);
    QQuickItem *mark = QmlTestHelper::findBelow(row, QStringLiteral("mark"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->parentItem(), row);
    EXPECT_EQ(QmlTestHelper::findBelow(row, QStringLiteral("row_2")), nullptr);
    EXPECT_EQ(helper.find(QStringLiteral("absent")), nullptr);
}

} // namespace
} // namespace quelt::test
