#include "Erc20.h"

#include "ChainError.h"
#include "EthereumAddress.h"

#include <QJsonDocument>

namespace quelt::chains {

namespace {

// The standard ERC-20 ABI as published with the token standard, in its
// customary order.
constexpr const char *StandardAbi = R"([
{"constant":true,"inputs":[],"name":"name","outputs":[{"name":"","type":"string"}],"payable":false,"stateMutability":"view","type":"function"},
{"constant":false,"inputs":[{"name":"_spender","type":"address"},{"name":"_value","type":"uint256"}],"name":"approve","outputs":[{"name":"","type":"bool"}],"payable":false,"stateMutability":"nonpayable","type":"function"},
{"constant":true,"inputs":[],"name":"totalSupply","outputs":[{"name":"","type":"uint256"}],"payable":false,"stateMutability":"view","type":"function"},
{"constant":false,"inputs":[{"name":"_from","type":"address"},{"name":"_to","type":"address"},{"name":"_value","type":"uint256"}],"name":"transferFrom","outputs":[{"name":"","type":"bool"}],"payable":false,"stateMutability":"nonpayable","type":"function"},
{"constant":true,"inputs":[],"name":"decimals","outputs":[{"name":"","type":"uint8"}],"payable":false,"stateMutability":"view","type":"function"},
{"constant":true,"inputs":[{"name":"_owner","type":"address"}],"name":"balanceOf","outputs":[{"name":"balance","type":"uint256"}],"payable":false,"stateMutability":"view","type":"function"},
{"constant":true,"inputs":[],"name":"symbol","outputs":[{"name":"","type":"string"}],"payable":false,"stateMutability":"view","type":"function"},
{"constant":false,"inputs":[{"name":"_to","type":"address"},{"name":"_value","type":"uint256"}],"name":"transfer","outputs":[{"name":"","type":"bool"}],"payable":false,"stateMutability":"nonpayable","type":"function"},
{"constant":true,"inputs":[{"name":"_owner","type":"address"},{"name":"_spender","type":"address"}],"name":"allowance","outputs":[{"name":"","type":"uint256"}],"payable":false,"stateMutability":"view","type":"function"},
{"payable":true,"stateMutability":"payable","type":"fallback"},
{"anonymous":false,"inputs":[{"indexed":true,"name":"owner","type":"address"},{"indexed":true,"name":"spender","type":"address"},{"indexed":false,"name":"value","type":"uint256"}],"name":"Approval","type":"event"},
{"anonymous":false,"inputs":[{"indexed":true,"name":"from","type":"address"},{"indexed":true,"name":"to","type":"address"},{"indexed":false,"name":"value","type":"uint256"}],"name":"Transfer","type":"event"}
])";

} // namespace

Erc20::Erc20(QByteArray contractAddress, std::shared_ptr<EthereumClient> client)
    : m_address(std::move(contractAddress)), m_client(std::move(client))
{
}

const QJsonArray &Erc20::abiJson()
{
    static const QJsonArray abi = QJsonDocument::fromJson(StandardAbi).array();
    return abi;
}

const QList<AbiFunction> &Erc20::abi()
{
    static const QList<AbiFunction> functions = AbiFunction::listFromJson(abiJson());
    return functions;
}

QString Erc20::address() const { return EthereumAddress::checksummed(m_address); }

QCoro::Task<AbiValue> Erc20::read(Member member, QList<AbiValue> arguments, QString block) const
{
    const AbiFunction &function = abi().at(member);
    const QByteArray data = Abi::encodeCall(function, arguments);
    const QByteArray result = co_await m_client->call(m_address, data, block);
    const QList<AbiValue> values = Abi::decodeResult(function, result);
    co_return values.first();
}

QCoro::Task<QString> Erc20::name(std::optional<QString> atBlock) const
{
    co_return std::get<QString>(co_await read(Name, {}, atBlock.value_or(QString())));
}

QCoro::Task<QString> Erc20::symbol() const { co_return std::get<QString>(co_await read(Symbol, {}, QString())); }

QCoro::Task<UInt256> Erc20::decimals() const { co_return std::get<UInt256>(co_await read(Decimals, {}, QString())); }

QCoro::Task<UInt256> Erc20::balanceOf(QByteArray owner) const
{
    const QList<AbiValue> arguments{AbiAddress{owner}};
    co_return std::get<UInt256>(co_await read(BalanceOf, arguments, QString()));
}

QByteArray Erc20::transferData(const QByteArray &to, const UInt256 &value)
{
    return Abi::encodeCall(abi().at(Transfer), {AbiAddress{to}, value});
}

QCoro::Task<QString> Erc20::transfer(QByteArray to, UInt256 value, crypto::SecureBytes privateKey) const
{
    EthereumTransaction transaction;
    transaction.to = m_address;
    transaction.value = UInt256(0);
    transaction.data = transferData(to, value);
    co_return co_await m_client->sendTransaction(std::move(transaction), std::move(privateKey));
}

} // namespace quelt::chains
