#include "MessageInputWidgetModel.h"
#include "FileSizes.h"

#include "FileUtils.h"
#include "S.h"

namespace quelt::chat {

namespace {

QString bodyOf(const OptionalEvent &event)
{
    return event ? event->content.value(QLatin1String("body")).toString() : QString();
}

} // namespace

MessageInputWidgetModel::MessageInputWidgetModel(MessageInputModel *model, KeyCallback onArrowUp,
                                                 KeyCallback onArrowDown, MemberName memberName, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_onArrowUp(std::move(onArrowUp))
    , m_onArrowDown(std::move(onArrowDown))
    , m_memberName(std::move(memberName))
{
    MessageInputController *controller = model->controller();
    const MessageInputController::Options &options = controller->options();
    m_properties.canAttach = options.canAttach;
    m_properties.canSendMoney = options.canSendMoney;
    m_properties.canMentionUsers = options.canMentionUsers;
    m_properties.isMentionsFound = model->mentions() && !model->mentions()->users().isEmpty();
    m_properties.isTyping = !model->text().isEmpty();
    m_properties.hasAttachments = controller->hasAttachments();
    m_properties.replayEvent = controller->replayEvent();
    m_properties.forwardEvent = controller->forwardEvent();
    m_properties.editEvent = controller->editEvent();

    auto syncSizeNotice = [this] {
        if (m_model->textTooLarge() != m_textTooLarge) {
            m_textTooLarge = m_model->textTooLarge();
            emit sizeNoticeChanged();
        }
    };
    connect(model, &MessageInputModel::textChanged, this, [this, syncSizeNotice] {
        const bool typing = !m_model->text().isEmpty();
        if (typing != isTyping())
            update([typing](MessageInputProperties &p) { p.isTyping = typing; });
        syncSizeNotice();
    });
    connect(model, &MessageInputModel::textTooLargeChanged, this, syncSizeNotice);
    connect(model, &MessageInputModel::textReplaced, this, &MessageInputWidgetModel::textReplaced);
    connect(model, &MessageInputModel::attachmentLimitChanged, this, &MessageInputWidgetModel::attachmentLimitChanged);
    // A send asked for while attachments were being built goes once they are.
    if (AttachmentsProvider *attachments = model->attachments()) {
        connect(attachments, &AttachmentsProvider::changed, this, [this, attachments] {
            if (m_sendAfterBuild && !attachments->isBuilding()) {
                m_sendAfterBuild = false;
                if (!m_disposed)
                    sendMessage();
            }
        });
    }
    connect(model, &MessageInputModel::sendFailed, this, &MessageInputWidgetModel::sendFailed);
    connect(model, &MessageInputModel::filesNotKept, this, [this](OutboxFiles::Failure failure) {
        emit filesNotKept(failure == OutboxFiles::Failure::noSpace ? S().attachment_keep_no_space()
                                                                   : S().attachment_keep_failed());
    });
    connect(model, &MessageInputModel::messageNotKept, this,
            [this] { emit filesNotKept(S().message_keep_no_space()); });
    connect(controller, &MessageInputController::hasAttachmentsChanged, this, [this, controller] {
        update([controller](MessageInputProperties &p) { p.hasAttachments = controller->hasAttachments(); });
    });
    connect(controller, &MessageInputController::replayEventChanged, this, [this, controller] {
        update([controller](MessageInputProperties &p) { p.replayEvent = controller->replayEvent(); });
    });
    connect(controller, &MessageInputController::forwardEventChanged, this, [this, controller] {
        update([controller](MessageInputProperties &p) { p.forwardEvent = controller->forwardEvent(); });
    });
    // Before the model loads the edit's text (connected in the model's
    // constructor, earlier): the record holds the target first.
    connect(controller, &MessageInputController::editEventChanged, this, [this, controller] {
        update([controller](MessageInputProperties &p) { p.editEvent = controller->editEvent(); });
    });
    if (options.canMentionUsers && model->mentions()) {
        connect(model->mentions(), &MessageInputMentionManager::usersChanged, this, [this] {
            const bool found = !m_model->mentions()->users().isEmpty();
            update([found](MessageInputProperties &p) { p.isMentionsFound = found; });
        });
    }
    model->init();
}

MessageInputWidgetModel::~MessageInputWidgetModel()
{
    dispose();
}

void MessageInputWidgetModel::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_model) {
        // The screen may have dropped its controller first.
        if (MessageInputController *controller = m_model->controller())
            disconnect(controller, nullptr, this, nullptr);
        m_model->dispose();
    }
}

