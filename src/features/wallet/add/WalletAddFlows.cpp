/*
 * Carries a popup's events to a WalletAddBLoC and the component's states back to the popup as
 * steps. An event enters through the callback given to the WalletEntryFlow, is translated there
 * and goes through a FlowLink to the component; a state change comes back through show() and
 * stepOf(). The biometry and notice answers arrive without words or password, so the link takes
 * these from the component's current state. The flow owns the link and the link owns the
 * component, so destroying the flow ends all three.
 */
#include "WalletAddFlows.h"

#include "WalletAddBLoC.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quelt::walletadd {

namespace {

Q_LOGGING_CATEGORY(lcWalletFlows, "quelt.wallet.add.flows", QtInfoMsg)

QString errorCode(WalletAddExceptionType type)
{
    // Gives the bare name, where quelt::toString puts "WalletAddExceptionType." in front. The
    // unknown case leaves the switch and ends at the last return, as would a value outside the
    // enumerators.
    switch (type) {
    case WalletAddExceptionType::passwordCheckLimitExceeded:
        return QStringLiteral("passwordCheckLimitExceeded");
    case WalletAddExceptionType::invalidSeed:
        return QStringLiteral("invalidSeed");
    case WalletAddExceptionType::networkUnreachable:
        return QStringLiteral("networkUnreachable");
    case WalletAddExceptionType::keyNotStored:
        return QStringLiteral("keyNotStored");
    case WalletAddExceptionType::walletNotConnected:
        return QStringLiteral("walletNotConnected");
    case WalletAddExceptionType::matrixCredentialsNotSet:
        return QStringLiteral("matrixCredentialsNotSet");
    case WalletAddExceptionType::notSupported:
        return QStringLiteral("notSupported");
    case WalletAddExceptionType::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The popup step that stands for a state; nullopt for success, which
// closes the popup instead.
std::optional<wallet::WalletEntryFlow::Step> stepOf(const State &state)
{
    using Step = wallet::WalletEntryFlow::Step;
    const auto named = [](const char *name) {
        Step step;
        step.name = QString::fromLatin1(name);
        return step;
    };
    if (std::holds_alternative<Seed>(state))
        return named("seed");
    if (const auto *s = std::get_if<Password>(&state)) {
        Step step = named("password");
        step.seed = s->seed;
        return step;
    }
    // A running check and a refused password stay on the "password" step and differ from the plain
    // one in their flags, so the popup keeps its page. The password held by these two states is
    // not copied into the step.
    if (const auto *s = std::get_if<ProcessCheckPassword>(&state)) {
        Step step = named("password");
        step.seed = s->seed;
        step.checking = true;
        return step;
    }
    if (const auto *s = std::get_if<InvalidPassword>(&state)) {
        Step step = named("password");
        step.seed = s->seed;
        step.invalidPassword = true;
        step.limitExceeded = s->limitExceeded;
        return step;
    }
    if (const auto *s = std::get_if<Biometry>(&state)) {
        Step step = named("biometry");
        step.useFaceBiometry = s->useFaceBiometry;
        return step;
    }
    if (const auto *s = std::get_if<MultiWalletNotification>(&state)) {
        Step step = named("notice");
        // One Ever Wallet account among the others is enough to set the flag; an empty list gives
        // false.
        step.everAccounts = std::any_of(s->otherAccounts.cbegin(), s->otherAccounts.cend(),
                                        [](const WalletAddAccount &account) { return account.everWallet; });
        return step;
    }
    if (const auto *s = std::get_if<Error>(&state)) {
        Step step = named("error");
        step.error = errorCode(s->type);
        step.errorDetail = s->detail;
        return step;
    }
    // Has to come before the last return, which would otherwise show success as work still going
    // on.
    if (std::holds_alternative<Success>(state))
        return std::nullopt;
    // Left over here are ProcessAddAccount, ProcessConnectWallet and ProcessSetCredentials, which
    // share one step. A state newly added to the variant would also land here, without a compile
    // error.
    return named("process");
}

// Ties one popup to one business-logic component: a child of the popup's
// flow, so both go together.
class FlowLink final : public QObject {
public:
    // Shows nothing by itself: the first step sent to the flow follows the component's first state
    // change.
    FlowLink(wallet::WalletEntryFlow &flow, std::shared_ptr<IWalletAddRepository> repository, WalletAddBLoC::Kind kind)
        : QObject(&flow), m_flow(&flow), m_bloc(new WalletAddBLoC(std::move(repository), kind, this))
    {
        QObject::connect(m_bloc, &BlocBase::stateChanged, this, [this] { show(); });
        QObject::connect(&flow, &wallet::WalletEntryFlow::forgotten, this, [this] { m_bloc->close(); });
    }

    void add(Event event) { m_bloc->add(std::move(event)); }

    // The biometry offer's answer, with the words and password of the
    // state that asked.
    void answerBiometry(bool enable)
    {
        // An answer that comes when the component is no longer in the Biometry state is dropped,
        // since there are no words and password to go with it.
        if (const auto *asked = std::get_if<Biometry>(&m_bloc->state()))
            m_bloc->add(EnableBiometry{asked->seed, asked->password, enable});
    }

    void continueMultiWallet()
    {
        if (const auto *notice = std::get_if<MultiWalletNotification>(&m_bloc->state()))
            m_bloc->add(ContinueMultiWallet{notice->phrase, notice->password});
    }

private:
    void show()
    {
        qCDebug(lcWalletFlows).noquote() << m_bloc->stateText();
        // The link is deleted from the flow's QObject destructor, when the QPointer already reads
        // null, so a state change that comes that late touches no half-destroyed flow.
        if (!m_flow)
            return;
        if (auto step = stepOf(m_bloc->state()))
            m_flow->showStep(std::move(*step));
        else
            m_flow->finish();
    }

    QPointer<wallet::WalletEntryFlow> m_flow;
    WalletAddBLoC *m_bloc;
};

} // namespace

WalletAddFlows::WalletAddFlows(RepositoryFactory makeRepository) : m_makeRepository(std::move(makeRepository)) {}

std::unique_ptr<wallet::WalletEntryFlow> WalletAddFlows::makeAddFlow()
{
    // The callback and the link need each other: the flow is built with the callback, and the link
    // is built with the flow. The shared, still empty pointer breaks the circle and is filled once
    // both exist. An event before that, or after the link is gone, finds null and is ignored.
    auto link = std::make_shared<QPointer<FlowLink>>();
    auto flow = std::make_unique<wallet::WalletEntryFlow>([link](const wallet::WalletAddEvent &event) {
        FlowLink *to = link->data();
        if (!to)
            return;
        if (const auto *e = std::get_if<wallet::SubmitSeedWalletAddEvent>(&event))
            to->add(SubmitSeed{e->seed});
        else if (const auto *e = std::get_if<wallet::SubmitPasswordWalletAddEvent>(&event))
            to->add(SubmitPassword{e->seed, e->password});
        else if (const auto *e = std::get_if<wallet::EnableBiometryWalletAddEvent>(&event))
            to->answerBiometry(e->enable);
        else if (std::holds_alternative<wallet::ContinueMultiWalletAddEvent>(event))
            to->continueMultiWallet();
    });
    *link = new FlowLink(*flow, m_makeRepository(), WalletAddBLoC::Kind::import);
    return flow;
}

std::unique_ptr<wallet::WalletEntryFlow> WalletAddFlows::makeCreateFlow()
{
    // Wired like the import flow, but without a branch for the notice's answer; Kind::create is
    // what makes the component take the creating path.
    auto link = std::make_shared<QPointer<FlowLink>>();
    auto flow = std::make_unique<wallet::WalletEntryFlow>([link](const wallet::WalletCreateEvent &event) {
        FlowLink *to = link->data();
        if (!to)
            return;
        if (const auto *e = std::get_if<wallet::SubmitSeedWalletCreateEvent>(&event))
            to->add(SubmitSeed{e->seed});
        else if (const auto *e = std::get_if<wallet::SubmitPasswordWalletCreateEvent>(&event))
            to->add(SubmitPassword{e->seed, e->password});
        else if (const auto *e = std::get_if<wallet::EnableBiometryWalletCreateEvent>(&event))
            to->answerBiometry(e->enable);
    });
    *link = new FlowLink(*flow, m_makeRepository(), WalletAddBLoC::Kind::create);
    return flow;
}

} // namespace quelt::walletadd
