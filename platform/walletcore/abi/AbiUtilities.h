#pragma once

// The wallet core's stateless contract utilities: texts in, texts out.
// ABIs, parameter maps and records are JSON text; cells and state images
// are base64 bags of cells; addresses are raw or user-friendly text; public
// keys are hexadecimal. Every function throws WalletCoreError with a message
// the caller may show.

#include "Messages.h"

#include <ChainRecords.h>
#include <ContractRecords.h>
#include <WalletCoreError.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelt::walletcore::abi {

// A local execution that failed: the message was refused or an input did
// not parse.
class ExecuteLocalException : public WalletCoreError {
public:
    explicit ExecuteLocalException(const std::string &message) : WalletCoreError(message) {}
};

class AbiUtilities {
public:
    // --- Encoding -------------------------------------------------------
    static std::string encodeInternalInput(const std::string &abi, const std::string &params, const std::string &method);
    static std::string encodeInternalMessage(const std::string &amount, bool bounce, const std::string &destination,
                                             const std::optional<std::string> &body = std::nullopt,
                                             std::optional<bool> bounced = std::nullopt,
                                             const std::optional<std::string> &source = std::nullopt,
                                             const std::optional<std::string> &stateInit = std::nullopt);
    static std::unique_ptr<UnsignedMessage> createExternalMessage(const std::string &abi, const std::string &destination,
                                                                  const std::string &input, const std::string &method,
                                                                  const std::string &publicKey,
                                                                  const std::optional<std::string> &stateInit,
                                                                  std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                                  const MessageClock &clock = MessageClock::shared());
    static SignedMessage createExternalMessageWithoutSignature(const std::string &abi, const std::string &destination,
                                                               const std::string &input, const std::string &method,
                                                               const std::optional<std::string> &stateInit,
                                                               std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                               const MessageClock &clock = MessageClock::shared());
    static SignedMessage createRawExternalMessage(const std::optional<std::string> &body, const std::string &destination,
                                                  const std::optional<std::string> &stateInit,
                                                  std::int64_t timeoutMs = kDefaultMessageTimeoutMs,
                                                  const MessageClock &clock = MessageClock::shared());

    // --- Cells ----------------------------------------------------------
    // (bag of cells, hash)
    static std::pair<std::string, std::string> packIntoCell(const std::string &version, const std::string &params,
                                                            const std::string &tokens);
    static std::string unpackFromCell(const std::string &version, bool allowPartial, const std::string &boc,
                                      const std::string &params);

    // --- Contract data --------------------------------------------------
    // (public key or none, data map as JSON text)
    static std::pair<std::optional<std::string>, std::string> unpackInitData(const std::string &abi,
                                                                             const std::string &data);
    // The fields of a deployed account's data; none when it has no data.
    static std::optional<std::string> unpackContractFields(const std::string &account, const std::string &abi);
    // (address, state init, state init hash)
    static std::array<std::string, 3> getExpectedAddress(const std::string &abi, const std::string &initData,
                                                         const std::optional<std::string> &publicKey,
                                                         const std::string &tvc, int workchain);
    static std::string extractPublicKey(const std::string &account);
    // (salted code, its hash); see CodeSalt.h for the code layouts.
    static std::pair<std::string, std::string> setCodeSalt(const std::string &code, const std::string &salt);
    static std::optional<std::string> getCodeSalt(const std::string &code);

    // --- Decoding (JSON text of the record, or none) ----------------------
    // `method` is a name or a JSON array of names (a JSON string is accepted too).
    static std::optional<std::string> decodeInput(const std::string &abi, bool internal, const std::string &body,
                                                  const std::string &method);
    static std::optional<std::string> decodeOutput(const std::string &abi, const std::string &body,
                                                   const std::string &method);
    static std::optional<std::string> decodeEvent(const std::string &abi, const std::string &event,
                                                  const std::string &body);
    static std::optional<std::string> decodeTransaction(const std::string &abi, const std::string &transaction,
                                                        const std::optional<std::string> &method);
    static std::string decodeTransactionEvents(const std::string &abi, const std::string &transaction);

    // The address of a wallet contract of the given type (the WalletType
    // JSON {"type": tag, …}) for a public key.
    static std::string computeTonWalletAddress(const std::string &publicKey, const std::string &walletType,
                                               int workchain);

    // The recognised payload as KnownPayload JSON text, none otherwise.
    static std::optional<std::string> parseKnownPayload(const std::string &body);

    // Milliseconds added to the clock for message times.
    static void updateClockOffset(std::int64_t offsetMs, MessageClock &clock = MessageClock::shared());

    // Runs a function of the contract in `account` (a full account bag of
    // cells) locally and answers ExecutionOutput JSON {"output": map,
    // "code": exit code}, the output left out when the run failed or sent
    // no answer. An ordinary function is called by an unsigned external
    // message and answers through its outbound external message; a
    // responsible one is called by an internal message with answer id 0 and
    // answers through the internal message it sends back.
    static std::string runLocal(const std::string &account, const std::string &abi, const std::string &input,
                                const std::string &method, bool responsible,
                                std::optional<std::int64_t> signatureId = std::nullopt,
                                const MessageClock &clock = MessageClock::shared());
    // Runs a TON-style get method of the contract in `account` by name and
    // answers ExecutionOutput JSON. When the ABI has a function of that
    // name, its inputs are pushed in order from `params` and the results
    // are read by its outputs; otherwise the results are "value0", "value1"…
    static std::string runGetter(const std::string &account, const std::string &abi, const std::string &params,
                                 const std::string &getter, std::optional<std::int64_t> signatureId = std::nullopt,
                                 const MessageClock &clock = MessageClock::shared());

    // Runs one ordinary transaction of `account` (a full account bag of
    // cells) on `message` under the configuration (the bag of cells of the
    // config dictionary) at `unixTime`, with `overrideBalance` put on the
    // account first. Answers the account's new bag of cells (base64) and the
    // transaction; `disableSignatureCheck` lets every signature check pass
    // (fee estimates of messages with a placeholder signature). Throws
    // ExecuteLocalException when the account refuses the message or an
    // input does not parse.
    static std::pair<std::string, Transaction> executeLocal(const std::string &account, const std::string &config,
                                                            bool disableSignatureCheck, std::int64_t globalId,
                                                            const std::string &message,
                                                            const std::optional<BigInt> &overrideBalance,
                                                            std::uint32_t unixTime);
    // The storage fee `account` owes at `unixTime` since it last paid, its
    // debt, status and the network's freeze and delete limits.
    static StorageFeeInfo computeStorageFee(const std::string &account, const std::string &config,
                                            std::optional<bool> masterchain, std::uint32_t unixTime);
    [[noreturn]] static void notSupported(const std::string &operation);
};

} // namespace quelt::walletcore::abi
