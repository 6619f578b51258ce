/*
 * Carries out message menu entries by looking the item up by id, finding the event it stands for,
 * and then calling the view model or a service, or emitting a signal. Entries for sends that were
 * refused are handled before the event is needed, since such items have none. Pin and delete take
 * two steps: run() only asks, and the later call looks the item up afresh. Saving and decrypting
 * are coroutines that may outlive this object, so they share a flag that the destructor clears.
 */
#include "ChatMessageActions.h"

#include "ChatMessageMenu.h"
#include "ChatMessageUtils.h"
#include "ChatMessagesListBinding.h"
#include "S.h"

#include <QLoggingCategory>
#include <QMetaEnum>

namespace quelt {

Q_LOGGING_CATEGORY(lcMessageActions, "quelt.chat.message.actions")

namespace {

using Entry = ChatMessageMenuEntry;

// The event an item's actions apply to: the display event of a message, of
// a pending message once it is complete.
std::optional<matrix::MatrixEvent> actionEvent(const ChatUiModel &item)
{
    if (const auto *message = std::get_if<ChatMessageUiModel>(&item))
        return message->displayEvent();
    // A pending message that is not complete yields no event, which ends most entries without
    // effect.
    if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
        if (const auto *complete = std::get_if<ProcessingMessageComplete>(pending->processingMessage.get()))
            return complete->displayEvent;
    }
    return std::nullopt;
}

// The name the attachment was sent under ("filename", else the body).
QString attachmentName(const matrix::MatrixEvent &event)
{
    const QString fileName = event.content.value(QLatin1String("filename")).toString();
    if (!fileName.isEmpty())
        return fileName;
    return event.content.value(QLatin1String("body")).toString();
}

} // namespace

ChatMessageActions::ChatMessageActions(QObject *parent) : QObject(parent) {}

// Coroutines still suspended hold their own reference to this flag and read it after resuming,
// before they touch any member.
ChatMessageActions::~ChatMessageActions() { *m_alive = false; }

void ChatMessageActions::setBinding(ChatMessagesListBinding *binding)
{
    if (binding == m_binding)
        return;
    m_binding = binding;
    Q_EMIT bindingChanged();
}

ChatMessagesListWidgetModel *ChatMessageActions::viewModel() const
{
    return m_binding ? m_binding->viewModel() : nullptr;
}

const ChatUiModel *ChatMessageActions::findItem(const QString &itemId) const
{
    if (!m_binding)
        return nullptr;
    // The returned pointer refers to an item inside the list model, so it is for immediate use and
    // must not be kept across a change of the list.
    const int row = m_binding->listModel()->rowOfItem(itemId);
    return row < 0 ? nullptr : &m_binding->listModel()->item(row);
}

