#pragma once

// The wallet side of the in-page provider protocol, one per browser tab: a
// page calls a named method with a JSON parameters object and gets a JSON
// result or a failure whose text is exactly what the page is told.
//
// Every call names the document that sent it; its origin is the one
// permissions are looked up for and the one every approval request carries,
// so a call of a page that has since been replaced never acts for its
// successor. Approval requests still open when their document is replaced
// or the tab closes are refused at once.
//
// Single thread (the user-interface thread); calls may overlap. The
// provider keeps its state in one shared object that running calls hold,
// so a call that outlives its tab ends without touching freed memory.

#include "ApprovalsHandleException.h"
#include "BrowserApprovalsService.h"
#include "InpageWallet.h"
#include "SitePermissions.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

// The permission a method checks before anything else.
enum class ProviderCheck {
    none,
    basic,
    // Account interaction; `ProviderMethod::target` names the key (a path
    // with dots) holding the account address or the public key to match.
    accountNeither,
    accountByAddress,
    accountByPublicKey,
    // None, but for a signed external message header the header's public
    // key against the account interaction.
    executeLocal,
};

enum class ParamType { unchecked, string, number, integer, boolean, object, array };

struct ProviderParam {
    const char *name;
    ParamType type = ParamType::unchecked;
    bool optional = true; // missing or null is accepted
};

class IInpageTransfers;
class InpageProvider;
struct ProviderCall;
using ProviderHandler = QCoro::Task<QJsonValue> (*)(std::shared_ptr<ProviderCall> call);

struct ProviderMethod {
    const char *name;
    std::vector<ProviderParam> params;
    ProviderCheck check = ProviderCheck::none;
    const char *target = nullptr;
    // None: the method is not available yet.
    ProviderHandler handler = nullptr;
};

// The 48 methods in the order the protocol lists them.
const std::vector<ProviderMethod> &providerMethods();
const ProviderMethod *findProviderMethod(const QString &name);

// What the page receives for a failure: the message, without a leading
// "Exception: ".
QString pageErrorText(std::exception_ptr error);

class InpageProvider {
public:
    struct Services {
        BrowserApprovalsService &approvals;
        PermissionsService &permissions;
        IInpageWallet &wallet;
        // Transfers and external messages; without it the send methods
        // are not available.
        IInpageTransfers *transfers = nullptr;
    };
    // Pushes a notification to the page (method, parameters); none while
    // the tab has no web view.
    using Notifier = std::function<QCoro::Task<void>(QString method, QJsonObject params)>;

    InpageProvider(Services services, QString tabId);
    ~InpageProvider();
    InpageProvider(const InpageProvider &) = delete;
    InpageProvider &operator=(const InpageProvider &) = delete;

    const QString &tabId() const;
    // A new document started loading in the tab: requests of earlier
    // documents still open are refused.
    void documentStarted(const QUrl &url);
    // The tab goes away: every open request is refused, notifications stop.
    void close();
    void setNotifier(Notifier notifier);

    // `document` is the address of the document that made the call.
    QCoro::Task<QJsonValue> call(QString method, QJsonValue params, QUrl document);

    // The signature id a page's flag asks for: the network's for true, the
    // number itself for a number, none otherwise.
    QCoro::Task<std::optional<std::int32_t>> computeSignatureId(QJsonValue withSignatureId);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace quelt::kestrom
