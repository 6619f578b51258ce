// Message texts: linkify over 100 KB holding 5,000 links (target under
// 10 ms), and a 50 KB markdown or HTML body read into blocks and laid out
// in text documents at a bubble's width (target under 30 ms); and a
// message item made with its text bubble.
#include "HtmlBlocks.h"
#include "Linkify.h"
#include "MarkdownBlocks.h"
#include "MessageTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <memory>

namespace quelt {
// Measures message text from source to laid-out document, using generated bodies so that runs are
// comparable. The markdown and HTML bodies are parsed into MessageBlocks, which layOut turns into
// QTextDocuments while reporting block and document counts. Matching benchmarks time the parsing
// alone, so the difference is roughly the cost of layout. The last benchmark goes through QML
// instead and creates whole message items in a window. For that, main must choose the platform and
// graphics API before the application exists, and import the QML plugins before an engine loads
// them.
void importQmlPlugins();
}

namespace {

using namespace quelt;

QString linkText()
{
    // 5,000 links, half with a scheme, half "www.", padded to 100 KB.
    QString text;
    for (int i = 0; i < 5000; ++i) {
        text += i % 2 ? QStringLiteral("see https://host%1.example/p?q=%1 and ").arg(i)
                      : QStringLiteral("go to www.site%1.io/page, ok ").arg(i);
    }
    while (text.size() < 100 * 1024)
        text += QStringLiteral("plain words with a.b and no links ");
    return text;
}

QString markdownBody()
{
    QString md;
    int i = 0;
    // Whole sections are added until the limit is reached, so the body ends on a complete section
    // and may run slightly over 50 * 1024 characters.
    while (md.size() < 50 * 1024) {
        // Each section mixes headings, inline styles, lists, a table, a code block and a quote, so
        // the parser meets all of them throughout the body. The section number keeps the texts
        // from being identical.
        md += QStringLiteral("## Section %1\n\nSome *emphasis*, **strong** text, `code` and a [link](https://x.io/%1) "
                             "in a paragraph that runs long enough to wrap over a few lines of a bubble.\n\n"
                             "3. first item\n4. second with ~~strike~~\n- [x] done\n\n"
                             "| Name | Value |\n|---|---|\n| a%1 | %1 |\n\n```\nlet x = %1;\n```\n\n> quoted %1\n\n")
                  .arg(i++);
    }
    return md;
}

QString htmlBody()
{
    QString html;
    int i = 0;
    while (html.size() < 50 * 1024) {
        // Repeats a mix like the markdown one and adds what is particular to the HTML: a matrix.to
        // user link, a bare www address, a list starting at 3 and a spoiler span.
        html += QStringLiteral("<h2>Section %1</h2><p>Some <em>emphasis</em>, <strong>strong</strong> text, "
                               "<code>code</code>, <a href=\"https://matrix.to/#/@u%1:x.org\">User %1</a> and "
                               "www.site%1.io in a paragraph that wraps.</p><ol start=\"3\"><li>one</li><li>two</li></ol>"
                               "<span data-mx-spoiler>secret %1</span><blockquote>quote</blockquote>"
                               "<pre><code>let x = %1;</code></pre><table><tr><th>a</th></tr><tr><td>%1</td></tr></table>")
                    .arg(i++);
    }
    return html;
}

// Laid out as the view does at 556 px: each run of paragraphs and headings
// as one document, each table and code block as one.
void layOut(const MessageBlocks &blocks, benchmark::State &state)
{
    // The style is built anew in each call, so its small cost is part of the measured time.
    MessageTextStyle style;
    style.font = QFont(QStringLiteral("Inter"));
    style.font.setPixelSize(16);
    style.codeFont = QFont(QStringLiteral("JetBrains Mono"));
    style.text = Qt::black;
    style.link = Qt::blue;
    style.blockSpacing = 12;
    // As the view does for a message this long.
    style.preferNoShaping = true;
    // Six fonts appended from largest to smallest, so index 0 holds 28 px and index 5 holds 12 px.
    for (int size : {28, 24, 20, 16, 14, 12}) {
        QFont heading(QStringLiteral("Inter"));
        heading.setPixelSize(size);
        style.headingFonts.append(heading);
    }
    qreal height = 0;
    int documents = 0;
    // Each call uses a new document that is destroyed on return. The width is set before filling
    // so that lines wrap at 556 px, and asking the layout for its size makes it finish its work.
    const auto layOutDocument = [&](const auto &fill) {
        QTextDocument document;
        document.setTextWidth(556);
        fill(document);
        height += document.documentLayout()->documentSize().height();
        ++documents;
    };
    for (int i = 0; i < blocks.size(); ++i) {
        const MessageBlock &block = blocks[i];
        if (block.kind == MessageBlock::Kind::Paragraph || block.kind == MessageBlock::Kind::Heading) {
            // last is inclusive. For heading, paragraph, table, the run is blocks 0 to 1 and
            // becomes one document; setting i to last lets the loop's increment go on to the table
            // at 2.
            int last = i;
            while (last + 1 < blocks.size() && (blocks[last + 1].kind == MessageBlock::Kind::Paragraph ||
                                                blocks[last + 1].kind == MessageBlock::Kind::Heading))
                ++last;
            layOutDocument([&](QTextDocument &d) { MessageTextDocument::fillGroup(d, blocks, i, last, style); });
            i = last;
        } else if (block.kind == MessageBlock::Kind::Table) {
            layOutDocument([&](QTextDocument &d) { MessageTextDocument::fillTable(d, block, style); });
        } else if (block.kind == MessageBlock::Kind::Code) {
            // fill takes a list of runs, so the whole code text is wrapped in a single one.
            MessageRun code;
            code.text = block.code;
            layOutDocument([&](QTextDocument &d) { MessageTextDocument::fill(d, {code}, style); });
        }
    }
    // Using the summed height keeps the layout work from being dropped as unused.
    benchmark::DoNotOptimize(height);
    // These are assigned, not added up, so repeated iterations leave the count for one body. A
    // block of a kind not handled above still counts here but adds no document.
    state.counters["blocks"] = double(blocks.size());
    state.counters["documents"] = double(documents);
}

void BM_Linkify100KB(benchmark::State &state)
{
    const QString text = linkText();
    qsizetype links = 0;
    for (auto _ : state) {
        // Both linkifiers run over the text, so the email search is part of the time although the
        // generated text holds no addresses.
        const LinkifyElements elements = linkify(text, {Linkifier::Url, Linkifier::Email});
        links = elements.size();
        benchmark::DoNotOptimize(links);
    }
    state.counters["elements"] = double(links);
    // size() counts UTF-16 units; the text is plain ASCII, so this equals its size in UTF-8, not
    // the memory the QString takes.
    state.counters["KiB"] = double(text.size()) / 1024;
}
BENCHMARK(BM_Linkify100KB)->Unit(benchmark::kMillisecond);

void BM_Markdown50KBReadAndLaidOut(benchmark::State &state)
{
    // The body is generated once, while parsing and layout both run in every iteration.
    const QString md = markdownBody();
    for (auto _ : state)
        layOut(markdownBlocks(md), state);
}
BENCHMARK(BM_Markdown50KBReadAndLaidOut)->Unit(benchmark::kMillisecond);

void BM_Html50KBCleanedReadAndLaidOut(benchmark::State &state)
{
    const QString html = htmlBody();
    for (auto _ : state)
        layOut(htmlMessageBlocks(html), state);
}
BENCHMARK(BM_Html50KBCleanedReadAndLaidOut)->Unit(benchmark::kMillisecond);

// The floor: as many bare documents of one short line, laid out.
void BM_BareDocuments1408(benchmark::State &state)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(16);
    for (auto _ : state) {
        qreal height = 0;
        for (int i = 0; i < 1408; ++i) {
            QTextDocument document;
            // Without the default margin, the height is that of the text alone.
            document.setDocumentMargin(0);
            document.setDefaultFont(font);
            document.setTextWidth(556);
            QTextCursor(&document).insertText(QStringLiteral("a short line of some thirty-six chars"));
            height += document.documentLayout()->documentSize().height();
        }
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_BareDocuments1408)->Unit(benchmark::kMillisecond);

// The reading alone, without the layout.
void BM_Markdown50KBRead(benchmark::State &state)
{
    const QString md = markdownBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(markdownBlocks(md));
}
BENCHMARK(BM_Markdown50KBRead)->Unit(benchmark::kMillisecond);

// Taking this time from that of BM_Html50KBCleanedReadAndLaidOut leaves roughly the layout's
// share.
void BM_Html50KBCleanedAndRead(benchmark::State &state)
{
    const QString html = htmlBody();
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlMessageBlocks(html));
}
BENCHMARK(BM_Html50KBCleanedAndRead)->Unit(benchmark::kMillisecond);

