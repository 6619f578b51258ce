// Forwarding a 10 MiB file to 10 chats: the file is measured once, never
// read, and the ten queued uploads name it on disk ("held_bytes" counts the
// bytes the queued records hold in memory).

#include "ForwardScreenModel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

QCoro::Task<std::optional<QString>> answer(QString path) { co_return path; }

void BM_ForwardTenMiBToTenChats(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bin");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("no temporary file");
        f.write(QByteArray(10 * 1024 * 1024, 'b'));
    }
    matrix::MatrixEvent event;
    event.eventId = "$big";
    event.content = QJsonObject{{"msgtype", "m.file"}, {"body", "big.bin"}, {"url", "mxc://x/big"},
                                {"info", QJsonObject{{"mimetype", "application/octet-stream"}}}};
    QList<ChatItemRoomModel> chats;
    for (int i = 0; i < 10; ++i) {
        ChatItemRoomModel row;
        row.roomId = QStringLiteral("!r%1:x").arg(i);
        chats << row;
    }
    double held = 0;
    for (auto _ : state) {
        QList<AttachmentFile> queued;
        chat::ForwardScreenModel::Services services;
        services.send = [&queued](const QString &, const QString &, std::optional<QString>, QList<AttachmentFile> files) {
            queued += files;
        };
        services.attachment = [path](matrix::MatrixEvent) { return answer(path); };
        chat::ForwardScreenModel model(std::move(services));
        std::optional<chat::ForwardPayload> payload;
        auto task = [](chat::ForwardScreenModel &m, matrix::MatrixEvent e,
                       std::optional<chat::ForwardPayload> &out) -> QCoro::Task<> { out = co_await m.payloadFor(e); };
        QCoro::waitFor(task(model, event, payload));
        for (const auto &row : chats)
            model.send(row, *payload, QStringLiteral("see this"), false);
        held = 0;
        for (const auto &file : queued)
            held += double(baseOf(file).bytes.size());
    }
    state.counters["held_bytes"] = held;
}
BENCHMARK(BM_ForwardTenMiBToTenChats)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
