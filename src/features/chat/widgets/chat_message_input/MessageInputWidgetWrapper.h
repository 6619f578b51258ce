#pragma once

#include "AttachmentsProvider.h"
#include "MessageInputEnvironment.h"
#include "MessageInputWidgetModel.h"

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::chat {

// The composer host: owns one composer's attachments, format tree and
// mention search for its whole life (they survive rebuilds of the view) and
// the view model, built once both the environment and the screen's
// controller are given. `arrowUpHandler` / `arrowDownHandler` are the
// screen's answers to Arrow Up and Down in an idle composer (functions
// returning true when handled).
class MessageInputWidgetWrapper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::chat::MessageInputEnvironment *environment READ environment WRITE setEnvironment NOTIFY
                   inputsChanged FINAL)
    Q_PROPERTY(quelt::chat::MessageInputController *controller READ controller WRITE setController NOTIFY
                   inputsChanged FINAL)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QJSValue arrowUpHandler READ arrowUpHandler WRITE setArrowUpHandler NOTIFY inputsChanged FINAL)
    Q_PROPERTY(QJSValue arrowDownHandler READ arrowDownHandler WRITE setArrowDownHandler NOTIFY inputsChanged FINAL)
    Q_PROPERTY(quelt::chat::MessageInputWidgetModel *widgetModel READ widgetModel NOTIFY widgetModelChanged FINAL)
    Q_PROPERTY(quelt::chat::MessageInputFormatManager *formatManager READ formatManager CONSTANT FINAL)
    // Made with the view model; null before.
    Q_PROPERTY(quelt::chat::AttachmentsProvider *attachments READ attachments NOTIFY widgetModelChanged FINAL)

public:
    explicit MessageInputWidgetWrapper(QObject *parent = nullptr);
    ~MessageInputWidgetWrapper() override;

    MessageInputEnvironment *environment() const { return m_environment; }
    void setEnvironment(MessageInputEnvironment *environment);
    MessageInputController *controller() const { return m_controller; }
    void setController(MessageInputController *controller);
    const QString &roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    QJSValue arrowUpHandler() const { return m_arrowUp; }
    void setArrowUpHandler(const QJSValue &handler) { m_arrowUp = handler; }
    QJSValue arrowDownHandler() const { return m_arrowDown; }
    void setArrowDownHandler(const QJSValue &handler) { m_arrowDown = handler; }
    MessageInputWidgetModel *widgetModel() const { return m_widget.get(); }
    MessageInputFormatManager *formatManager() { return &m_format; }
    AttachmentsProvider *attachments() const { return m_attachments.get(); }
    // Files dropped onto the conversation: the regular local files among
    // them become attachments.
    Q_INVOKABLE void attachDroppedFiles(const QList<QUrl> &uris);

signals:
    void inputsChanged();
    void widgetModelChanged();

private:
    void build();
    MessageInputWidgetModel::KeyCallback keyCallback(const QJSValue *handler);

    QPointer<MessageInputEnvironment> m_environment;
    QPointer<MessageInputController> m_controller;
    QString m_roomId;
    QJSValue m_arrowUp;
    QJSValue m_arrowDown;
    std::unique_ptr<AttachmentsProvider> m_attachments;
    MessageInputFormatManager m_format;
    std::unique_ptr<MessageInputMentionManager> m_mentions;
    std::unique_ptr<MessageInputModel> m_model;
    std::unique_ptr<MessageInputWidgetModel> m_widget;
};

} // namespace quelt::chat
