#pragma once

// What the wallet home's view tests share: the home model's sources over
// the stand-in accounts, and the tabs the home shows.

#include "HomeAccounts.h"
#include "WalletHomeModel.h"
#include "WalletSettingsProvider.h"

#include <QmlTestHelper.h>

#include <QQuickItem>

#include <memory>

namespace quelt::test {

// The home with an account, not on Venom, over the accounts' providers.
inline WalletHomeModel::Sources homeSources(const HomeAccounts &accounts,
                                                    std::shared_ptr<WalletSettingsProvider> settings)
{
    WalletHomeModel::Sources sources;
    sources.hasAccount = [] { return true; };
    sources.isVenom = [] { return false; };
    sources.server = accounts.registry;
    sources.ethereum = accounts.ethereum;
    sources.tron = accounts.tron;
    sources.settings = std::move(settings);
    return sources;
}

// The titles of the visible chain tabs, then "+" when the add tab shows.
inline QStringList tabTitles(const QmlTestHelper &helper)
{
    QStringList out;
    QQuickItem *row = helper.find(QStringLiteral("walletHomeTabs"));
    for (QQuickItem *tab : row ? row->childItems() : QList<QQuickItem *>())
        if (tab->objectName().startsWith(QLatin1String("walletHomeTab_")) && tab->isVisible())
            out << tab->property("title").toString();
    QQuickItem *add = helper.find(QStringLiteral("walletHomeTabAdd"));
    if (add && add->isVisible())
        out << QStringLiteral("+");
    return out;
}

} // namespace quelt::test