void ChatMessageActions::run(const QString &itemId, const QString &entryName)
{
    const ChatUiModel *item = findItem(itemId);
    if (!item)
        return;
    bool known = false;
    // An unknown name makes keyToValue() return -1 and clear the flag; the converted value is not
    // used until the flag has been checked.
    const auto entry = Entry(QMetaEnum::fromType<Entry>().keyToValue(entryName.toLatin1().constData(), &known));
    if (!known)
        return;

    // Resend and Remove act on a failed send, which has no event yet.
    if (entry == Entry::Resend || entry == Entry::Remove) {
        const auto *pending = std::get_if<ChatProcessingMessageUiModel>(item);
        if (!pending || !m_services.failedSends)
            return;
        // Copied out first, so the id no longer depends on the item should the call change the
        // list.
        const QString txId = dataOf(*pending->processingMessage).txId;
        if (entry == Entry::Resend)
            m_services.failedSends->resend(txId);
        else
            m_services.failedSends->remove(txId);
        return;
    }

    // A refused text is edited as its local echo: no event id, its
    // transaction id, its content; sent, it goes out again in its place.
    if (entry == Entry::Edit) {
        // Only a pending message in the error state is rebuilt here. A completed one falls through
        // to the switch and is edited by its real event, and one still being sent stops at the
        // missing event.
        if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(item);
            pending && statusOf(*pending->processingMessage) == ProcessingMessageStatus::error) {
            const ProcessingMessageData &data = dataOf(*pending->processingMessage);
            // A send with a file, or one without text, has nothing to edit as text, so the entry
            // ends here.
            if (data.file || !data.text)
                return;
            matrix::MatrixEvent echo;
            echo.type = QStringLiteral("m.room.message");
            echo.roomId = data.roomId;
            echo.sender = pending->senderId;
            // The transaction id is set both as a field and in the unsigned data, and the event id
            // stays unset, which marks the event as a local echo.
            echo.transactionId = data.txId;
            echo.unsignedData.insert(QStringLiteral("transaction_id"), data.txId);
            echo.content.insert(QStringLiteral("msgtype"), QStringLiteral("m.text"));
            echo.content.insert(QStringLiteral("body"), *data.text);
            // The format and the formatted body are added together, and only when the text has an
            // HTML form; plain text carries just the body.
            if (data.textHtml) {
                echo.content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
                echo.content.insert(QStringLiteral("formatted_body"), *data.textHtml);
            }
            Q_EMIT editRequested(echo);
            return;
        }
    }

    // A refused message has no event yet, but its text can be copied.
    if (entry == Entry::Copy && std::holds_alternative<ChatProcessingMessageUiModel>(*item)) {
        // The text comes from the model's body role, not from an event, so this works for a
        // pending item in any state.
        const int row = m_binding->listModel()->rowOfItem(itemId);
        const auto index = m_binding->listModel()->index(row);
        Q_EMIT copyRequested(m_binding->listModel()->data(index, ChatMessagesListModel::BodyRole).toString());
        return;
    }

    const auto event = actionEvent(*item);
    if (!event)
        return;
    // This can be null when the binding has no view model, so Forward checks it. The binding
    // itself is set, or no item would have been found.
    ChatMessagesListWidgetModel *model = viewModel();
    switch (entry) {
    // The flag tells the confirmation which way the pin will go. The answer comes back through
    // togglePin(), which takes only the item id.
    case Entry::Unpin:
        Q_EMIT pinConfirmationRequested(itemId, true);
        break;
    case Entry::Pin:
        Q_EMIT pinConfirmationRequested(itemId, false);
        break;
    case Entry::Forward:
        if (model)
            model->onPressForward(*event);
        break;
    case Entry::Reply:
        Q_EMIT replyRequested(*event);
        break;
    case Entry::Copy: {
        const int row = m_binding->listModel()->rowOfItem(itemId);
        const auto index = m_binding->listModel()->index(row);
        Q_EMIT copyRequested(m_binding->listModel()->data(index, ChatMessagesListModel::BodyRole).toString());
        break;
    }
    case Entry::Donate:
        Q_EMIT donateRequested(*event);
        break;
    case Entry::Edit:
        Q_EMIT editRequested(*event);
        break;
    case Entry::SaveAs:
        // The returned task is not awaited. QCoro starts it at once and it keeps running after the
        // handle is dropped, so run() returns at its first suspension; the event is passed by
        // value for that reason.
        saveAttachment(*event);
        break;
    case Entry::Delete:
        Q_EMIT deleteConfirmationRequested(itemId);
        break;
    case Entry::TryDecrypt:
        tryDecrypt(*event);
        break;
    case Entry::StartThread:
        // A received message passes its display event and its own event separately. A completed
        // pending message has just one, which serves as both.
        if (const auto *message = std::get_if<ChatMessageUiModel>(item))
            Q_EMIT threadRequested(*event, *message->event);
        else
            Q_EMIT threadRequested(*event, *event);
        break;
    case Entry::Information: {
        QList<ChatUiModelReaction> reactions;
        // Reactions held by the binding win over those stored in the item, which are the fallback
        // when the binding has no relations for this id.
        if (const ChatMessageItemRelations *own = m_binding->relationsOf(itemId))
            reactions = own->reactions();
        else if (const auto *message = std::get_if<ChatMessageUiModel>(item))
            reactions = message->reactions;
        else if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(item))
            reactions = pending->reactions.value_or(QList<ChatUiModelReaction>());
        Q_EMIT informationRequested(*event, reactions);
        break;
    }
    // Both returned earlier, so these labels only complete the switch.
    case Entry::Resend:
    case Entry::Remove:
        break;
    }
}

