#pragma once

#include "IMediaStorage.h"

#include <QCoroSignal>
#include <QHash>
#include <QObject>

namespace quelt::test {

// A media cache in memory: `memory` answers at once, `remote` is what a
// download gives (nothing when absent); `hold` keeps downloads waiting until
// `gate.opened()` is emitted.
// Lets a test hold the storage's download until it says so.
class MediaGate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

class FakeMediaStorage final : public IMediaStorage {
public:
    QHash<QString, QString> memory; // transaction or event id (+ "_thumbnail") -> path
    QHash<QString, QString> remote; // what a download gives
    bool hold = false;
    MediaGate gate;
    int downloads = 0;
    QHash<QString, QSizeF> sizes; // event id -> display size

    static QString key(const matrix::MatrixEvent &event, bool thumbnail)
    {
        // As the real cache: an own message by its transaction id.
        const QString base = event.transactionId.isEmpty() ? event.eventId : event.transactionId;
        return base + (thumbnail ? QStringLiteral("_thumbnail") : QString());
    }
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent event, bool thumbnail) override
    {
        const QString k = key(event, thumbnail);
        if (memory.contains(k))
            co_return memory.value(k);
        ++downloads;
        if (hold)
            co_await qCoro(&gate, &MediaGate::opened);
        if (!remote.contains(k))
            co_return std::nullopt;
        memory.insert(k, remote.value(k));
        co_return remote.value(k);
    }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &event,
                                                              bool thumbnail) const override
    {
        const QString k = key(event, thumbnail);
        return memory.contains(k) ? std::optional<QString>(memory.value(k)) : std::nullopt;
    }
    bool fileExists(const matrix::MatrixEvent &event, bool thumbnail) const override
    {
        return memory.contains(key(event, thumbnail));
    }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event) const override
    {
        return sizes.contains(event.eventId) ? std::optional<QSizeF>(sizes.value(event.eventId)) : std::nullopt;
    }
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event, QSizeF size) override
    {
        sizes.insert(event.eventId, size);
    }
    QCoro::Task<> cleanEvent(matrix::MatrixEvent) override { co_return; }
    void cleanAll() override {}
    void removeAccount(const QString &) override {}
};


} // namespace quelt::test
