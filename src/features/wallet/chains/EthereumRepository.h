#pragma once

#include "ChainSettings.h"
#include "IEthereumRepository.h"

#include <memory>

class QNetworkAccessManager;

namespace quelt {

class EthereumRepository final : public IEthereumRepository {
public:
    // Talks to the settings' Ethereum endpoint over the given access manager
    // (a new one when none is given).
    explicit EthereumRepository(const ChainSettings &settings, QNetworkAccessManager *network = nullptr);
    // For tests and other endpoints: any JSON-RPC transport.
    explicit EthereumRepository(std::shared_ptr<chains::IJsonRpcTransport> transport);

    QCoro::Task<chains::UInt256> getEthBalance(QString address) override;
    QCoro::Task<crypto::SecureBytes> getPrivateKeyBySeed(QStringList words) override;
    std::shared_ptr<chains::Erc20> getErc20Contract(QString address) override;
    QCoro::Task<chains::UInt256> gasPrice() override;
    QCoro::Task<chains::UInt256> getEstimateGasEthereum(QString fromAddress, QString toAddress,
                                                        chains::UInt256 value) override;
    QCoro::Task<chains::UInt256> getEstimateGasToken(chains::UInt256 amount, std::shared_ptr<chains::Erc20> token,
                                                     QString destinationAddress, QString fromAddress) override;
    QCoro::Task<QString> sendTransaction(chains::EthereumTransaction transaction,
                                         crypto::SecureBytes privateKey) override;

    std::shared_ptr<chains::EthereumClient> client() const { return m_client; }

private:
    std::shared_ptr<chains::EthereumClient> m_client;
};

} // namespace quelt
