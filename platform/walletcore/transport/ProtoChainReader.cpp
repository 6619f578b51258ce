#include "ProtoChainReader.h"

#include "WalletRpc.pb.h"

#include <Boc.h>

namespace quelt::walletcore::transport {

namespace {

using walletrpc::Request;
using walletrpc::Response;

std::string addressBytes(const StdAddress &address)
{
    std::string out(33, '\0');
    out[0] = char(std::int8_t(address.workchain));
    std::copy(address.id.begin(), address.id.end(), out.begin() + 1);
    return out;
}

StdAddress addressFromBytes(const std::string &bytes)
{
    if (bytes.size() != 33)
        throw WalletCoreError("malformed address in the answer");
    StdAddress address;
    address.workchain = std::int8_t(bytes[0]);
    std::copy(bytes.begin() + 1, bytes.end(), address.id.begin());
    return address;
}

std::string hashBytes(const QString &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    if (bytes.size() != 32 || bytes.toHex() != hex.toLower().toLatin1())
        throw WalletCoreError("malformed hash");
    return bytes.toStdString();
}

CellRef cellFromBytes(const std::string &bytes, const BocLimits &limits)
{
    try {
        return Boc::deserializeOne(std::span(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()),
                                   limits);
    } catch (const WalletCoreError &) {
        throw;
    } catch (const std::exception &e) {
        throw WalletCoreError(std::string("malformed bag of cells: ") + e.what());
    }
}

QCoro::Task<Response> callOn(ProtoConnection *connection, Request request, Response::ResultCase expected)
{
    std::string body;
    if (!request.SerializeToString(&body))
        throw WalletCoreError("could not encode the request");
    const QByteArray answer = co_await connection->post(QByteArray::fromStdString(body));
    Response response;
    if (!response.ParseFromArray(answer.constData(), int(answer.size())))
        throw WalletCoreError("the endpoint's answer is not a protobuf answer");
    if (response.result_case() == Response::kError)
        throw EndpointRefusal("request", boundedText(response.error().message()));
    if (response.result_case() != expected)
        throw WalletCoreError("the endpoint answered another request");
    co_return response;
}

GenTimings timingsOf(const walletrpc::GenTimings &timings)
{
    GenTimings out;
    out.genLt = QString::number(timings.gen_lt());
    out.genUtime = timings.gen_utime();
    return out;
}

std::optional<CellRef> optionalTransaction(const Response &response)
{
    if (!response.get_transaction().has_transaction())
        return std::nullopt;
    return cellFromBytes(response.get_transaction().transaction(), BocLimits::transaction());
}

} // namespace

QCoro::Task<AccountRead> ProtoChainReader::readAccount(StdAddress address)
{
    Request request;
    request.mutable_get_contract_state()->set_address(addressBytes(address));
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetContractState);
    const auto &state = response.get_contract_state();
    AccountRead read;
    switch (state.state_case()) {
    case Response::GetContractState::kExists: {
        const auto &exists = state.exists();
        read.exists = true;
        read.account = accountFromBody(cellFromBytes(exists.account(), BocLimits::accountState()));
        read.timings = timingsOf(exists.gen_timings());
        LastTransactionId id;
        id.isExact = exists.last_transaction_id().is_exact();
        id.lt = QString::number(exists.last_transaction_id().lt());
        if (!exists.last_transaction_id().hash().empty())
            id.hash = QString::fromLatin1(QByteArray::fromStdString(exists.last_transaction_id().hash()).toHex());
        read.lastTransactionId = id;
        break;
    }
    case Response::GetContractState::kNotExists:
        read.timings = timingsOf(state.not_exists().gen_timings());
        break;
    default:
        throw WalletCoreError("the endpoint's contract state is empty");
    }
    co_return read;
}

QCoro::Task<std::vector<CellRef>> ProtoChainReader::readTransactions(StdAddress address,
                                                                    std::optional<std::uint64_t> fromLt,
                                                                    std::uint32_t count)
{
    Request request;
    auto *list = request.mutable_get_transactions_list();
    list->set_account(addressBytes(address));
    if (fromLt)
        list->set_last_transaction_lt(*fromLt);
    list->set_limit(count);
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetTransactionsList);
    std::vector<CellRef> cells;
    for (const std::string &bytes : response.get_transactions_list().transactions())
        cells.push_back(cellFromBytes(bytes, BocLimits::transaction()));
    co_return cells;
}

QCoro::Task<std::optional<CellRef>> ProtoChainReader::readTransaction(QString hash)
{
    Request request;
    request.mutable_get_transaction()->set_id(hashBytes(hash));
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetTransaction);
    co_return optionalTransaction(response);
}

QCoro::Task<std::optional<CellRef>> ProtoChainReader::readDstTransaction(QString messageHash)
{
    Request request;
    request.mutable_get_dst_transaction()->set_message_hash(hashBytes(messageHash));
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetTransaction);
    co_return optionalTransaction(response);
}

QCoro::Task<std::vector<QString>> ProtoChainReader::readAccountsByCodeHash(QString codeHash, std::uint32_t limit,
                                                                          std::optional<QString> continuation)
{
    Request request;
    auto *byCode = request.mutable_get_accounts_by_code_hash();
    byCode->set_code_hash(hashBytes(codeHash));
    if (continuation) {
        const auto after = StdAddress::parseRaw(continuation->toStdString());
        if (!after)
            throw WalletCoreError("malformed continuation");
        byCode->set_continuation(addressBytes(*after));
    }
    byCode->set_limit(limit);
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetAccountsByCodeHash);
    std::vector<QString> addresses;
    for (const std::string &bytes : response.get_accounts_by_code_hash().accounts())
        addresses.push_back(QString::fromStdString(addressFromBytes(bytes).toRaw()));
    co_return addresses;
}

QCoro::Task<ConfigRead> ProtoChainReader::readConfig()
{
    Request request;
    request.mutable_get_blockchain_config();
    const Response response = co_await callOn(&connection_, std::move(request), Response::kGetBlockchainConfig);
    ConfigRead config;
    config.globalId = response.get_blockchain_config().global_id();
    config.params = cellFromBytes(response.get_blockchain_config().config(), BocLimits::accountState());
    co_return config;
}

QCoro::Task<void> ProtoChainReader::sendMessage(CellRef message, std::uint32_t)
{
    if (!message)
        throw WalletCoreError("no message to send");
    Request request;
    const auto bytes = Boc::serialize(message);
    request.mutable_send_message()->set_message(std::string(bytes.begin(), bytes.end()));
    (void)co_await callOn(&connection_, std::move(request), Response::kSendMessage);
}

} // namespace quelt::walletcore::transport
