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

// Builds the "Send to" view model from the signed-in scope's services and
// finds the message to forward by its room and event ids.
class ForwardScreenHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("ForwardScreenWidgetModel.h")
    Q_PROPERTY(quelt::chat::ForwardScreenWidgetModel *viewModel READ viewModel NOTIFY viewModelChanged FINAL)

public:
    explicit ForwardScreenHost(QObject *parent = nullptr);
    ~ForwardScreenHost() override;

    ForwardScreenWidgetModel *viewModel() const { return m_viewModel.get(); }

    // False without a signed-in scope above this object.
    Q_INVOKABLE bool open(const QString &roomId, const QString &eventId);

signals:
    void viewModelChanged();
    // The popup is to close.
    void closeRequested();

private:
    std::unique_ptr<ForwardScreenWidgetModel> m_viewModel;
};

} // namespace quelt::chat
