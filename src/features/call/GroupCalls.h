#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quelt::call {

class GroupCallManager;

// How a view reaches the signed-in scope's group call manager: looked up
// once the view is complete (null outside a signed-in scope, where the views
// that show group calls stay empty).
class GroupCalls : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quelt::call::GroupCallManager *manager READ manager NOTIFY managerChanged FINAL)

public:
    explicit GroupCalls(QObject *parent = nullptr);
    ~GroupCalls() override;

    GroupCallManager *manager() const { return m_manager.get(); }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void managerChanged();

private:
    std::shared_ptr<GroupCallManager> m_manager;
};

} // namespace quelt::call
