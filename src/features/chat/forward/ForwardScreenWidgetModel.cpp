#include "ForwardScreenWidgetModel.h"

#include "Debounce.h"
#include "S.h"

namespace quelt::chat {

ForwardScreenWidgetModel::ForwardScreenWidgetModel(ForwardScreenModel::Services services, Clock &clock,
                                                   QObject *parent)
    : QAbstractListModel(parent), m_model(std::make_shared<ForwardScreenModel>(std::move(services))),
      m_debounce(std::make_unique<Debounce>(kSearchDelay, clock))
{
    loadContacts();
}

ForwardScreenWidgetModel::~ForwardScreenWidgetModel() { m_debounce->dispose(); }

void ForwardScreenWidgetModel::setEvent(matrix::MatrixEvent event)
{
    m_event = std::move(event);
    emit loadingChanged();
    if (!m_waiting)
        return;
    Waiting waiting = std::move(*m_waiting);
    m_waiting.reset();
    setBusy(false);
    if (waiting.one)
        forwardOne(this, m_model, waiting.rows.first(), *m_event);
    else
        forwardMany(this, m_model, std::move(waiting.rows), *m_event, std::move(waiting.comment),
                    std::move(waiting.commentHtml));
}

void ForwardScreenWidgetModel::eventMissing()
{
    if (!m_waiting)
        return;
    Waiting waiting = std::move(*m_waiting);
    m_waiting.reset();
    setBusy(false);
    if (waiting.one)
        return;
    QStringList failed;
    for (const auto &row : std::as_const(waiting.rows))
        failed.append(chatName(row));
    emit forwarded({}, failed);
    m_model->goBack();
}

void ForwardScreenWidgetModel::loadContacts()
{
    m_contacts = m_model->getContacts();
    m_loaded = true;
    publish(m_contacts);
    emit loadingChanged();
}

void ForwardScreenWidgetModel::publish(QList<ForwardContactModel> rows)
{
    beginResetModel();
    m_shown = std::move(rows);
    endResetModel();
    int count = 0;
    for (const auto &row : m_shown)
        count += row.isChecked ? 1 : 0;
    if (count != m_selectedCount) {
        m_selectedCount = count;
        emit selectedCountChanged();
    }
}

int ForwardScreenWidgetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ForwardScreenWidgetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return {};
    const auto &row = m_shown.at(index.row());
    switch (role) {
    case RoomIdRole:
        return row.item.roomId;
    case NameRole:
        return chatName(row.item);
    case AvatarUrlRole:
        return row.item.avatarUrl.value_or(QString());
    case IsSavedMessagesRole:
        return row.item.isSavedMessages;
    case IsCheckedRole:
        return row.isChecked;
    default:
        return {};
    }
}

QHash<int, QByteArray> ForwardScreenWidgetModel::roleNames() const
{
    return {{RoomIdRole, "roomId"},
            {NameRole, "name"},
            {AvatarUrlRole, "avatarUrl"},
            {IsSavedMessagesRole, "isSavedMessages"},
            {IsCheckedRole, "isChecked"}};
}

QString ForwardScreenWidgetModel::chatName(const ChatItemRoomModel &item)
{
    if (item.isSavedMessages)
        return S().chat_main_saved_messages();
    return item.name;
}

void ForwardScreenWidgetModel::search(const QString &text)
{
    QPointer<ForwardScreenWidgetModel> self(this);
    m_debounce->run([self, text] {
        if (!self)
            return;
        if (text.isEmpty()) {
            self->publish(self->m_contacts);
            return;
        }
        const QString needle = text.toLower();
        QList<ForwardContactModel> rows;
        for (const auto &row : self->m_contacts)
            if (chatName(row.item).toLower().contains(needle))
                rows.append(row);
        self->publish(std::move(rows));
    });
}

void ForwardScreenWidgetModel::clickContact(const QString &roomId)
{
    const auto at = std::find_if(m_contacts.begin(), m_contacts.end(),
                                 [&](const ForwardContactModel &row) { return row.item.roomId == roomId; });
    if (at == m_contacts.end())
        return;
    if (m_editMode) {
        *at = at->withChecked(!at->isChecked);
        // The whole list shows again until the search text changes.
        publish(m_contacts);
        return;
    }
    if (m_busy)
        return;
    if (!m_event) {
        m_waiting = Waiting{{at->item}, true, std::nullopt, std::nullopt};
        setBusy(true);
        return;
    }
    forwardOne(this, m_model, at->item, *m_event);
}

