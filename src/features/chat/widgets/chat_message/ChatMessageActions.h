#pragma once

#include "ChatMessageServices.h"
#include "ChatMessagesListBinding.h"
#include "ChatUiModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

namespace quelt {

// Runs the message menu's entries for one list. The entries that change the
// room go to the list's view model (react, delete, pin, forward), Resend and
// Remove to the failed sends, Save as and Try decrypt run here; the entries
// whose screens belong to the conversation are handed on as signals:
// reply and edit (the composer), copy (the clipboard), donate (the donation
// flow), start a thread (the thread screen), information (the message
// information screen), the pin confirmation alert and the reaction search.
// Items are named by item id: rows move while the overlay is open.
class ChatMessageActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::ChatMessagesListBinding *binding READ binding WRITE setBinding NOTIFY bindingChanged)
public:
    struct Services {
        IMessageAttachments *attachments = nullptr;
        ISaveFileDialog *saveDialog = nullptr;
        IMessageDecryptor *decryptor = nullptr;
        IFailedSends *failedSends = nullptr;
    };

    explicit ChatMessageActions(QObject *parent = nullptr);
    ~ChatMessageActions() override;

    ChatMessagesListBinding *binding() const { return m_binding; }
    void setBinding(ChatMessagesListBinding *binding);
    // The services outlive this object's use of them.
    void setServices(Services services) { m_services = services; }
    const Services &services() const { return m_services; }

    // Runs a menu entry (its name as `ChatMessageMenuEntry` spells it) for
    // the item; an item that is gone runs nothing.
    Q_INVOKABLE void run(const QString &itemId, const QString &entry);
    // A reaction picked in the overlay: toggles the user's reaction.
    Q_INVOKABLE void react(const QString &itemId, const QString &key);
    // The pin confirmation was answered yes.
    Q_INVOKABLE void togglePin(const QString &itemId);
    // The delete confirmation was answered yes: the message goes.
    Q_INVOKABLE void deleteMessage(const QString &itemId);

    // Asks where to save the attachment, then downloads it into that file
    // piece by piece (a failed or refused download leaves no file there).
    // Any failure ends in `saveFailed`; a cancelled dialog does nothing.
    QCoro::Task<> saveAttachment(matrix::MatrixEvent event);
    // Backup key first; without a readable result, a key request.
    QCoro::Task<> tryDecrypt(matrix::MatrixEvent event);

signals:
    void bindingChanged();
    void replyRequested(const quelt::matrix::MatrixEvent &event);
    void editRequested(const quelt::matrix::MatrixEvent &event);
    void copyRequested(const QString &text);
    void donateRequested(const quelt::matrix::MatrixEvent &event);
    void threadRequested(const quelt::matrix::MatrixEvent &displayEvent, const quelt::matrix::MatrixEvent &threadEvent);
    void informationRequested(const quelt::matrix::MatrixEvent &event,
                              const QList<quelt::ChatUiModelReaction> &reactions);
    // Ask the user; when the answer is yes, call togglePin(itemId).
    void pinConfirmationRequested(const QString &itemId, bool unpin);
    // A delete cannot be taken back: ask once; yes calls deleteMessage(itemId).
    void deleteConfirmationRequested(const QString &itemId);
    void saved(const QString &message);
    void saveFailed(const QString &message);
    void decrypted(const QString &message);

private:
    const ChatUiModel *findItem(const QString &itemId) const;
    ChatMessagesListWidgetModel *viewModel() const;

    QPointer<ChatMessagesListBinding> m_binding;
    Services m_services;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
