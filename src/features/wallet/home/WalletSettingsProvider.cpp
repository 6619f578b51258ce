/*
 * Keeps one hide-balance flag per chain family in the preferences and toggles it by key or by
 * chain name. Both name-based methods go through keyOfChain, and a toggle reports success and
 * signals only once the store has accepted the write.
 */
#include "WalletSettingsProvider.h"

#include <QLoggingCategory>
#include <QSettings>

namespace quelt {

Q_LOGGING_CATEGORY(lcWalletSettings, "quelt.wallet.settings")

namespace {

const QString *keyOfChain(const QString &chain)
{
    if (chain == QLatin1String("ever"))
        return &WalletSettingsProvider::everKey;
    if (chain == QLatin1String("ethereum"))
        return &WalletSettingsProvider::etherKey;
    if (chain == QLatin1String("tron"))
        return &WalletSettingsProvider::tronKey;
    return nullptr;
}

} // namespace

WalletSettingsProvider::WalletSettingsProvider(QSettings &preferences, QObject *parent)
    : QObject(parent), m_preferences(preferences)
{
}

bool WalletSettingsProvider::flag(const QString &key) const { return m_preferences.value(key, false).toBool(); }

bool WalletSettingsProvider::toggle(const QString &key)
{
    const bool before = flag(key);
    m_preferences.setValue(key, !before);
    // Writes out now, so that status() can tell whether this change reached the store; setValue
    // alone may only have changed memory.
    m_preferences.sync();
    if (m_preferences.status() != QSettings::NoError) {
        qCWarning(lcWalletSettings) << "the hide-balance choice could not be stored:" << key;
        // Puts the old value back in memory, so that flag() does not report a choice that was not
        // stored.
        m_preferences.setValue(key, before);
        return false;
    }
    emit changed();
    return true;
}

bool WalletSettingsProvider::hidden(const QString &chain) const
{
    const QString *key = keyOfChain(chain);
    return key && flag(*key);
}

bool WalletSettingsProvider::toggleHidden(const QString &chain)
{
    const QString *key = keyOfChain(chain);
    return key && toggle(*key);
}

} // namespace quelt
