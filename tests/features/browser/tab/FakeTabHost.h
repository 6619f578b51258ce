/*
 * Records what a browser tab reports to its host, so a test can read back both the run of updates
 * and the latest title and load state.
 */
#pragma once

// The tabs logic as a tab view sees it: keeps every report.

#include "BrowserTabHost.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace quelt::test {

class FakeTabHost final : public browser::BrowserTabHost {
public:
    void setTabNavigation(const QString &tabId, browser::TabNavigation lent) override
    {
        navigationTab = tabId;
        navigation = std::move(lent);
    }
    void setTabUrl(const QString &, const QUrl &url) override { urls << url; }
    void setTabState(const QString &, const browser::TabStateUpdate &update) override
    {
        updates << update;
        // An update may carry a title, a state, both or neither; a field left unset keeps its
        // former value here.
        if (update.title)
            title = *update.title;
        if (update.state)
            state = *update.state;
    }
    bool clearCacheOnNextTab() const override { return clearAsked; }
    void cacheCleared() override
    {
        // The request is one-shot: clearCacheOnNextTab() answers false again until a test sets the
        // flag.
        clearAsked = false;
        ++cleared;
    }

    QString navigationTab;
    browser::TabNavigation navigation;
    QList<QUrl> urls;
    QList<browser::TabStateUpdate> updates;
    QString title;
    browser::TabLoadState state = browser::TabLoadState::initial;
    bool clearAsked = false;
    int cleared = 0;
};

} // namespace quelt::test