void MessageInputWidgetModel::update(const std::function<void(MessageInputProperties &)> &change)
{
    if (m_disposed)
        return;
    MessageInputProperties next = m_properties;
    change(next);
    if (next == m_properties)
        return;
    m_properties = std::move(next);
    emit propertiesChanged();
}

QString MessageInputWidgetModel::replyAuthor() const
{
    const OptionalEvent &event = m_properties.replayEvent;
    return event && m_memberName ? m_memberName(event->sender) : QString();
}

QString MessageInputWidgetModel::replyBody() const
{
    return bodyOf(m_properties.replayEvent);
}

QString MessageInputWidgetModel::editBody() const
{
    return bodyOf(m_properties.editEvent);
}

QString MessageInputWidgetModel::forwardText() const
{
    const OptionalEvent &event = m_properties.forwardEvent;
    if (!event)
        return {};
    const QString name = m_memberName ? m_memberName(event->sender) : QString();
    return (name.isEmpty() ? event->sender : name) + QStringLiteral(": ") + bodyOf(event);
}

bool MessageInputWidgetModel::isIdle() const
{
    if (isMentionSearching())
        return true;
    return m_model->text().isEmpty() && !forwarding() && !replying() && !editing()
           && !(canAttach() && m_model->attachments() && !m_model->attachments()->attachments().isEmpty());
}

void MessageInputWidgetModel::edited(const QString &text, int selectionStart, int selectionEnd)
{
    if (!m_disposed)
        m_model->onTextEdited(text, selectionStart, selectionEnd);
}

bool MessageInputWidgetModel::keyPressed(int key, int modifiers)
{
    if (m_disposed)
        return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shift)
            m_model->insertLineBreak();
        else
            submit();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!isIdle())
            return false;
        const bool up = key == Qt::Key_Up;
        if (isMentionSearching())
            return up ? mentionManager()->setPrev() : mentionManager()->setNext();
        const KeyCallback &host = up ? m_onArrowUp : m_onArrowDown;
        return host && host() == KeyResult::handled;
    }
    case Qt::Key_Tab:
        // Tab inserts the member and goes no further; otherwise the field's
        // own handling follows.
        if (isIdle() && isMentionSearching()) {
            selectActiveMention();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        if (editing()) {
            clearEditEvent();
            return true;
        }
        if (replying()) {
            clearReplayEvent();
            return true;
        }
        return false;
    default: return false;
    }
}

void MessageInputWidgetModel::submit()
{
    if (isMentionSearching())
        selectActiveMention();
    else
        sendMessage();
}

void MessageInputWidgetModel::sendMessage()
{
    if (m_model->attachments() && m_model->attachments()->isBuilding()) {
        m_sendAfterBuild = true;
        return;
    }
    if (m_model->hasOversizedAttachment()) {
        emit fileTooLarge();
        return;
    }
    // The server would refuse it: the text stays in the field, under the
    // notice that says so, for the user to shorten.
    if (m_model->judgeSizeBeforeSending())
        return;
    m_model->sendMessage();
    emit sent();
}

void MessageInputWidgetModel::sendGif(const QString &id, const QString &name, const QUrl &url)
{
    if (canAttach())
        m_model->sendGif(id, name, url);
}

void MessageInputWidgetModel::pasteImage(const QByteArray &bytes)
{
    if (canAttach())
        m_model->pasteImage(bytes);
}

void MessageInputWidgetModel::sendMoney()
{
    if (const auto &send = m_model->controller()->options().onSendMoney)
        send();
}

void MessageInputWidgetModel::clearReplayEvent()
{
    m_model->controller()->setReplayEvent(std::nullopt);
}

void MessageInputWidgetModel::clearEditEvent()
{
    m_model->controller()->setEditEvent(std::nullopt);
}

void MessageInputWidgetModel::selectActiveMention()
{
    if (mentionManager())
        mentionManager()->selectActiveIndex();
}

void MessageInputWidgetModel::selectMention(int row)
{
    if (mentionManager())
        mentionManager()->selectRow(row);
}

QString MessageInputWidgetModel::attachmentLimitText() const
{
    return texts::FileSizes::sizeInHumanReadableString(m_model->attachmentLimit());
}

QString MessageInputWidgetModel::sizeNotice() const
{
    return m_textTooLarge ? S().chat_message_failed_too_large() : QString();
}

} // namespace quelt::chat
