#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::chat {

class ForwardScreenWidgetModel;
class MessageInputController;

// Builds the "Send to" view model from the signed-in scope's services and
// finds the message to forward by its room and event ids.
class ForwardScreenHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ForwardScreenWidgetModel.h")
    Q_MOC_INCLUDE("MessageInputController.h")
    Q_PROPERTY(quelt::chat::ForwardScreenWidgetModel *viewModel READ viewModel NOTIFY viewModelChanged FINAL)
    // The selection mode's composer: no attachments, money or mentions; its
    // send forwards to the ticked chats with the typed text as the comment.
    Q_PROPERTY(quelt::chat::MessageInputController *composer READ composer NOTIFY viewModelChanged FINAL)

public:
    explicit ForwardScreenHost(QObject *parent = nullptr);
    ~ForwardScreenHost() override;

    ForwardScreenWidgetModel *viewModel() const { return m_viewModel.get(); }
    MessageInputController *composer() const { return m_composer.get(); }

    // False without a signed-in scope above this object.
    Q_INVOKABLE bool open(const QString &roomId, const QString &eventId);

signals:
    void viewModelChanged();
    // The popup is to close.
    void closeRequested();

private:
    std::unique_ptr<ForwardScreenWidgetModel> m_viewModel;
    std::unique_ptr<MessageInputController> m_composer;
};

} // namespace quelt::chat
