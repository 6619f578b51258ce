#include "DraftMessageRepository.h"

#include "ISecureStorage.h"
#include "MatrixEvent.h"
#include "NextSignal.h"
#include "ServiceErrorHandler.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quelt {

namespace {

// The rooms an index entry names; anything that is not a room id is left out
// (the entry may have been written by something else).
QSet<QString> parseIndex(const std::optional<QString> &text)
{
    QSet<QString> rooms;
    if (!text)
        return rooms;
    const auto document = QJsonDocument::fromJson(text->toUtf8());
    for (const auto &value : document.array()) {
        const auto roomId = value.toString();
        if (matrix::isValidRoomId(roomId))
            rooms.insert(roomId);
    }
    return rooms;
}

QString indexText(const QSet<QString> &rooms)
{
    QStringList sorted(rooms.cbegin(), rooms.cend());
    std::sort(sorted.begin(), sorted.end());
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(sorted)).toJson(QJsonDocument::Compact));
}

} // namespace

DraftMessageRepository::DraftMessageRepository(QString userId, std::shared_ptr<ISecureStorage> storage, QObject *parent)
    : QObject(parent), m_userId(std::move(userId)), m_prefix(prefixFor(m_userId)), m_storage(std::move(storage)),
      m_errors(std::make_unique<ServiceErrorHandler>())
{
    load();
}

DraftMessageRepository::~DraftMessageRepository() { *m_alive = false; }

QString DraftMessageRepository::prefixFor(const QString &userId)
{
    return QStringLiteral("draft_message_user_") + userId;
}

QString DraftMessageRepository::roomKey(const QString &roomId) const { return m_prefix + QStringLiteral("_room_") + roomId; }

QString DraftMessageRepository::indexKey() const { return m_prefix + QStringLiteral("_index"); }

QCoro::Task<> DraftMessageRepository::acquire()
{
    const quint64 ticket = m_nextTicket++;
    while (ticket != m_serving)
        co_await nextSignal(this, &DraftMessageRepository::operationFinished);
}

void DraftMessageRepository::release()
{
    ++m_serving;
    emit operationFinished();
}

QCoro::Task<> DraftMessageRepository::load()
{
    auto alive = m_alive;
    auto storage = m_storage;
    co_await acquire();
    if (!*alive)
        co_return;
    try {
        const QString index = indexKey();
        const auto stored = co_await storage->read(index);
        const auto rooms = parseIndex(stored);
        if (!*alive)
            co_return;
        m_indexed = rooms;
        for (const auto &roomId : rooms) {
            const QString key = roomKey(roomId);
            const auto text = co_await storage->read(key);
            if (!*alive)
                co_return;
            if (text && !text->isEmpty())
                m_drafts.insert(roomId, *text);
        }
        m_loaded = true;
        if (!m_disposed)
            emit changed();
    } catch (...) {
        if (*alive)
            m_errors->handleError(std::current_exception());
    }
    if (*alive)
        release();
}

QCoro::Task<std::optional<QString>> DraftMessageRepository::getMessage(QString roomId)
{
    const auto it = m_drafts.constFind(roomId);
    if (it != m_drafts.cend())
        co_return *it;
    auto alive = m_alive;
    auto storage = m_storage;
    try {
        const QString key = roomKey(roomId);
        auto text = co_await storage->read(key);
        if (text && text->isEmpty())
            text.reset();
        co_return text;
    } catch (...) {
        if (*alive)
            m_errors->handleError(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> DraftMessageRepository::writeIndex(QSet<QString> rooms)
{
    const QString key = indexKey();
    if (rooms.isEmpty()) {
        co_await m_storage->remove(key);
    } else {
        const QString text = indexText(rooms);
        co_await m_storage->write(key, text);
    }
}

QCoro::Task<> DraftMessageRepository::setMessage(QString roomId, QString text)
{
    auto alive = m_alive;
    auto storage = m_storage;
    co_await acquire();
    if (!*alive)
        co_return;
    if (m_disposed) {
        release();
        co_return;
    }
    try {
        if (!text.isEmpty()) {
            if (!m_indexed.contains(roomId)) {
                auto rooms = m_indexed;
                rooms.insert(roomId);
                co_await writeIndex(rooms);
                if (!*alive)
                    co_return;
                m_indexed = rooms;
            }
            const QString key = roomKey(roomId);
            co_await storage->write(key, text);
            if (!*alive)
                co_return;
            m_drafts.insert(roomId, text);
        } else {
            const QString key = roomKey(roomId);
            co_await storage->remove(key);
            if (!*alive)
                co_return;
            m_drafts.remove(roomId);
            if (m_indexed.contains(roomId)) {
                auto rooms = m_indexed;
                rooms.remove(roomId);
                co_await writeIndex(rooms);
                if (!*alive)
                    co_return;
                m_indexed = rooms;
            }
        }
        if (!m_disposed)
            emit changed();
    } catch (...) {
        if (*alive)
            m_errors->handleError(std::current_exception());
    }
    if (*alive)
        release();
}

void DraftMessageRepository::dispose() { m_disposed = true; }

QCoro::Task<> DraftMessageRepository::signOut()
{
    dispose();
    auto alive = m_alive;
    auto storage = m_storage;
    const QString userId = m_userId;
    co_await acquire();
    if (!*alive)
        co_return;
    co_await removeAccountDrafts(storage, userId);
    if (!*alive)
        co_return;
    m_indexed.clear();
    release();
}

QCoro::Task<> DraftMessageRepository::removeAccountDrafts(std::shared_ptr<ISecureStorage> storage, QString userId)
{
    ServiceErrorHandler errors;
    const QString prefix = prefixFor(userId);
    const QString index = prefix + QStringLiteral("_index");
    try {
        const auto stored = co_await storage->read(index);
        const auto rooms = parseIndex(stored);
        for (const auto &roomId : rooms) {
            const QString key = prefix + QStringLiteral("_room_") + roomId;
            co_await storage->remove(key);
        }
        co_await storage->remove(index);
    } catch (...) {
        errors.handleError(std::current_exception());
    }
}

} // namespace quelt
