#include "WalletScreenModel.h"

#include <AccountProvider.h>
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
        std::shared_ptr<kestrom::AccountProvider> accounts = resolver.resolveOrNull<kestrom::AccountProvider>();
        std::weak_ptr<kestrom::TransportRepositoryImpl> transport =
            resolver.resolveOrNull<kestrom::TransportRepositoryImpl>();
        Sources sources;
        sources.hasAccount = [weak = std::weak_ptr(accounts)] {
            const auto provider = weak.lock();
            return provider && provider->currentAccount().has_value();
        };
        sources.isVenom = [transport] {
            const auto repository = transport.lock();
            if (!repository || !repository->hasTransport())
                return false;
            const auto &strategy = repository->currentTransport();
            return strategy && strategy->network && kestrom::isVenom(strategy->network->networkType());
        };
        if (accounts) {
            sources.onAccountChange = [weak = std::weak_ptr(accounts)](QObject *context, std::function<void()> listener) {
                const auto provider = weak.lock();
                return provider ? QObject::connect(provider.get(), &kestrom::AccountProvider::changed, context,
                                                   std::move(listener))
                                : QMetaObject::Connection();
            };
        }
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

bool WalletScreenModel::hasAccount() const { return m_sources.hasAccount && m_sources.hasAccount(); }

bool WalletScreenModel::venom() const { return m_sources.isVenom && m_sources.isVenom(); }

QObject *WalletScreenModel::addFlow() { return m_sources.flows ? keep(m_sources.flows->makeAddFlow()) : nullptr; }

QObject *WalletScreenModel::createFlow()
{
    return m_sources.flows ? keep(m_sources.flows->makeCreateFlow()) : nullptr;
}

QObject *WalletScreenModel::keep(std::unique_ptr<WalletEntryFlow> flow)
{
    if (m_flow)
        m_flow->forget();
    m_flow = std::move(flow);
    if (m_flow)
        QQmlEngine::setObjectOwnership(m_flow.get(), QQmlEngine::CppOwnership);
    return m_flow.get();
}

} // namespace quelt::wallet
