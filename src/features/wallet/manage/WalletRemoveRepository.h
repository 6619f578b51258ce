#pragma once

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

namespace quelt {

class ISynapseEverRepository;

// Takes the Everscale/Venom wallet away from the chat account and from this
// device: the user's secrets on the homeserver, the Everscale binding on the
// homeserver, then the current wallet account. Every step runs even when an
// earlier one failed, so that a homeserver that is down does not keep the
// wallet on the device; the caller learns which steps failed and tells the
// user.
class WalletRemoveRepository {
public:
    // What a failed step was, in words for the user.
    enum class Step { serverSecrets, serverAddress, deviceAccount };

    using RemoveCurrentAccount = std::function<QCoro::Task<>()>;

    // A null registry counts as a homeserver that refuses both server steps.
    WalletRemoveRepository(std::shared_ptr<ISynapseEverRepository> registry, RemoveCurrentAccount removeCurrentAccount);

    // Never throws; answers the steps that failed, in order (none when the
    // wallet is gone everywhere).
    QCoro::Task<QList<Step>> remove();

    // The short text for a failed step shown to the user.
    static QString describe(Step step);

private:
    std::shared_ptr<ISynapseEverRepository> m_registry;
    RemoveCurrentAccount m_removeCurrentAccount;
};

} // namespace quelt
