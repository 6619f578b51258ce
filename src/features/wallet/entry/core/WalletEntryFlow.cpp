/*
 * Carries steps from the flow's logic to the view and the user's answers back. The constructor
 * used fixes the kind, and with it the sink and the event types that the submit methods use. An
 * answer is dropped silently when no sink is installed.
 */
#include "WalletEntryFlow.h"

namespace quelt::wallet {

WalletEntryFlow::WalletEntryFlow(AddSink sink, QObject *parent)
    : QObject(parent), m_kind(Kind::add), m_addSink(std::move(sink))
{
}

WalletEntryFlow::WalletEntryFlow(CreateSink sink, QObject *parent)
    : QObject(parent), m_kind(Kind::create), m_createSink(std::move(sink))
{
}

WalletEntryFlow::~WalletEntryFlow() = default;

void WalletEntryFlow::showStep(Step step)
{
    // The whole step is replaced, so a field the caller leaves out returns to its default. A
    // password step shown again after a refusal must carry the seed once more.
    m_step = std::move(step);
    emit stepChanged();
}

void WalletEntryFlow::finish()
{
    // The words are cleared before finished tells the popup to close.
    forget();
    emit finished();
}

void WalletEntryFlow::submitSeed(const QStringList &seed)
{
    if (m_kind == Kind::add) {
        if (m_addSink)
            m_addSink(SubmitSeedWalletAddEvent{seed});
    } else if (m_createSink) {
        m_createSink(SubmitSeedWalletCreateEvent{seed});
    }
}

void WalletEntryFlow::submitPassword(const QStringList &seed, const QString &password)
{
    if (m_kind == Kind::add) {
        if (m_addSink)
            m_addSink(SubmitPasswordWalletAddEvent{seed, password});
    } else if (m_createSink) {
        m_createSink(SubmitPasswordWalletCreateEvent{seed, password});
    }
}

void WalletEntryFlow::enableBiometry(bool enable)
{
    if (m_kind == Kind::add) {
        if (m_addSink)
            m_addSink(EnableBiometryWalletAddEvent{enable});
    } else if (m_createSink) {
        m_createSink(EnableBiometryWalletCreateEvent{enable});
    }
}

void WalletEntryFlow::continueMultiWallet()
{
    if (m_kind == Kind::add && m_addSink)
        m_addSink(ContinueMultiWalletAddEvent{});
}

void WalletEntryFlow::forget()
{
    // This goes out on each call, even with no words held, whereas stepChanged follows only when
    // there was a seed to clear.
    emit forgotten();
    if (m_step.seed.isEmpty())
        return;
    m_step.seed.clear();
    emit stepChanged();
}

} // namespace quelt::wallet