void ForwardScreenWidgetModel::toggleEditMode()
{
    if (m_editMode) {
        for (auto &row : m_contacts)
            row = row.withChecked(false);
        publish(m_contacts);
    }
    m_editMode = !m_editMode;
    emit editModeChanged();
}

void ForwardScreenWidgetModel::closed()
{
    if (m_editMode)
        toggleEditMode();
}

void ForwardScreenWidgetModel::forwardToAll(const QString &comment) { forwardToAll(comment, std::nullopt); }

void ForwardScreenWidgetModel::forwardToAll(const QString &comment, const std::optional<QString> &commentHtml)
{
    if (m_busy)
        return;
    QList<ChatItemRoomModel> rows;
    for (const auto &row : m_contacts)
        if (row.isChecked)
            rows.append(row.item);
    if (rows.isEmpty())
        return;
    std::optional<QString> text;
    std::optional<QString> html;
    if (!comment.trimmed().isEmpty()) {
        text = comment;
        html = commentHtml;
    }
    // The composer has already let the comment go: it waits here with the
    // ticked chats until the message is found.
    if (!m_event) {
        m_waiting = Waiting{std::move(rows), false, std::move(text), std::move(html)};
        setBusy(true);
        return;
    }
    forwardMany(this, m_model, std::move(rows), *m_event, std::move(text), std::move(html));
}

void ForwardScreenWidgetModel::setNotKeptText(const QString &text)
{
    if (text == m_notKeptText)
        return;
    m_notKeptText = text;
    emit notKeptTextChanged();
}

void ForwardScreenWidgetModel::untick(const QList<ChatItemRoomModel> &rows)
{
    for (auto &contact : m_contacts) {
        const bool went = std::any_of(rows.begin(), rows.end(),
                                      [&](const ChatItemRoomModel &row) { return row.roomId == contact.item.roomId; });
        if (went)
            contact = contact.withChecked(false);
    }
    publish(m_contacts);
}

void ForwardScreenWidgetModel::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

QCoro::Task<> ForwardScreenWidgetModel::forwardOne(QPointer<ForwardScreenWidgetModel> self,
                                                   std::shared_ptr<ForwardScreenModel> model, ChatItemRoomModel row,
                                                   matrix::MatrixEvent event)
{
    self->setBusy(true);
    const std::optional<ForwardPayload> payload = co_await model->payloadFor(std::move(event));
    if (!self)
        co_return;
    // Without the attachment nothing is sent and the popup stays open.
    if (!payload) {
        self->setBusy(false);
        co_return;
    }
    self->setNotKeptText(QString());
    const ForwardScreenModel::Sent sent = co_await model->send(row, *payload, std::nullopt, true);
    if (!self)
        co_return;
    self->setBusy(false);
    // The disk has no room to keep it: the popup stays and says why.
    if (sent != ForwardScreenModel::Sent::all)
        self->setNotKeptText(S().message_keep_no_space());
}

QCoro::Task<> ForwardScreenWidgetModel::forwardMany(QPointer<ForwardScreenWidgetModel> self,
                                                    std::shared_ptr<ForwardScreenModel> model,
                                                    QList<ChatItemRoomModel> rows, matrix::MatrixEvent event,
                                                    std::optional<QString> comment,
                                                    std::optional<QString> commentHtml)
{
    self->setBusy(true);
    // The attachment is fetched once for every ticked chat; each chat still
    // gets its own upload.
    const std::optional<ForwardPayload> payload = co_await model->payloadFor(std::move(event));
    if (!self)
        co_return;
    self->setNotKeptText(QString());
    QStringList names;
    QStringList failed;
    QList<ChatItemRoomModel> went;
    bool noRoom = false;
    for (const auto &row : rows) {
        if (!payload) {
            failed.append(chatName(row));
            continue;
        }
        // Once the disk has had no room, the chats after it are not tried:
        // they stay ticked with the one refused.
        if (noRoom)
            continue;
        const ForwardScreenModel::Sent sent = co_await model->send(row, *payload, comment, false, commentHtml);
        if (!self)
            co_return;
        if (sent == ForwardScreenModel::Sent::none) {
            noRoom = true;
            continue;
        }
        noRoom = sent == ForwardScreenModel::Sent::some;
        names.append(chatName(row));
        went.append(row);
    }
    self->setBusy(false);
    if (noRoom) {
        // The popup stays with the chats the forward did not reach still
        // ticked, and says why; those it reached are named and unticked.
        self->untick(went);
        if (!names.isEmpty())
            emit self->forwarded(names, failed);
        self->setNotKeptText(S().message_keep_no_space());
        co_return;
    }
    emit self->forwarded(names, failed);
    model->goBack();
}

} // namespace quelt::chat
