#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::call {

class UserCallManager;

// How a view reaches the signed-in scope's one-to-one call manager: it is
// looked up once the view is complete (null outside a signed-in scope, where
// views that show calls stay empty). With `opensScreens` set, the manager's
// requests for a call screen become `screenRequested` signals for as long as
// this object lives; the signed-in view turns them into its call route.
class UserCalls : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quelt::call::UserCallManager *manager READ manager NOTIFY managerChanged FINAL)
    Q_PROPERTY(bool opensScreens READ opensScreens WRITE setOpensScreens NOTIFY opensScreensChanged FINAL)

public:
    explicit UserCalls(QObject *parent = nullptr);
    ~UserCalls() override;

    UserCallManager *manager() const { return m_manager.get(); }
    bool opensScreens() const { return m_opensScreens; }
    void setOpensScreens(bool value);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void managerChanged();
    void opensScreensChanged();
    void screenRequested(bool video);

private:
    void installOpener();

    std::shared_ptr<UserCallManager> m_manager;
    bool m_opensScreens = false;
    bool m_installed = false;
};

} // namespace quelt::call
