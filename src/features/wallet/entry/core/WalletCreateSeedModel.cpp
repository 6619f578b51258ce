/*
 * Fetches one new phrase for the create flow and exposes it to QML. generate starts the ask
 * coroutine, which calls the repository and reports back through a callback that fills the words
 * and the failed flag. The coroutine may finish after the model is destroyed, so it keeps the
 * repository alive and checks the shared flag first.
 */
#include "WalletCreateSeedModel.h"

#include "WalletCreateRepository.h"

#include <IKestromCore.h>
#include <Resolver.h>
#include <ViewModelFactories.h>

#include <QCoroTask>

namespace quelt::wallet {

namespace {

QCoro::Task<> ask(WalletCreateSeedModel *model, std::shared_ptr<IWalletCreateRepository> repository,
                  std::shared_ptr<bool> alive, std::function<void(QStringList, bool)> done)
{
    QStringList words;
    bool failed = false;
    try {
        words = co_await repository->generateSeed();
    } catch (...) {
        // Any error becomes the failed flag, since nobody awaits this task to receive an
        // exception.
        failed = true;
    }
    if (*alive && model)
        done(std::move(words), failed);
}

} // namespace

void WalletCreateSeedModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto repository = resolver.resolveOrNull<IWalletCreateRepository>();
        if (!repository) {
            // A registered repository wins; otherwise one is built on the core. With neither, the
            // model gets null and generate does nothing.
            if (auto core = resolver.resolveOrNull<kestrom::IKestromCore>())
                repository = std::make_shared<WalletCreateRepository>(std::move(core));
        }
        return std::make_unique<WalletCreateSeedModel>(std::move(repository));
    });
}

WalletCreateSeedModel::WalletCreateSeedModel(std::shared_ptr<IWalletCreateRepository> repository, QObject *parent)
    : QObject(parent), m_repository(std::move(repository))
{
}

WalletCreateSeedModel::~WalletCreateSeedModel()
{
    *m_alive = false;
}

void WalletCreateSeedModel::generate()
{
    if (m_asked || !m_repository)
        return;
    // This is never reset, so neither a failure nor forget allows a second request from the same
    // model.
    m_asked = true;
    ask(this, m_repository, m_alive, [this](QStringList words, bool failed) {
        m_words = std::move(words);
        m_failed = failed;
        // Both properties notify through this one signal, so both values are set before it.
        emit wordsChanged();
    });
}

void WalletCreateSeedModel::forget()
{
    if (m_words.isEmpty())
        return;
    m_words.clear();
    emit wordsChanged();
}

} // namespace quelt::wallet
