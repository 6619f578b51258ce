// JSON from outside (the core's answers, records that web pages send) read
// by every union reader and by the transaction reader: any input either
// reads or fails with JsonReadError or WalletCoreError; whatever reads
// writes JSON that reads back equal, and compares and hashes without
// throwing. Big-integer texts of any length, fractions and deep nesting
// included.
#include "ChainRecords.h"
#include "ContractRecords.h"
#include "TokenWalletTransaction.h"
#include "WalletCoreError.h"
#include "WalletType.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quelt::walletcore;

namespace {

template <typename R>
void readRecord(const Json &json)
{
    R value;
    try {
        value = R::fromJson(json);
    } catch (const JsonReadError &) {
        return;
    } catch (const WalletCoreError &) {
        return;
    }
    (void)json::hashOf(value);
    (void)value.toString();
    if (!(value == value))
        std::abort();
    Json written;
    try {
        written = value.toJson();
    } catch (const WalletCoreError &) {
        return; // holds text that is no address: it cannot be written raw
    }
    const R back = R::fromJson(written);
    if (!(back == value) || json::hashOf(back) != json::hashOf(value))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Json json;
    try {
        json = parseJsonText(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const JsonReadError &) {
        return 0;
    }
    readRecord<Transaction>(json);
    readRecord<TransactionAdditionalInfo>(json);
    readRecord<KnownPayload>(json);
    readRecord<WalletInteractionMethod>(json);
    readRecord<MultisigTransaction>(json);
    readRecord<TokenWalletTransaction>(json);
    readRecord<TransferRecipient>(json);
    readRecord<RawContractState>(json);
    readRecord<WalletType>(json);
    readRecord<AssetsList>(json);
    readRecord<TransactionsList>(json);
    // The reader of found transactions in a batch, as the wallets get them.
    if (json.is_array()) {
        for (const auto &item : json) {
            try {
                (void)TransactionWithData<TokenWalletTransaction>::fromJson(
                    item, [](const Json &j) { return TokenWalletTransaction::fromJson(j); });
            } catch (const JsonReadError &) {
            } catch (const WalletCoreError &) {
            }
        }
    }
    return 0;
}
