#pragma once

// The other end of the in-page provider's approval requests: hears every
// request of the approvals service, opens the sheet that belongs to its
// kind through a presenter, and answers the request's completer with the
// user's answer or with a refusal.
//
// Sheets open one at a time, in the order the requests arrived, so a page
// cannot pile sheets over one another; an origin may have at most
// kMaxWaitingPerOrigin requests open or waiting, and any more are refused
// at once. Single thread (the user-interface thread).

#include <browser/ApprovalsHandleException.h>
#include <browser/BrowserApprovalsService.h>
#include <browser/SitePermissions.h>

#include <keystore/SeedList.h>

#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quelt::browser {

using kestrom::ApprovalRequest;
using walletcore::keystore::KeyAccount;

// One row of a sheet: its label over its value.
using SheetRow = QPair<QString, QString>;

struct SendMessageSheetInput {
    QString origin;
    walletcore::Address sender;
    walletcore::Address recipient;
    walletcore::BigInt amount;
    bool bounce = false;
    std::optional<kestrom::FunctionCall> payload;
    std::optional<walletcore::KnownPayload> knownPayload;
};

// Opens the sheets; each task ends when its sheet closes. Nothing (or
// false) is a dismissal.
class IApprovalSheets {
public:
    virtual ~IApprovalSheets() = default;
    // True when the user allowed; `account` is none without a current
    // account (the sheet then offers no choice).
    virtual QCoro::Task<bool> showGrantPermissions(QString origin, QList<kestrom::Permission> permissions,
                                                   std::optional<KeyAccount> account) = 0;
    virtual QCoro::Task<bool> showAddTip3Token(QString origin, walletcore::Address account,
                                               kestrom::TokenContractAsset details) = 0;
    // The password the wallet authentication gave.
    virtual QCoro::Task<std::optional<QString>> showAskPassword(QString title, QList<SheetRow> rows) = 0;
    // The signing key chosen and the password.
    virtual QCoro::Task<std::optional<std::pair<walletcore::PublicKey, QString>>>
    showSendMessage(SendMessageSheetInput input) = 0;
    virtual QCoro::Task<void> showAddNetwork() = 0;
    virtual QCoro::Task<void> showChangeNetwork() = 0;
};

// The grant "Allow" makes: basic as asked, the account interaction of the
// current account's main wallet.
kestrom::Permissions grantFor(const QList<kestrom::Permission> &requested, const KeyAccount &account);
kestrom::WalletContractType contractTypeOf(const walletcore::WalletType &type);

// The password sheet of a key request: its title and rows.
struct PasswordSheet {
    QString title;
    QList<SheetRow> rows;
};
std::optional<PasswordSheet> passwordSheetFor(const ApprovalRequest &request);

class ApprovalsListener {
public:
    static constexpr int kMaxWaitingPerOrigin = 10;

    struct Sources {
        kestrom::BrowserApprovalsService &approvals;
        kestrom::PermissionsService &permissions;
        // The current key's accounts; none before there is a key.
        std::function<std::optional<std::vector<KeyAccount>>()> currentAccounts;
        // The account the grant sheet binds a page to.
        std::function<std::optional<KeyAccount>()> currentAccount;
    };

    ApprovalsListener(Sources sources, IApprovalSheets &sheets);
    // Requests still waiting are refused; an open sheet's answer is dropped
    // as a dismissal.
    ~ApprovalsListener();
    ApprovalsListener(const ApprovalsListener &) = delete;
    ApprovalsListener &operator=(const ApprovalsListener &) = delete;

    // Requests heard and not answered yet, the open one included.
    int pending() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace quelt::browser
