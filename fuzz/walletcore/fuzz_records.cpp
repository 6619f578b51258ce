// JSON from outside (the core's answers, records that web pages send) read
// by every union reader, the transaction reader and the ABI helpers' records: any input either
// reads or fails with JsonReadError or WalletCoreError; whatever reads
// writes JSON that reads back equal, and compares and hashes without
// throwing. Big-integer texts of any length, fractions and deep nesting
// included. The tree reader and the text reader agree on every document
// both parsers take.
#include "ChainRecords.h"
#include "ContractRecords.h"
#include "JsonText.h"
#include "TokenWalletTransaction.h"
#include "WalletCoreError.h"
#include "WalletType.h"

#include <AbiHelperRecords.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quelt::walletcore;

namespace {

template <typename R>
std::optional<R> readTree(const Json &json)
{
    try {
        return R::fromJson(json);
    } catch (const JsonReadError &) {
    } catch (const WalletCoreError &) {
    }
    return std::nullopt;
}

template <typename R>
std::optional<R> readText(std::string_view text)
{
    try {
        return readJsonText<R>(text);
    } catch (const JsonReadError &) {
    } catch (const WalletCoreError &) {
    }
    return std::nullopt;
}

template <typename R>
void readRecord(const Json *tree, std::string_view text, bool textParses)
{
    const std::optional<R> fromTree = tree ? readTree<R>(*tree) : std::nullopt;
    const std::optional<R> fromText = textParses ? readText<R>(text) : std::nullopt;
    if (tree && textParses && (fromTree.has_value() != fromText.has_value() || (fromTree && !(*fromTree == *fromText))))
        std::abort();
    if (!fromTree)
        return;
    const R &value = *fromTree;
    (void)json::hashOf(value);
    if constexpr (requires { value.toString(); })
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
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<Json> tree;
    try {
        tree = parseJsonText(text);
    } catch (const JsonReadError &) {
    }
    bool textParses = true;
    try {
        (void)threadJsonTextParser().parse(text);
    } catch (const JsonReadError &) {
        textParses = false;
    }
    const Json *root = tree ? &*tree : nullptr;
    readRecord<Transaction>(root, text, textParses);
    readRecord<TransactionAdditionalInfo>(root, text, textParses);
    readRecord<KnownPayload>(root, text, textParses);
    readRecord<WalletInteractionMethod>(root, text, textParses);
    readRecord<MultisigTransaction>(root, text, textParses);
    readRecord<TokenWalletTransaction>(root, text, textParses);
    readRecord<TransferRecipient>(root, text, textParses);
    readRecord<RawContractState>(root, text, textParses);
    readRecord<WalletType>(root, text, textParses);
    readRecord<AssetsList>(root, text, textParses);
    readRecord<TransactionsList>(root, text, textParses);
    readRecord<TransactionWithData<TokenWalletTransaction>>(root, text, textParses);
    // What pages give the ABI helpers, and what the core answers them.
    readRecord<quelt::kestrom::AbiParam>(root, text, textParses);
    readRecord<quelt::kestrom::FunctionCall>(root, text, textParses);
    readRecord<quelt::kestrom::ExecutionOutput>(root, text, textParses);
    readRecord<quelt::kestrom::DecodedTransaction>(root, text, textParses);
    return 0;
}
