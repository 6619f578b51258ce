/*
 * Tells the wallet screen whether there is an account and hands it the import and create flows.
 * The answers come from callbacks in Sources, and an account change is passed on as changed. The
 * model owns one flow at a time, and keep replaces it.
 */
#include "WalletScreenModel.h"

#include <AccountProvider.h>
#include <WalletAccountWatch.h>
#include <ConnectionRecords.h>
#include <Resolver.h>
#include <TransportRepositoryImpl.h>
#include <ViewModelFactories.h>
#include <network/CommonTransportStrategy.h>

#include <QQmlEngine>

namespace quelt::wallet {

void WalletScreenModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        Sources sources;
        kestrom::WalletAccountWatch::fill(sources, resolver);
        sources.flows = resolver.resolveOrNull<IWalletEntryFlows>();
        return std::make_unique<WalletScreenModel>(std::move(sources));
    });
}

WalletScreenModel::WalletScreenModel(Sources sources, QObject *parent) : QObject(parent), m_sources(std::move(sources))
{
    if (m_sources.onAccountChange)
        m_sources.onAccountChange(this, [this] { emit changed(); });
}

WalletScreenModel::~WalletScreenModel() = default;

// A source that was not filled in counts as no account.
bool WalletScreenModel::hasAccount() const { return m_sources.hasAccount && m_sources.hasAccount(); }

bool WalletScreenModel::venom() const { return m_sources.isVenom && m_sources.isVenom(); }

QObject *WalletScreenModel::addFlow() { return m_sources.flows ? keep(m_sources.flows->makeAddFlow()) : nullptr; }

QObject *WalletScreenModel::createFlow()
{
    return m_sources.flows ? keep(m_sources.flows->makeCreateFlow()) : nullptr;
}

QObject *WalletScreenModel::keep(std::unique_ptr<WalletEntryFlow> flow)
{
    // The old flow drops its words and emits forgotten while it still exists; the assignment below
    // then destroys it. Pointers handed out earlier are invalid from that point.
    if (m_flow)
        m_flow->forget();
    m_flow = std::move(flow);
    // QML may otherwise garbage-collect a parentless object that a method returns to it, while
    // m_flow still owns it.
    if (m_flow)
        QQmlEngine::setObjectOwnership(m_flow.get(), QQmlEngine::CppOwnership);
    return m_flow.get();
}

} // namespace quelt::wallet
