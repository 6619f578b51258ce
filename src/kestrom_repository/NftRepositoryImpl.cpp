#include "NftRepositoryImpl.h"

#include <AbiHelpers.h>

namespace quelt::kestrom {

walletcore::Json NftTransferInput::toJson() const
{
    walletcore::Json callbackList = walletcore::Json::array();
    for (const auto &[address, payload] : callbacks)
        callbackList.push_back(walletcore::Json::array({address.toRaw().toStdString(), payload.toJson()}));
    return {{"to", to.toRaw().toStdString()},
            {"sendGasTo", sendGasTo.toRaw().toStdString()},
            {"callbacks", std::move(callbackList)}};
}

NftRepositoryImpl::NftRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports, AbiLoader &abiLoader)
    : m_core(core), m_transports(transports), m_abiLoader(abiLoader)
{
}

QCoro::Task<InternalMessage> NftRepositoryImpl::prepareNftTransfer(Address nftAddress, Address owner, Address to,
                                                                   Address sendGasTo)
{
    const SharedStrategy strategy = m_transports.currentTransport();
    const auto hold = co_await strategy->transport->lock().read();
    const QString abi = co_await m_abiLoader.load(AbiType::nft);

    NftTransferInput input{to, sendGasTo, {}};
    input.callbacks.emplace_back(owner, NftCallbackPayload{kCallbackValue, QString()});
    if (!(to == owner))
        input.callbacks.emplace_back(to, NftCallbackPayload{kCallbackValue, QString()});
    const std::string body = helpers::encodeInternalInput(m_core, abi.toStdString(), input.toJson(), kTransferMethod);

    InternalMessage message;
    message.source = owner;
    message.destination = nftAddress;
    message.amount = kTransferAmount;
    message.bounce = true;
    message.body = QString::fromStdString(body);
    co_return message;
}

} // namespace quelt::kestrom
