#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace quelt::browser {

class TonConnectSheets;

// How the signed-in view reaches the scope's TON Connect sheets: looked up
// once the view is complete; null outside a signed-in scope or while the
// wallet layer is not up.
class TonConnectSheetsHost : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(quelt::browser::TonConnectSheets *sheets READ sheets NOTIFY sheetsChanged FINAL)

public:
    using QObject::QObject;
    TonConnectSheets *sheets() const { return m_sheets; }
    void classBegin() override {}
    void componentComplete() override;

signals:
    void sheetsChanged();

private:
    QPointer<TonConnectSheets> m_sheets;
};

} // namespace quelt::browser
