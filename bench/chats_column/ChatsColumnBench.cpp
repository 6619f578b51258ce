// Building the shown form of 1,000 chat-list rows, as the chats column does
// when the list first fills (drafts, mentions, times, emoji runs included).

#include "ChatRoomItemView.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

QList<ChatItemRoomModel> makeRows(int count)
{
    QList<ChatItemRoomModel> rows;
    rows.reserve(count);
    const QDateTime now(QDate(2024, 1, 17), QTime(12, 0));
    for (int i = 0; i < count; ++i) {
        ChatItemRoomModel row;
        row.roomId = QStringLiteral("!room%1:example.org").arg(i);
        row.name = QStringLiteral("Room number %1").arg(i);
        row.isDirect = i % 3 == 0;
        row.avatarUrl = QStringLiteral("https://hs.example/thumb/%1").arg(i);
        row.authorName = QStringLiteral("Bob");
        row.messageText = i % 5 == 0 ? QStringLiteral("see you tomorrow 😀👍 at the usual place")
                                     : QStringLiteral("a message of ordinary length, number %1").arg(i);
        row.isMy = i % 4 == 0;
        row.status = matrix::EventStatus::Synced;
        row.isRead = i % 8 == 0;
        // Today, yesterday, this week, this year and older stamps.
        row.time = now.addSecs(-qint64(i % 5) * 36 * 3600 - qint64(i) * 60);
        if (i % 7 == 0)
            row.unreadText = QString::number(i % 120);
        rows << row;
    }
    return rows;
}

void BM_BuildThousandRows(benchmark::State &state)
{
    const QList<ChatItemRoomModel> rows = makeRows(1000);
    QHash<QString, QString> drafts;
    for (int i = 0; i < 1000; i += 50)
        drafts.insert(rows[i].roomId, QStringLiteral("half-written reply"));
    QSet<QString> mentions;
    for (int i = 0; i < 1000; i += 33)
        mentions.insert(rows[i].roomId);
    ChatRoomItemTexts texts;
    texts.draft = "Draft";
    texts.you = "You";
    texts.invited = "You have been invited";
    texts.today = "Today";
    texts.yesterday = "Yesterday";
    texts.language = "en";
    ChatRoomItemContext context;
    context.drafts = &drafts;
    context.mentions = &mentions;
    context.selectedRoomId = rows[10].roomId;
    context.now = QDateTime(QDate(2024, 1, 17), QTime(12, 0));
    context.texts = &texts;
    for (auto _ : state) {
        QList<ChatRoomItemView> views;
        views.reserve(rows.size());
        for (const ChatItemRoomModel &row : rows)
            views << buildChatRoomItem(row, context);
        benchmark::DoNotOptimize(views);
    }
}
BENCHMARK(BM_BuildThousandRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
