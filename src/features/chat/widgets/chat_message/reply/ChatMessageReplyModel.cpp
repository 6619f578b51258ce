/*
 * Finds the message a reply quotes and serves it to the preview through getters that read one
 * shared event, m_shown. Each new input goes through lookUp(), which shows a loaded item at once
 * or else a placeholder while fetch() asks the homeserver. Results arrive through show(), which
 * replaces the event and tells the view to read again. Two guards keep late answers out: the
 * generation counter, raised by each lookup, and m_found, set when the list has delivered the
 * message in the meantime.
 */
#include "ChatMessageReplyModel.h"

#include "ChatMessageReplyRules.h"
#include "ChatMessagesListModel.h"
#include "IRoomEventSource.h"
#include "MatrixEventExtension.h"
#include "MatrixEventLoaders.h"
#include "MatrixQueltLocalizations.h"

#include <QJsonObject>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcReplyPreview, "quelt.chat.reply")

namespace quelt {

using matrix::MatrixEvent;

namespace {

// The event as its newest edit by the same sender shows it.
MatrixEvent withEdit(MatrixEvent event, const QList<MatrixEvent> &edits)
{
    // Only edits by the event's own sender count, since another user's must not change the quoted
    // words. With times 100, 300 and 200 the second edit wins; on equal times the earlier one in
    // the list stays.
    const MatrixEvent *newest = nullptr;
    for (const MatrixEvent &edit : edits) {
        if (edit.sender != event.sender || edit.isRedacted())
            continue;
        if (!edit.content.value(QLatin1String("m.new_content")).isObject())
            continue;
        if (!newest || edit.originServerTs > newest->originServerTs)
            newest = &edit;
    }
    if (!newest)
        return event;
    // Sender, room and type stay those of the quoted event, while the id, time and content become
    // the edit's. Users of m_shown.eventId may therefore see the edit's id and not m_replyEventId.
    MatrixEvent shown = event;
    shown.eventId = newest->eventId;
    shown.originServerTs = newest->originServerTs;
    shown.content = newest->content.value(QLatin1String("m.new_content")).toObject();
    return shown;
}

} // namespace

ChatMessageReplyModel::ChatMessageReplyModel(QObject *parent) : QObject(parent) {}

ChatMessageReplyModel::~ChatMessageReplyModel() = default;

void ChatMessageReplyModel::setListModel(ChatMessagesListModel *model)
{
    if (model == m_listModel)
        return;
    // Without this the former list would go on changing the preview after the switch.
    QObject::disconnect(m_itemsConnection);
    QObject::disconnect(m_rolesConnection);
    m_listModel = model;
    if (model) {
        // Names and avatars follow the room's members and media paths.
        m_rolesConnection = connect(model, &QAbstractItemModel::dataChanged, this,
                                    [this](const QModelIndex &, const QModelIndex &, const QList<int> &roles) {
                                        // An empty role list means in Qt that every role may have
                                        // changed, so it has to count as a match.
                                        if (roles.isEmpty() || roles.contains(ChatMessagesListModel::AvatarUrlRole) ||
                                            roles.contains(ChatMessagesListModel::SenderNameRole))
                                            Q_EMIT shownChanged();
                                    });
        // An edit of the quoted message, or the message itself arriving,
        // shows at the next publication.
        m_itemsConnection = connect(model, &ChatMessagesListModel::itemsChanged, this, [this] {
            if (!m_listModel)
                return;
            // The generation stays as it is here; a fetch still under way gives up on seeing
            // m_found. A message that is not loaded leaves the current display alone.
            if (const auto loaded = m_listModel->loadedDisplayEvent(m_replyEventId))
                show(*loaded, true);
        });
    }
    Q_EMIT inputsChanged();
    lookUp();
    Q_EMIT shownChanged(); // names and avatars come from the list's room
}

void ChatMessageReplyModel::setReplyEventId(const QString &id)
{
    if (id == m_replyEventId)
        return;
    m_replyEventId = id;
    Q_EMIT inputsChanged();
    lookUp();
}

void ChatMessageReplyModel::setReplyingSenderId(const QString &id)
{
    if (id == m_replyingSenderId)
        return;
    m_replyingSenderId = id;
    Q_EMIT inputsChanged();
    Q_EMIT shownChanged(); // the avatar rule and the placeholder's sender
    // Only the placeholder is built from the replying sender, so a message already found needs no
    // second lookup.
    if (!m_found)
        lookUp();
}

void ChatMessageReplyModel::setRoomId(const QString &id)
{
    if (id == m_roomId)
        return;
    m_roomId = id;
    Q_EMIT inputsChanged();
    lookUp();
}

void ChatMessageReplyModel::lookUp()
{
    // Raised before any early return, so that even clearing the reply id ends older fetches. If
    // the count goes from 3 to 4, a fetch that started with 3 stops at its next check.
    const int mine = ++*m_generation;
    if (m_replyEventId.isEmpty()) {
        show(ChatMessageReplyRules::placeholder(m_replyEventId, m_roomId, m_replyingSenderId), false);
        return;
    }
    if (m_listModel) {
        if (const auto loaded = m_listModel->loadedDisplayEvent(m_replyEventId)) {
            show(*loaded, true);
            return;
        }
    }
    // The room is the list's unless the preview was given one.
    const QString roomId = !m_roomId.isEmpty() ? m_roomId : (m_listModel ? m_listModel->roomId() : QString());
    // Shown before the fetch starts, so that the placeholder can't overwrite an answer.
    show(ChatMessageReplyRules::placeholder(m_replyEventId, roomId, m_replyingSenderId), false);
    if (m_listModel && m_listModel->eventSource() && !roomId.isEmpty())
        fetch(this, m_generation, mine, roomId, m_replyEventId);
}

// Runs on after lookUp() has returned, hence the parameters by value: the strings and the counter
// live in the coroutine, and the QPointer tells when the model is gone. The first use of current()
// needs no test, because lookUp() has just checked the list and its source and the task starts at
// once.
QCoro::Task<> ChatMessageReplyModel::fetch(QPointer<ChatMessageReplyModel> self, std::shared_ptr<int> generation,
                                           int mine, QString roomId, QString eventId)
{
    // The list's source may go while a request runs: it is asked for again
    // after every wait.
    const auto current = [&self, &generation, mine]() -> ChatMessagesListModel * {
        if (!self || *generation != mine || !self->m_listModel || !self->m_listModel->eventSource())
            return nullptr;
        return self->m_listModel;
    };
    std::optional<MatrixEvent> event;
    QList<MatrixEvent> edits;
    try {
        event = co_await current()->eventSource()->event(roomId, eventId);
        if (!current())
            co_return;
        if (event) {
            // Edits keep their new text inside the encrypted content, so they are decrypted below
            // as well before withEdit() can read m.new_content.
            const MatrixEvent decrypted = co_await MatrixEventLoaders::decrypt(*event, current()->decryption());
            event = decrypted;
            if (!current())
                co_return;
            const RelationsPage page = co_await current()->eventSource()->relations(
                roomId, eventId, QStringLiteral("m.replace"), MatrixEventLoaders::kRelationsPageSize, false);
            for (const MatrixEvent &edit : page.events) {
                // Each pass waits for a decryption, so the list must be checked again before the
                // next one uses it.
                if (!current())
                    co_return;
                const MatrixEvent plain = co_await MatrixEventLoaders::decrypt(edit, current()->decryption());
                edits << plain;
            }
        }
    } catch (const std::exception &error) {
        // The failure does not end the task: if the event had arrived and only its edits failed,
        // it is still shown with the edits gathered so far.
        qCInfo(lcReplyPreview) << "the quoted message could not be loaded:" << error.what();
    }
    if (!current() || !event)
        co_return;
    // A later publication may have brought the message into the list.
    if (self->m_found)
        co_return;
    self->show(withEdit(*event, edits), true);
}

// Both fields are set before the signal, because the view reads the getters again while it is
// being emitted.
void ChatMessageReplyModel::show(const MatrixEvent &event, bool found)
{
    m_shown = event;
    m_found = found;
    Q_EMIT shownChanged();
}

QString ChatMessageReplyModel::senderName() const
{
    return MatrixQueltLocalizations::memberDisplayName(m_listModel ? m_listModel->room() : nullptr, m_shown.sender);
}

QString ChatMessageReplyModel::avatarUrl() const
{
    return m_listModel ? m_listModel->avatarThumbnail(m_shown.sender, 64) : QString();
}

// The placeholder carries the replying sender, so under the user's own reply the avatar stays
// hidden until somebody else's message is found.
bool ChatMessageReplyModel::showAvatar() const
{
    const QString userId = m_listModel ? m_listModel->userId() : QString();
    return !(m_shown.sender == userId && m_replyingSenderId == m_shown.sender);
}

QString ChatMessageReplyModel::text() const
{
    if (!m_found)
        return QStringLiteral("...");
    return ChatMessageReplyRules::quotedText(m_shown, m_listModel ? m_listModel->room() : nullptr,
                                             m_listModel ? m_listModel->userId() : QString());
}

bool ChatMessageReplyModel::hasAttachment() const
{
    return m_found && MatrixEventExtension::hasAttachment(m_shown);
}

// For a quoted PDF with a picture preview the "url" is passed over and "thumbnail_url" is used. An
// image without a "url" falls back the same way.
QString ChatMessageReplyModel::thumbnailUrl() const
{
    if (!isImage() || !m_listModel)
        return QString();
    const QJsonObject content = m_shown.content;
    const QString info = content.value(QLatin1String("info")).toObject().value(QLatin1String("mimetype")).toString();
    // The file itself when it is the image, else the thumbnail sent with it.
    QString mxc = info.contains(QLatin1String("image")) ? content.value(QLatin1String("url")).toString() : QString();
    if (mxc.isEmpty())
        mxc = content.value(QLatin1String("info")).toObject().value(QLatin1String("thumbnail_url")).toString();
    return m_listModel->mediaThumbnail(mxc, 64);
}

// Matrix puts encrypted media under "file" and "thumbnail_file" in place of the plain addresses,
// so either object marks the image as encrypted. An event without a room id takes the one given to
// the preview.
QVariantMap ChatMessageReplyModel::encryptedImageEvent() const
{
    if (!isImage() || m_shown.eventId.isEmpty())
        return {};
    const QJsonObject info = m_shown.content.value(QLatin1String("info")).toObject();
    if (!m_shown.content.value(QLatin1String("file")).isObject() && !info.value(QLatin1String("thumbnail_file")).isObject())
        return {};
    return QVariantMap{{QStringLiteral("eventId"), m_shown.eventId},
                       {QStringLiteral("roomId"), m_shown.roomId.isEmpty() ? m_roomId : m_shown.roomId},
                       {QStringLiteral("sender"), m_shown.sender},
                       {QStringLiteral("content"), m_shown.content.toVariantMap()}};
}

bool ChatMessageReplyModel::isImage() const
{
    return m_found && ChatMessageReplyRules::isImage(m_shown);
}

} // namespace quelt
