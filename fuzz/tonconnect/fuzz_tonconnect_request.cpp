// Any bridge event: its data read as the bridge reads it (the JSON, the
// box opened with a fixed session, the request and its first parameter as
// a transaction or sign-data payload), and any session key text. Each step
// ends in a value or a clean refusal.
#include "SessionCrypto.h"
#include "TonConnectRecords.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

using namespace quelt::kestrom::tonconnect;

namespace {

void readRequest(const QString &plain)
{
    const QJsonDocument document = QJsonDocument::fromJson(plain.toUtf8());
    if (!document.isObject())
        return;
    try {
        const RpcRequest request = rpcRequestFromJson(document.object());
        (void)toJson(request);
        const QStringList params = std::visit([](const auto &r) { return r.params; }, request);
        if (params.isEmpty())
            return;
        const QJsonObject payload = QJsonDocument::fromJson(params.first().toUtf8()).object();
        if (std::holds_alternative<SendTransactionRpcRequest>(request)) {
            const TransactionPayload read = TransactionPayload::fromJson(payload);
            if (!(TransactionPayload::fromJson(read.toJson()) == read))
                std::abort();
        } else if (std::holds_alternative<SignDataRpcRequest>(request)) {
            (void)SignDataPayload::fromJson(payload);
        }
    } catch (const TonConnectFormatError &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const SessionCrypto wallet = SessionCrypto::generate();
    static const SessionCrypto dapp = SessionCrypto::generate();
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString text = QString::fromUtf8(bytes);
    switch (data[0] % 4) {
    case 0: // the plain request, boxed by the dApp and opened by the wallet
        readRequest(wallet.decrypt(dapp.encrypt(text, wallet.sessionId()).toLatin1(), dapp.sessionId()));
        break;
    case 1: // a box as the bridge hands it over
        try {
            readRequest(wallet.decrypt(bytes, dapp.sessionId()));
        } catch (const SessionCryptoError &) {
        }
        break;
    case 2: // a stored session key
        try {
            (void)SessionCrypto::fromText(text);
        } catch (const SessionCryptoError &) {
        }
        break;
    default: // a stored connection
        try {
            (void)tonAppConnectionFromJson(QJsonDocument::fromJson(bytes).object());
        } catch (const TonConnectFormatError &) {
        }
        break;
    }
    return 0;
}
