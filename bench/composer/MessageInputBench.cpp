#include <MessageInputWidgetModel.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::chat;

// 10,000 members with names and ids in a few scripts.
QList<MentionMember> manyMembers()
{
    QList<MentionMember> members;
    static const char *names[] = {"alice", "bob", "carol", "émile", "Ψυχή", "dmitri", "zoë", "ålvar"};
    for (int i = 0; i < 10000; ++i) {
        const QString name = QString::fromUtf8(names[i % 8]) + QString::number(i);
        members << MentionMember{QStringLiteral("@") + name.toLower() + QStringLiteral(":hs.example"), name, {}};
    }
    return members;
}

// One keystroke of a mention query over a large room.
void BM_MentionSearchTenThousandMembers(benchmark::State &state)
{
    const QList<MentionMember> members = manyMembers();
    MessageInputMentionManager manager([&members] { return members; }, QStringLiteral("@me:hs.example"),
                                       QStringLiteral("https://app.example/#/"));
    const QString texts[] = {QStringLiteral("hello @a"), QStringLiteral("hello @al"), QStringLiteral("hello @ALI"),
                             QStringLiteral("hello @")};
    int i = 0;
    for (auto _ : state) {
        const QString &text = texts[i++ % 4];
        manager.onTextChange(int(text.size()), text);
        benchmark::DoNotOptimize(manager.users().size());
    }
}
BENCHMARK(BM_MentionSearchTenThousandMembers)->Unit(benchmark::kMicrosecond);

// The send action for a 10,000-character formatted text, up to the hand-over
// to the queue (a recording one here).
void BM_SendTenThousandCharacterFormattedText(benchmark::State &state)
{
    QString text;
    while (text.size() < 10000)
        text += QStringLiteral("lorem ipsum dolor sit amet ");
    text.truncate(10000);
    int handed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MessageInputController controller;
        MessageInputFormatManager format;
        AttachmentsProvider attachments;
        MessageInputMentionManager mentions({}, {}, {});
        MessageInputServices services;
        services.send = [&handed](const QString &, const QString &t, ChatSendingManager::SendOptions o) {
            handed += int(t.size() + o.textHtml.value_or(QString()).size() > 0);
        };
        MessageInputModel model(&controller, &format, &mentions, &attachments, services,
                                QStringLiteral("!room:hs.example"));
        format.onTextChange(text);
        for (int i = 0; i < 100; ++i)
            format.setStyle(10, i * 100, FormatStyle::simple(FormatStyleType::bold));
        model.onTextEdited(text, int(text.size()), int(text.size()));
        state.ResumeTiming();
        model.sendMessage();
    }
    benchmark::DoNotOptimize(handed);
}
BENCHMARK(BM_SendTenThousandCharacterFormattedText)->Unit(benchmark::kMicrosecond);

// A megabyte of text through the composer's models as the field reports
// it: pasted (the field's text handed over), refused (Enter), removed (the
// field emptied). Counters: paste_ms, refuse_ms, remove_ms and max_ms, the
// longest of the three, each a stretch the window cannot answer in.
void BM_MegabyteTextPastedRefusedAndRemoved(benchmark::State &state)
{
    QString text;
    text.reserve(1 << 20);
    for (int line = 1; text.size() < (1 << 20); ++line)
        text += QStringLiteral("Line %1 of a very long letter.\n").arg(line);
    int handed = 0;
    double paste = 0, refuse = 0, remove = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MessageInputController controller;
        MessageInputFormatManager format;
        AttachmentsProvider attachments;
        MessageInputMentionManager mentions({}, {}, {});
        MessageInputServices services;
        services.send = [&handed](const QString &, const QString &t, ChatSendingManager::SendOptions) {
            handed += int(!t.isEmpty());
        };
        MessageInputModel model(&controller, &format, &mentions, &attachments, services,
                                QStringLiteral("!room:hs.example"));
        MessageInputWidgetModel widget(&model, {}, {}, {});
        state.ResumeTiming();
        QElapsedTimer step;
        step.start();
        format.updateSelection(int(text.size()), int(text.size()));
        format.onTextChange(text);
        model.onTextEdited(text, int(text.size()), int(text.size()));
        paste = std::max(paste, step.nsecsElapsed() / 1e6);
        step.restart();
        widget.keyPressed(Qt::Key_Return, Qt::NoModifier);
        refuse = std::max(refuse, step.nsecsElapsed() / 1e6);
        step.restart();
        format.updateSelection(0, 0);
        format.onTextChange(QString());
        model.onTextEdited(QString(), 0, 0);
        remove = std::max(remove, step.nsecsElapsed() / 1e6);
    }
    benchmark::DoNotOptimize(handed);
    state.counters["paste_ms"] = paste;
    state.counters["refuse_ms"] = refuse;
    state.counters["remove_ms"] = remove;
    state.counters["max_ms"] = std::max({paste, refuse, remove});
    state.counters["sent"] = handed;
}
BENCHMARK(BM_MegabyteTextPastedRefusedAndRemoved)->Unit(benchmark::kMillisecond)->Iterations(3);

// A key typed at the end of a large formatted text in an encrypted room:
// the size is measured as it would go out (the HTML made, the content
// serialised and its ciphertext counted) on every change. One iteration is
// one key, from the field's report to the notice's state.
void BM_KeyInALargeFormattedEncryptedText(benchmark::State &state)
{
    MessageInputController controller;
    MessageInputFormatManager format;
    AttachmentsProvider attachments;
    MessageInputMentionManager mentions({}, {}, {});
    MessageInputServices services;
    services.roomEncrypted = [](const QString &) { return true; };
    MessageInputModel model(&controller, &format, &mentions, &attachments, services,
                            QStringLiteral("!room:hs.example"));
    MessageInputWidgetModel widget(&model, {}, {}, {});
    QString text;
    for (int line = 1; text.size() < 20'000; ++line)
        text += QStringLiteral("Line %1 of a long letter.\n").arg(line);
    auto report = [&](const QString &t) {
        format.updateSelection(int(t.size()), int(t.size()));
        format.onTextChange(t);
        model.onTextEdited(t, int(t.size()), int(t.size()));
    };
    report(text);
    format.setStyle(int(text.size()), 0, FormatStyle::simple(FormatStyleType::bold));
    for (auto _ : state) {
        text += QLatin1Char('a');
        report(text);
        benchmark::DoNotOptimize(widget.sizeNotice());
    }
    state.counters["too_large"] = model.textTooLarge() ? 1 : 0;
}
BENCHMARK(BM_KeyInALargeFormattedEncryptedText)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
