#pragma once

// Outgoing rooms whose sends are recorded and can be held, refused, dropped
// on the way or answered without an event id, for driving the outgoing queue
// step by step. One account; its outbox lives in `outbox`, which a test can
// hand to another set of rooms to play a restart on the same store.

#include "IMediaManager.h"
#include "IOutgoingRooms.h"
#include "MatrixException.h"

#include <QCoroSignal>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

namespace quelt::test {

struct SentRecord {
    QString roomId;
    QString kind; // "file" or "text"
    QString name; // file name or body
    QString transactionId;
    QJsonObject extraContent;
    matrix::MessageRelations relations;
    bool hasThumbnail = false;
    // What the upload carried: the file's bytes, or those of the file on
    // disk it was sent from (read as the send starts).
    QByteArray content;
    QString path;
};

// An account's outbox as its store keeps it.
struct FakeOutbox {
    QMap<QString, matrix::OutboxRecord> records;
    qint64 lastOrder = 0;

    QList<matrix::OutboxRecord> inOrder() const
    {
        QList<matrix::OutboxRecord> out = records.values();
        std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.order < b.order; });
        return out;
    }
};

class FakeOutgoingRooms final : public QObject,
                                public IOutgoingRooms,
                                public IOutgoingAccount,
                                public std::enable_shared_from_this<FakeOutgoingRooms> {
    Q_OBJECT
public:
    FakeOutgoingRooms() { live().append(this); }
    ~FakeOutgoingRooms() override { live().removeAll(this); }
    // A send still held when a test ends keeps its coroutines, and through
    // their account these rooms, alive for good (a leak to the sanitizer):
    // the test's end lets every one of them finish.
    static void releaseEveryHeldSend()
    {
        const QList<QPointer<FakeOutgoingRooms>> all = live();
        for (const auto &rooms : all)
            if (rooms)
                rooms->releaseAll();
    }

    QString accountId = QStringLiteral("@me:hs.example");
    bool gone = false;
    QSet<QString> rooms;
    // Names (file names or bodies) whose send the server refuses (403), or
    // answers without an event id.
    QSet<QString> failing;
    QSet<QString> answeringNothing;
    // Names whose next sends fail on the way (no connection): how many more.
    QHash<QString, int> dropping;
    // Names whose next send the server refuses with this exception.
    QHash<QString, matrix::MatrixException> refusals;
    // Events findEvent knows.
    QHash<QString, matrix::MatrixEvent> events;
    bool held = false;
    QList<SentRecord> started;
    QList<SentRecord> finished;
    // Transaction ids the server has taken, and how often each came.
    QHash<QString, int> delivered;
    int txCounter = 0;
    std::shared_ptr<FakeOutbox> outbox = std::make_shared<FakeOutbox>();
    Watchers watchers;

    std::shared_ptr<IOutgoingAccount> activeAccount() override
    {
        if (gone)
            return nullptr;
        return std::shared_ptr<IOutgoingAccount>(shared_from_this(), static_cast<IOutgoingAccount *>(this));
    }
    void watch(Watchers w) override { watchers = std::move(w); }
    void accountReady()
    {
        if (watchers.accountReady)
            watchers.accountReady();
    }
    void serverAnswering()
    {
        if (watchers.serverAnswering)
            watchers.serverAnswering();
    }

    QString id() const override { return accountId; }
    bool isGone() const override { return gone; }
    QString newTransactionId() override { return QStringLiteral("tx%1").arg(++txCounter); }
    std::shared_ptr<IOutgoingRoom> room(const QString &roomId) override;
    QCoro::Task<QList<matrix::OutboxRecord>> loadOutbox() override { co_return outbox->inOrder(); }
    // How many more new rows the disk has room for; none left, a new row
    // fails as a full disk fails it. Negative: no end.
    int roomForRows = -1;
    QCoro::Task<> saveOutbox(matrix::OutboxRecord record) override
    {
        auto kept = outbox;
        if (!kept->records.contains(record.transactionId) && roomForRows >= 0) {
            if (roomForRows == 0)
                throw matrix::StoreException(matrix::StoreException::Kind::Full,
                                             QStringLiteral("database or disk is full"));
            --roomForRows;
        }
        const auto existing = kept->records.constFind(record.transactionId);
        record.order = existing != kept->records.cend() ? existing->order : ++kept->lastOrder;
        kept->records.insert(record.transactionId, record);
        co_return;
    }
    QCoro::Task<> removeOutbox(QString transactionId) override
    {
        outbox->records.remove(transactionId);
        co_return;
    }
    // Empty: the account keeps no files of its own.
    QString folder;
    QString outboxFolder() const override { return folder; }

    int inFlight() const { return int(started.size() - finished.size()); }
    void releaseOne() { emit release(); }
    void releaseAll()
    {
        held = false;
        emit release();
    }
    static QString eventIdFor(const QString &name) { return QStringLiteral("$ev-") + name; }

    QCoro::Task<QString> finish(SentRecord record)
    {
        started << record;
        if (held)
            co_await qCoro(this, &FakeOutgoingRooms::release);
        finished << record;
        if (auto drop = dropping.find(record.name); drop != dropping.end() && *drop > 0) {
            --*drop;
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("Connection refused"));
        }
        if (auto refusal = refusals.find(record.name); refusal != refusals.end()) {
            const auto error = *refusal;
            refusals.erase(refusal);
            throw error;
        }
        if (failing.contains(record.name))
            throw matrix::MatrixException(403, QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "refused"}});
        if (answeringNothing.contains(record.name))
            co_return QString();
        ++delivered[record.transactionId];
        co_return eventIdFor(record.name);
    }

