#include "EthereumRepository.h"

#include "ChainKeys.h"
#include "Erc20.h"
#include "EthereumAddress.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace quelt {

using chains::EthereumClient;
using chains::UInt256;

EthereumRepository::EthereumRepository(const ChainSettings &settings, QNetworkAccessManager *network)
    : EthereumRepository(std::make_shared<chains::HttpJsonRpcTransport>(
          std::make_shared<chains::ChainHttp>(network), settings.ethereumEndpoint(), settings.ethereumProjectId))
{
}

EthereumRepository::EthereumRepository(std::shared_ptr<chains::IJsonRpcTransport> transport)
    : m_client(std::make_shared<EthereumClient>(std::move(transport)))
{
}

QCoro::Task<UInt256> EthereumRepository::getEthBalance(QString address)
{
    co_return co_await m_client->getBalance(EthereumClient::parseAddress(address), QString());
}

QCoro::Task<crypto::SecureBytes> EthereumRepository::getPrivateKeyBySeed(QStringList words)
{
    // The key is handed back through shared memory rather than the future's
    // result store, which would keep an unwiped copy.
    auto key = std::make_shared<crypto::SecureBytes>();
    co_await QtConcurrent::run(
        [](QStringList phrase, std::shared_ptr<crypto::SecureBytes> into) {
            *into = chains::ChainKeys::ethereumPrivateKey(phrase);
            for (QString &word : phrase)
                crypto::wipe(word);
        },
        words, key);
    for (QString &word : words)
        crypto::wipe(word);
    co_return std::move(*key);
}

std::shared_ptr<chains::Erc20> EthereumRepository::getErc20Contract(QString address)
{
    return std::make_shared<chains::Erc20>(EthereumClient::parseAddress(address), m_client);
}

QCoro::Task<UInt256> EthereumRepository::gasPrice() { co_return co_await m_client->gasPrice(); }

QCoro::Task<UInt256> EthereumRepository::getEstimateGasEthereum(QString fromAddress, QString toAddress, UInt256 value)
{
    const QByteArray from = EthereumClient::parseAddress(fromAddress);
    const QByteArray to = EthereumClient::parseAddress(toAddress);
    const QJsonObject callObject{{QStringLiteral("from"), chains::EthereumAddress::lowerCase(from)},
                                 {QStringLiteral("to"), chains::EthereumAddress::lowerCase(to)},
                                 {QStringLiteral("value"), chains::uint256::toHexQuantity(value)}};
    co_return co_await m_client->estimateGas(callObject);
}

QCoro::Task<UInt256> EthereumRepository::getEstimateGasToken(UInt256 amount, std::shared_ptr<chains::Erc20> token,
                                                             QString destinationAddress, QString fromAddress)
{
    const QByteArray destination = EthereumClient::parseAddress(destinationAddress);
    const QByteArray from = EthereumClient::parseAddress(fromAddress);
    const QJsonObject callObject{
        {QStringLiteral("from"), chains::EthereumAddress::lowerCase(from)},
        {QStringLiteral("to"), chains::EthereumAddress::lowerCase(token->contractAddress())},
        {QStringLiteral("data"), chains::toHexData(chains::Erc20::transferData(destination, amount))}};
    co_return co_await m_client->estimateGas(callObject);
}

QCoro::Task<QString> EthereumRepository::sendTransaction(chains::EthereumTransaction transaction,
                                                         crypto::SecureBytes privateKey)
{
    co_return co_await m_client->sendTransaction(std::move(transaction), std::move(privateKey));
}

} // namespace quelt