void ChatMessageActions::react(const QString &itemId, const QString &key)
{
    // The item may have gone since the overlay opened; then there is no event and nothing happens.
    const ChatUiModel *item = findItem(itemId);
    const auto event = item ? actionEvent(*item) : std::nullopt;
    if (event && viewModel())
        viewModel()->onReaction(*event, key);
}

void ChatMessageActions::togglePin(const QString &itemId)
{
    const ChatUiModel *item = findItem(itemId);
    const auto event = item ? actionEvent(*item) : std::nullopt;
    if (event && viewModel())
        viewModel()->togglePinEvent(*event);
}

void ChatMessageActions::deleteMessage(const QString &itemId)
{
    const ChatUiModel *item = findItem(itemId);
    const auto event = item ? actionEvent(*item) : std::nullopt;
    if (event && viewModel())
        viewModel()->onDelete(*event);
}

QCoro::Task<> ChatMessageActions::saveAttachment(matrix::MatrixEvent event)
{
    // The flag and the services are copied into the coroutine, because after a suspension this
    // object may be deleted and its members unreadable.
    auto alive = m_alive;
    const Services services = m_services;
    if (!services.attachments || !services.saveDialog)
        co_return;
    const S s;
    std::optional<QString> path;
    try {
        path = co_await services.saveDialog->chooseSavePath(s.chats_save_file_dialog_title(),
                                                           ChatMessageUtils::suggestedFileName(attachmentName(event)));
    } catch (const std::exception &error) {
        qCWarning(lcMessageActions) << "save dialog failed:" << error.what();
        if (*alive)
            Q_EMIT saveFailed(s.common_error_description());
        co_return;
    }
    // Nothing is downloaded when the object went away during the dialog, or when the dialog gave
    // no path or an empty one.
    if (!*alive || !path || path->isEmpty())
        co_return;
    // The file is written as it arrives: an attachment as large as the
    // homeserver takes never sits in memory.
    try {
        co_await services.attachments->saveTo(event, *path);
    } catch (const std::exception &error) {
        qCWarning(lcMessageActions) << "attachment could not be saved:" << error.what();
        if (*alive)
            Q_EMIT saveFailed(s.common_error_description());
        co_return;
    }
    // If the object is deleted during the download, the file is still written but no signal is
    // sent.
    if (*alive)
        Q_EMIT saved(s.chats_save_file_success());
}

QCoro::Task<> ChatMessageActions::tryDecrypt(matrix::MatrixEvent event)
{
    auto alive = m_alive;
    IMessageDecryptor *decryptor = m_services.decryptor;
    if (!decryptor)
        co_return;
    try {
        const auto result = co_await decryptor->decryptByBackup(event);
        // Checked before the view model is reached through this object; the decryptor is a local
        // copy and needs no such check.
        if (!*alive)
            co_return;
        // A result that is still of the encrypted type counts as no result. The request to another
        // source is the last step: no member is read after it, and no success is signalled.
        if (!result || result->type == QLatin1String("m.room.encrypted")) {
            co_await decryptor->decryptByAnother(event);
            co_return;
        }
        // The decrypted event goes to the view model first, so the list is told of the change
        // before the success message is emitted.
        if (ChatMessagesListWidgetModel *model = viewModel())
            model->onEventChange(*result);
        Q_EMIT decrypted(S().chat_message_decrypted());
    } catch (const std::exception &error) {
        // Nothing is shown: the message stays as it was.
        qCInfo(lcMessageActions) << "manual decryption failed:" << error.what();
    }
}

} // namespace quelt
