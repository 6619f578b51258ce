// The composer's text field with a megabyte of text: the paste itself, up to
// the frame that shows it, and each key typed after it, from the key event to
// the frame (key-to-screen latency). Two layouts: the field growing with its
// text (as the composer was laid out) and the field capped at eight lines,
// scrolling inside (as it is now); the capped field also with a bold word
// before the paste, so the styles are painted over the whole text. Counters:
// paste_ms, key_p50_ms, key_p99_ms and max_ms (the longest frame).

#include "QmlBench.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <algorithm>

namespace {

using quelt::bench::BenchWindow;
using quelt::bench::StepTimes;

const char *kGrowing = R"(
import QtQuick
import Quelt.Features.Chat.Formatting
Item {
    width: 600; height: 400
    property alias field: field
    MessageInputFormatManager { id: format }
    Item {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.max(field.height, 48)
        MessageInputStyledTextArea {
            id: field
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            topPadding: 12; bottomPadding: 12
            manager: format
            focus: true
        }
    }
}
)";

const char *kCapped = R"(
import QtQuick
import Quelt.Features.Chat.Formatting
Item {
    width: 600; height: 400
    property alias field: field
    property alias format: format
    MessageInputFormatManager { id: format }
    Item {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: Math.max(scroll.height, 48)
        Flickable {
            id: scroll
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: Math.min(field.implicitHeight, metrics.lineSpacing * 8 + 24)
            contentWidth: width
            contentHeight: field.implicitHeight
            clip: true
            function keepInView(r) {
                if (contentY > r.y)
                    contentY = r.y
                else if (contentY + height < r.y + r.height + 12)
                    contentY = Math.min(contentHeight - height, r.y + r.height + 12 - height)
            }
            FontMetrics { id: metrics; font: field.font }
            MessageInputStyledTextArea {
                id: field
                width: scroll.width
                height: implicitHeight
                topPadding: 12; bottomPadding: 12
                manager: format
                focus: true
                onCursorRectangleChanged: scroll.keepInView(cursorRectangle)
            }
        }
    }
}
)";

QString megabyteOfText()
{
    static const QString line = QStringLiteral("lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod ");
    QString text;
    text.reserve(1 << 20);
    int n = 0;
    while (text.size() < (1 << 20))
        text += line + (++n % 4 == 0 ? QStringLiteral("\n") : QString());
    text.truncate(1 << 20);
    return text;
}

void pasteAndType(benchmark::State &state, const char *qml, bool formatted = false)
{
    const QString text = megabyteOfText();
    StepTimes paste;
    StepTimes keys;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchWindow scene(QSize(600, 400), qml, {});
        scene.show();
        auto *field = qvariant_cast<QQuickItem *>(scene.root->property("field"));
        field->forceActiveFocus();
        int at = 0;
        if (formatted) {
            const QString word = QStringLiteral("bold ");
            QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, word));
            auto *format = qvariant_cast<QObject *>(scene.root->property("format"));
            QMetaObject::invokeMethod(format, "updateSelection", Q_ARG(int, 0), Q_ARG(int, 4));
            QMetaObject::invokeMethod(format, "applyToSelection", Q_ARG(int, 1));
            at = int(word.size());
        }
        benchmark::DoNotOptimize(scene.window.grabWindow());
        state.ResumeTiming();
        // The paste, as the field's own paste inserts at the caret.
        paste.start();
        QMetaObject::invokeMethod(field, "insert", Q_ARG(int, at), Q_ARG(QString, text));
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(scene.window.grabWindow());
        paste.stop();
        longest = std::max(longest, paste.quantile(1.0));
        // Keys typed at the end of it.
        field->setProperty("cursorPosition", field->property("length"));
        for (int i = 0; i < 20; ++i) {
            keys.start();
            QTest::keyClick(&scene.window, Qt::Key(Qt::Key_A + i % 26));
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(scene.window.grabWindow());
            keys.stop();
        }
    }
    longest = std::max(longest, keys.quantile(1.0));
    state.counters["paste_ms"] = paste.quantile(0.5);
    state.counters["key_p50_ms"] = keys.quantile(0.5);
    state.counters["key_p99_ms"] = keys.quantile(0.99);
    state.counters["max_ms"] = longest;
}

// The paste as the composer makes it from the clipboard (Ctrl+V): a text
// this large goes in by pieces, one per turn of the event loop, then the
// frame that shows it; then the whole text is removed (Ctrl+A, Delete) and
// drawn. Counters: paste_ms (from the key to the frame showing all of it),
// turns (turns of the event loop it took), longest_turn_ms (the longest
// stretch the window could not answer in, the frames included) and
// remove_ms (the removal up to its frame).
void BM_MegabytePastedInPiecesAndRemoved(benchmark::State &state)
{
    const QString text = megabyteOfText();
    double longest = 0, pasteMs = 0, removeMs = 0;
    int turns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BenchWindow scene(QSize(600, 400), kCapped, {});
        scene.show();
        auto *field = qvariant_cast<QQuickItem *>(scene.root->property("field"));
        field->forceActiveFocus();
        QGuiApplication::clipboard()->setText(text);
        benchmark::DoNotOptimize(scene.window.grabWindow());
        state.ResumeTiming();
        QElapsedTimer all;
        all.start();
        QElapsedTimer turn;
        turn.start();
        QTest::keyClick(&scene.window, Qt::Key_V, Qt::ControlModifier);
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        turns = 1;
        while (field->property("pasting").toBool()) {
            turn.restart();
            QCoreApplication::processEvents();
            longest = std::max(longest, turn.nsecsElapsed() / 1e6);
            ++turns;
        }
        turn.restart();
        benchmark::DoNotOptimize(scene.window.grabWindow());
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
        pasteMs = std::max(pasteMs, all.nsecsElapsed() / 1e6);
        if (field->property("length").toInt() != int(text.size()))
            state.SkipWithError("the paste did not put the whole text in");
        turn.restart();
        QTest::keyClick(&scene.window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&scene.window, Qt::Key_Delete);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(scene.window.grabWindow());
        const double removed = turn.nsecsElapsed() / 1e6;
        removeMs = std::max(removeMs, removed);
        longest = std::max(longest, removed);
    }
    state.counters["paste_ms"] = pasteMs;
    state.counters["turns"] = turns;
    state.counters["longest_turn_ms"] = longest;
    state.counters["remove_ms"] = removeMs;
}
BENCHMARK(BM_MegabytePastedInPiecesAndRemoved)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MegabytePasteAndTypingGrowingField(benchmark::State &state) { pasteAndType(state, kGrowing); }
BENCHMARK(BM_MegabytePasteAndTypingGrowingField)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MegabytePasteAndTypingCappedField(benchmark::State &state) { pasteAndType(state, kCapped); }
BENCHMARK(BM_MegabytePasteAndTypingCappedField)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MegabytePasteAndTypingCappedFormattedField(benchmark::State &state) { pasteAndType(state, kCapped, true); }
BENCHMARK(BM_MegabytePasteAndTypingCappedFormattedField)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv) { return quelt::bench::runQmlBenchmarks(argc, argv); }