signals:
    void release();

private:
    static QList<QPointer<FakeOutgoingRooms>> &live()
    {
        static QList<QPointer<FakeOutgoingRooms>> all;
        return all;
    }
};

class FakeOutgoingRoom final : public IOutgoingRoom {
public:
    FakeOutgoingRoom(FakeOutgoingRooms &owner, QString roomId) : m_owner(owner), m_roomId(std::move(roomId)) {}

    QCoro::Task<std::optional<matrix::MatrixEvent>> findEvent(QString eventId) override
    {
        const auto it = m_owner.events.constFind(eventId);
        if (it == m_owner.events.cend())
            co_return std::nullopt;
        co_return *it;
    }
    QCoro::Task<QString> sendText(matrix::OutgoingMessage message, QString transactionId) override
    {
        // Named first: a braced temporary inside a co_await expression is
        // destroyed twice by this compiler.
        SentRecord record;
        record.roomId = m_roomId;
        record.kind = QStringLiteral("text");
        record.name = message.body;
        record.transactionId = transactionId;
        record.extraContent = message.extraContent;
        record.relations = message.relations;
        co_return co_await m_owner.finish(std::move(record));
    }
    QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) override
    {
        SentRecord record;
        record.roomId = m_roomId;
        record.kind = QStringLiteral("file");
        record.name = file.fileName;
        record.transactionId = transactionId;
        record.extraContent = file.extraContent;
        record.relations = file.relations;
        record.hasThumbnail = file.thumbnail.has_value();
        record.content = file.data;
        record.path = file.path;
        if (file.data.isEmpty() && !file.path.isEmpty()) {
            QFile onDisk(file.path);
            if (!onDisk.open(QIODevice::ReadOnly))
                throw matrix::MatrixException(matrix::MatrixException::Kind::InvalidArgument,
                                              QStringLiteral("the file to send cannot be read"));
            record.content = onDisk.readAll();
        }
        co_return co_await m_owner.finish(std::move(record));
    }

private:
    FakeOutgoingRooms &m_owner;
    QString m_roomId;
};

inline std::shared_ptr<IOutgoingRoom> FakeOutgoingRooms::room(const QString &roomId)
{
    if (gone || !rooms.contains(roomId))
        return nullptr;
    return std::make_shared<FakeOutgoingRoom>(*this, roomId);
}

// Thumbnails as a fixed small picture; counts the photos asked for.
class FakeMediaManager final : public IMediaManager {
public:
    int thumbnailsMade = 0;
    QByteArray thumbnailBytes;

    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions) override { co_return std::nullopt; }
    QCoro::Task<QList<Photo>> pickImages() override { co_return QList<Photo>(); }
    QCoro::Task<QList<AttachmentFile>> pickFiles() override { co_return QList<AttachmentFile>(); }
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override { co_return std::nullopt; }
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo) override
    {
        ++thumbnailsMade;
        if (thumbnailBytes.isEmpty())
            co_return std::nullopt;
        co_return ImageThumbnail{thumbnailBytes, QStringLiteral("thumb.png"), QStringLiteral("image/png"), 8, 8};
    }
};

} // namespace quelt::test
