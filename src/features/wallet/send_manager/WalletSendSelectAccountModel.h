#pragma once

#include "WalletSendSelectAccountBLoC.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quelt::sendmanager {

// The choice page's view of the kind choice: the offered kinds by name
// ("ever", "ethereum", "tron"), the marked one, and the network type that
// names the wallet core's row ("Venom" on "venom", else "Everscale").
class WalletSendSelectAccountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the send manager")
    Q_PROPERTY(QStringList offered READ offered CONSTANT FINAL)
    Q_PROPERTY(QString marked READ marked NOTIFY changed FINAL)
    Q_PROPERTY(QString networkType READ networkType CONSTANT FINAL)

public:
    WalletSendSelectAccountModel(std::vector<SelectWalletAccountType> offered, QString networkType,
                                 QObject *parent = nullptr);

    QStringList offered() const;
    QString marked() const;
    QString networkType() const { return m_networkType; }
    // The kind a submit chose; none before.
    std::optional<SelectWalletAccountType> chosen() const;

    Q_INVOKABLE void select(const QString &kind);
    Q_INVOKABLE void submit();

signals:
    void changed();
    void submitted(const QString &kind);

private:
    WalletSendSelectAccountBLoC m_bloc;
    QString m_networkType;
};

} // namespace quelt::sendmanager
