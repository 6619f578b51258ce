#pragma once

// Outgoing rooms whose sends are recorded and can be held, failed or answered
// without an event id, for driving the outgoing queue step by step.

#include "IMediaManager.h"
#include "IOutgoingRooms.h"
#include "MatrixException.h"

#include <QCoroSignal>
#include <QObject>
#include <QSet>

namespace quelt::test {

struct SentRecord {
    QString roomId;
    QString kind; // "file" or "text"
    QString name; // file name or body
    QString transactionId;
    QJsonObject extraContent;
    matrix::MessageRelations relations;
    bool hasThumbnail = false;
};

class FakeOutgoingRooms final : public QObject, public IOutgoingRooms {
    Q_OBJECT
public:
    QSet<QString> rooms;
    // Names (file names or bodies) whose send throws, or answers no event id.
    QSet<QString> failing;
    QSet<QString> answeringNothing;
    // Events findEvent knows.
    QHash<QString, matrix::MatrixEvent> events;
    bool held = false;
    QList<SentRecord> started;
    QList<SentRecord> finished;
    int txCounter = 0;

    QString newTransactionId() override { return QStringLiteral("tx%1").arg(++txCounter); }
    std::shared_ptr<IOutgoingRoom> room(const QString &roomId) override;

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
        if (failing.contains(record.name))
            throw matrix::MatrixException(matrix::MatrixException::Kind::Network, QStringLiteral("refused"));
        co_return answeringNothing.contains(record.name) ? QString() : eventIdFor(record.name);
    }

signals:
    void release();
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
        SentRecord record{m_roomId, QStringLiteral("text"), message.body, transactionId, message.extraContent,
                          message.relations};
        co_return co_await m_owner.finish(std::move(record));
    }
    QCoro::Task<QString> sendFile(matrix::OutgoingFile file, QString transactionId) override
    {
        SentRecord record{m_roomId,          QStringLiteral("file"), file.fileName, transactionId,
                          file.extraContent, file.relations,       file.thumbnail.has_value()};
        co_return co_await m_owner.finish(std::move(record));
    }

private:
    FakeOutgoingRooms &m_owner;
    QString m_roomId;
};

inline std::shared_ptr<IOutgoingRoom> FakeOutgoingRooms::room(const QString &roomId)
{
    if (!rooms.contains(roomId))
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
