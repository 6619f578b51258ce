// Screens compiled ahead on the engine's loader thread: a compile still on
// its way when its holder goes, or before the engine's cache is cleared, is
// finished first, so the loader thread is never left working on a file the
// engine is letting go.

#include <CompiledAhead.h>
#include <QmlTestHelper.h>

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <memory>

namespace quelt::test {
namespace {

using nav::CompiledAhead;

// A screen heavy enough that its compile is still on its way when the call
// that started it returns: it imports the controls and names several of
// their types.
const char *kScreenQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
Page {
    header: ToolBar { Label { text: "Title" } }
    ColumnLayout {
        anchors.fill: parent
        TextField { placeholderText: "Name" }
        ComboBox { model: ["one", "two"] }
        CheckBox { text: "Keep" }
        SpinBox { value: 3 }
        Slider { value: 0.5 }
        ScrollView { ListView { model: 3; delegate: ItemDelegate { text: modelData } } }
        Button { text: "Done" }
    }
}
)";

class CompiledAheadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QFile screen(m_folder.filePath(QStringLiteral("Screen.qml")));
        ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
        screen.write(kScreenQml);
        screen.close();
        m_screen = QUrl::fromLocalFile(screen.fileName());
        m_engine = std::make_unique<QQmlEngine>();
        addQueltImportPaths(*m_engine);
    }

    // A holder made by the engine, as a QML document makes one.
    CompiledAhead *makeHolder()
    {
        QQmlComponent component(m_engine.get());
        component.setData("import Quelt.Navigation\nCompiledAhead {}\n",
                          QUrl::fromLocalFile(m_folder.filePath(QStringLiteral("Holder.qml"))));
        auto *holder = qobject_cast<CompiledAhead *>(component.create());
        EXPECT_NE(holder, nullptr) << component.errorString().toStdString();
        return holder;
    }

    QTemporaryDir m_folder;
    QUrl m_screen;
    std::unique_ptr<QQmlEngine> m_engine;
};

TEST_F(CompiledAheadTest, AHolderThatGoesMidCompileFinishesItFirst)
{
    CompiledAhead *holder = makeHolder();
    ASSERT_NE(holder, nullptr);
    holder->compile({m_screen});
    ASSERT_TRUE(holder->loading()) << "the compile must still be on its way for this case";

    delete holder;

    // Finished, the file is in the engine's cache: a new component of it is
    // ready at once, without waiting for the loader thread.
    QQmlComponent again(m_engine.get(), m_screen, QQmlComponent::Asynchronous);
    EXPECT_TRUE(again.isReady()) << again.errorString().toStdString();
    m_engine->clearComponentCache();
    m_engine.reset();
}

TEST_F(CompiledAheadTest, EveryCompileOfAnEngineIsFinishedBeforeItsCacheIsCleared)
{
    std::unique_ptr<CompiledAhead> holder(makeHolder());
    ASSERT_NE(holder, nullptr);
    holder->compile({m_screen});
    ASSERT_TRUE(holder->loading()) << "the compile must still be on its way for this case";

    CompiledAhead::finishAll(*m_engine);

    EXPECT_FALSE(holder->loading());
    ASSERT_EQ(holder->components().size(), 1);
    auto *component = qobject_cast<QQmlComponent *>(holder->components().first());
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->isReady()) << component->errorString().toStdString();
    m_engine->clearComponentCache();
    holder.reset();
    m_engine.reset();
}

} // namespace
} // namespace quelt::test
