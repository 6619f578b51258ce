/*
 * Backs two QML sheets: one sends a wallet address to the quest service, the other asks to go home
 * and then launches a room's link. Both look up their services in componentComplete. In the
 * address sheet edit, clear and fillFromWallet change the text and two wallet flags; validate and
 * addressToSend both judge these through walletModeActive, so what counts as valid is also what is
 * sent. submit hands copies to the static coroutine send, which reports back only if the model is
 * still there and not disposed.
 */
#include "OrvaneModalsModel.h"

#include "AccountProvider.h"
#include "ILaunchUrlManager.h"
#include "OrvaneService.h"
#include "ResolverScope.h"
#include "S.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOrvaneModals, "quelt.orvane.modals", QtInfoMsg)

namespace quelt::orvane {

OrvaneConnectWalletModel::OrvaneConnectWalletModel(QObject *parent) : QObject(parent) {}

OrvaneConnectWalletModel::OrvaneConnectWalletModel(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
    validate();
}

OrvaneConnectWalletModel::~OrvaneConnectWalletModel() { dispose(); }

// Cancels no request in flight: it bars further edits, fills and submissions, and send checks the
// flag before it reports back.
void OrvaneConnectWalletModel::dispose() { m_disposed = true; }

void OrvaneConnectWalletModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver)
        return;
    Services services;
    services.service = resolver->resolveOrNull<OrvaneService>();
    // The wallet layer registers its accounts only once it has started;
    // before that the sheet has no wallet address to offer.
    if (auto accounts = resolver->resolveOrNull<kestrom::AccountProvider>()) {
        if (const auto &address = accounts->currentAccountAddress())
            services.walletAddress = address->address();
    }
    services.retryText = S().orvane_social_error_description();
    m_services = std::move(services);
    validate();
}

bool OrvaneConnectWalletModel::walletModeActive() const
{
    return m_useWallet && hasWalletAddress() && !m_editedAfterFill;
}

QString OrvaneConnectWalletModel::addressToSend() const
{
    // Only typed text is trimmed, so " abc " goes out as "abc"; the wallet's address is sent as it
    // was read.
    return walletModeActive() ? *m_services.walletAddress : m_text.trimmed();
}

void OrvaneConnectWalletModel::validate()
{
    const bool valid = walletModeActive() || !m_text.trimmed().isEmpty();
    if (valid != m_valid) {
        m_valid = valid;
        emit stateChanged();
    }
}

void OrvaneConnectWalletModel::edit(const QString &text)
{
    if (m_disposed || m_submitting || text == m_text)
        return;
    m_text = text;
    // The flag stays until the next fill, even if the user types the same address back.
    if (m_useWallet)
        m_editedAfterFill = true;
    emit fieldTextChanged();
    validate();
}

void OrvaneConnectWalletModel::clear()
{
    // Emptying the field is an edit like any other: after a fill it ends the
    // wallet's address, so an empty field never sends it.
    edit(QString());
}

void OrvaneConnectWalletModel::fillFromWallet()
{
    if (m_disposed || m_submitting)
        return;
    m_useWallet = true;
    m_editedAfterFill = false;
    // Without a wallet address the fill empties the field and wallet mode stays off, so validate
    // finds nothing to send.
    const QString text = hasWalletAddress() ? *m_services.walletAddress : QString();
    if (text != m_text) {
        m_text = text;
        emit fieldTextChanged();
    }
    emit fieldFocusDropped();
    // Sent in any case, since useWalletAddress may have changed while validity, the one thing
    // validate signals, has not.
    emit stateChanged();
    validate();
}

void OrvaneConnectWalletModel::submit()
{
    if (m_disposed || !m_valid || m_submitting || !m_services.service)
        return;
    m_error.clear();
    // Set before the signal, so a handler that calls edit, fillFromWallet or submit is turned away
    // and the address cannot change meanwhile.
    m_submitting = true;
    emit stateChanged();
    // The task may be dropped: a QCoro coroutine starts at once and runs on without it. Its
    // arguments are passed by value, as it can outlive the model.
    auto sending = send(QPointer<OrvaneConnectWalletModel>(this), m_services.service, addressToSend(),
                        m_services.retryText);
    Q_UNUSED(sending);
}

QCoro::Task<> OrvaneConnectWalletModel::send(QPointer<OrvaneConnectWalletModel> self,
                                             std::shared_ptr<OrvaneService> service, QString address,
                                             QString retryText)
{
    bool accepted = false;
    QString error;
    // The invalid-address exception is a std::exception too, so its handler has to come first or
    // the user would get the retry text.
    try {
        co_await service->confirmWallet(address);
        accepted = true;
    } catch (const ConfirmWalletInvalidAddressException &) {
        error = kInvalidAddressText;
    } catch (const std::exception &failure) {
        qCInfo(lcOrvaneModals) << "The address was not taken:" << typeid(failure).name();
        error = retryText;
    }
    if (!self || self->m_disposed)
        co_return;
    self->m_submitting = false;
    self->m_error = error;
    emit self->stateChanged();
    if (accepted)
        emit self->closeRequested();
}

OrvaneJoinRoomModel::OrvaneJoinRoomModel(QObject *parent) : QObject(parent) {}

OrvaneJoinRoomModel::OrvaneJoinRoomModel(std::function<void(QString)> launch, QObject *parent)
    : QObject(parent), m_launch(std::move(launch))
{
}

void OrvaneJoinRoomModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver || m_launch)
        return;
    auto launcher = resolver->resolveOrNull<ILaunchUrlManager>();
    m_launch = [launcher](QString link) {
        if (!launcher)
            return;
        auto launching = launcher->launch(std::move(link), true);
        Q_UNUSED(launching);
    };
}

void OrvaneJoinRoomModel::setLink(const QString &link)
{
    if (link == m_link)
        return;
    m_link = link;
    emit linkChanged();
}

void OrvaneJoinRoomModel::submit()
{
    if (m_busy)
        return;
    // Nothing sets this back, so a model launches at most once.
    m_busy = true;
    emit busyChanged();
    // Going home removes the sheet and this model: what the launch needs is
    // taken first.
    const auto launch = m_launch;
    const QString link = m_link;
    emit goHomeRequested();
    if (launch)
        launch(link);
}

} // namespace quelt::orvane