// One message item of the list with its text bubble made and laid out.
void BM_CreateTextBubbleItem(benchmark::State &state)
{
    // Declared before the component and the items, so it is destroyed after them; QML objects must
    // not outlive their engine.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(600, 800);
    window.show();
    QQmlComponent component(&engine);
    // 0: plain text; 1: HTML with a mention and a link; 2: the same with a
    // spoiler, blurred.
    const QByteArray contents[] = {
        R"({"body": "A message of ordinary length, with a few words"})",
        R"({"body": "x", "format": "org.matrix.custom.html", "formatted_body": "Hi <a href=\"https://matrix.to/#/@b:x\">Bob</a>, see <a href=\"https://x.io\">this</a> and <b>the end</b>"})",
        R"({"body": "x", "format": "org.matrix.custom.html", "formatted_body": "Hi <a href=\"https://matrix.to/#/@b:x\">Bob</a>, see <a href=\"https://x.io\">this</a> and <span data-mx-spoiler>the end</span>"})",
    };
    // The argument is an index into contents, so the DenseRange at the registration, which
    // includes both ends, must match the array's length.
    const QByteArray content = contents[state.range(0)];
    // The JSON is spliced into the QML source as the value of content. Compiling happens here
    // once, outside the loop, so iterations don't pay for it.
    component.setData("import QtQuick\nimport Quelt.Features.Chat.Message\nimport Quelt.Features.Chat.MessageText\n"
                      "ChatMessageItem { id: item; width: 600; body: \"A message of ordinary length, with a few words\"; "
                      "content: " + content + "; bubble: Component { ChatMessageBubble {} } }",
                      QUrl(QStringLiteral("qrc:/qt/qml/Quelt/bubble.qml")));
    // Stops with the QML errors, since a component that is not ready would create no item to
    // measure.
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    for (auto _ : state) {
        // The item is deleted at the end of each iteration, so the time covers destruction as well
        // as creation.
        std::unique_ptr<QObject> item(component.create());
        auto *quickItem = qobject_cast<QQuickItem *>(item.get());
        // Sets the visual parent only. Ownership stays with the unique_ptr, so the window does not
        // delete the item a second time.
        quickItem->setParentItem(window.contentItem());
        benchmark::DoNotOptimize(quickItem->implicitHeight());
    }
}
BENCHMARK(BM_CreateTextBubbleItem)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller wins; otherwise no display is needed. The variable is read
    // when QGuiApplication is constructed, so it must be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must be chosen before the first window is made; software rendering needs no graphics
    // hardware.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
