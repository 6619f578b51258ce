#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QSettings;

namespace quelt {

// Whether the user chose to hide amounts, per chain family. The choices
// belong to the installation, not to a user: whoever signs in next sees the
// same ones. An absent key reads as false.
class WalletSettingsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the signed-in scope")
    Q_PROPERTY(bool everHideBalance READ everHideBalance NOTIFY changed)
    Q_PROPERTY(bool etherHideBalance READ etherHideBalance NOTIFY changed)
    Q_PROPERTY(bool tronHideBalance READ tronHideBalance NOTIFY changed)

public:
    static inline const QString everKey = QStringLiteral("ever_hide_balance");
    static inline const QString etherKey = QStringLiteral("ether_hide_balance");
    static inline const QString tronKey = QStringLiteral("tron_hide_balance");

    explicit WalletSettingsProvider(QSettings &preferences, QObject *parent = nullptr);

    bool everHideBalance() const { return flag(everKey); }
    bool etherHideBalance() const { return flag(etherKey); }
    bool tronHideBalance() const { return flag(tronKey); }

    // Each stores the negation of the flag and then notifies. A write the
    // store refuses leaves the flag as it was, notifies nobody and answers
    // false.
    Q_INVOKABLE bool toggleHideEverBalance() { return toggle(everKey); }
    Q_INVOKABLE bool toggleHideEtherBalance() { return toggle(etherKey); }
    Q_INVOKABLE bool toggleHideTronBalance() { return toggle(tronKey); }

    // The flag and the toggle by the home's chain name: "ever", "ethereum"
    // or "tron"; false and nothing done for another name.
    Q_INVOKABLE bool hidden(const QString &chain) const;
    Q_INVOKABLE bool toggleHidden(const QString &chain);

    // Nothing to release; the signed-in scope calls it with its others.
    void dispose() {}

signals:
    void changed();

private:
    bool flag(const QString &key) const;
    bool toggle(const QString &key);

    QSettings &m_preferences;
};

} // namespace quelt
