#include <MessageInputFormatManager.h>
#include <MessageInputTextEditingController.h>

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>

#include <benchmark/benchmark.h>

namespace {

using quelt::chat::FormatStyle;
using quelt::chat::FormatStyleType;
using quelt::chat::MessageInputFormatManager;

// A 10,000-character text in lines of words, with 200 styled spans spread
// over it (some nested), as a long formatted message being written.
void fillLongFormattedText(MessageInputFormatManager &manager, QString &text)
{
    QRandomGenerator rng(5);
    static const char *words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "quelt", "wallet", "matrix", "chat"};
    while (text.size() < 10000) {
        text += QString::fromLatin1(words[rng.bounded(9)]);
        text += rng.bounded(12) == 0 ? u'\n' : u' ';
    }
    text.truncate(10000);
    manager.onTextChange(text);
    const FormatStyleType types[] = {FormatStyleType::bold, FormatStyleType::italic, FormatStyleType::underline,
                                     FormatStyleType::code, FormatStyleType::lineThrough};
    for (int i = 0; i < 200; ++i) {
        const int start = i * 50 + int(rng.bounded(20));
        const int length = 5 + int(rng.bounded(20));
        if (i % 10 == 9)
            manager.setStyle(length, start, FormatStyle::link(QStringLiteral("https://example.org/page")));
        else
            manager.setStyle(length, start, FormatStyle::simple(types[i % 5]));
    }
}

// One keystroke in the middle of a long formatted text: the diff, the tree
// update and the HTML the composer would send. Typed and deleted in turn so
// every iteration works on the same text.
void BM_KeystrokeInLongFormattedText(benchmark::State &state)
{
    MessageInputFormatManager manager;
    QString text;
    fillLongFormattedText(manager, text);
    QString typed = text;
    typed.insert(5003, u'x');
    bool grown = false;
    for (auto _ : state) {
        manager.onTextChange(grown ? text : typed);
        grown = !grown;
        benchmark::DoNotOptimize(manager.formatToHtml());
    }
}
BENCHMARK(BM_KeystrokeInLongFormattedText)->Unit(benchmark::kMicrosecond);

// A pasted line in the middle: a larger insertion through the same path.
void BM_PasteInLongFormattedText(benchmark::State &state)
{
    MessageInputFormatManager manager;
    QString text;
    fillLongFormattedText(manager, text);
    QString pasted = text;
    pasted.insert(5003, QStringLiteral("a pasted sentence of some length, with punctuation.\n"));
    bool grown = false;
    for (auto _ : state) {
        manager.onTextChange(grown ? text : pasted);
        grown = !grown;
        benchmark::DoNotOptimize(manager.formatToHtml());
    }
}
BENCHMARK(BM_PasteInLongFormattedText)->Unit(benchmark::kMicrosecond);

// Reading a 50 KB formatted body, as when an edited message is opened.
void BM_SetHtml50KB(benchmark::State &state)
{
    QString html;
    int n = 0;
    while (html.size() < 50000) {
        html += QStringLiteral("<p>Paragraph %1 with <b>bold</b>, <em>some <u>nested</u> text</em>, a "
                               "<a href=\"https://example.org/%1?a=1&amp;b=2\">link</a> &amp; "
                               "<code>code</code><br><span data-mx-spoiler>hidden</span></p>")
                    .arg(n++);
    }
    for (auto _ : state) {
        MessageInputFormatManager manager;
        benchmark::DoNotOptimize(manager.setHtml(html));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * html.toUtf8().size());
}
BENCHMARK(BM_SetHtml50KB)->Unit(benchmark::kMillisecond);

// The same keystroke as the input sees it: the document edited, the manager
// told, and the painting laid over the whole document again.
void BM_KeystrokeRepaintedInLongFormattedText(benchmark::State &state)
{
    MessageInputFormatManager manager;
    QString text;
    fillLongFormattedText(manager, text);
    QTextDocument document;
    document.setPlainText(text);
    quelt::chat::MessageInputTextEditingController painting;
    painting.setManager(&manager);
    painting.paintDocument(&document);
    bool grown = false;
    for (auto _ : state) {
        QTextCursor cursor(&document);
        cursor.setPosition(5003);
        if (grown)
            cursor.deleteChar();
        else
            cursor.insertText(QStringLiteral("x"));
        grown = !grown;
        manager.onTextChange(document.toPlainText());
    }
}
BENCHMARK(BM_KeystrokeRepaintedInLongFormattedText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
