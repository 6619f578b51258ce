#pragma once

// The typed layer over the core's ABI, cell and local-execution calls:
// typed arguments become the texts the core takes (maps and lists as JSON
// text, addresses raw, keys as hex, big integers as decimal text), the core
// is called once, and its answer is read into records. Failures are the
// core's (WalletCoreError; abi::ExecuteLocalException when an account
// refuses a message); a null answer is "none", not a failure. No state.

#include "AbiHelperRecords.h"
#include "IKestromCore.h"
#include "UnsignedMessage.h"

#include <PayloadRecords.h>

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <variant>

namespace quelt::kestrom::helpers {

// Native coins attached to a token-transfer message.
inline const BigInt kDefaultAttachAmount{3'000'000'000};
// How long external messages stay valid.
inline constexpr std::int64_t kExternalMessageTimeoutSeconds = 60;

// A method or event name, or several of them.
using Names = std::variant<QString, QStringList>;

QCoro::Task<ExecutionOutput> runLocal(IKestromCore &core, std::string account, std::string abi, Json input,
                                      std::string method, bool responsible,
                                      std::optional<std::int64_t> signatureId = std::nullopt);
QCoro::Task<ExecutionOutput> runGetter(IKestromCore &core, std::string account, std::string abi, Json params,
                                       std::string getter, std::optional<std::int64_t> signatureId = std::nullopt);
// (the account's new bag of cells, the transaction). The core runs at the
// whole second of `time`.
QCoro::Task<std::pair<std::string, walletcore::Transaction>>
executeLocal(IKestromCore &core, std::string account, std::string config, bool disableSignatureCheck,
             std::int64_t globalId, std::string message, std::optional<BigInt> overrideBalance, QDateTime time);
// An absent masterchain flag counts as false.
QCoro::Task<walletcore::StorageFeeInfo> computeStorageFee(IKestromCore &core, std::string account, std::string config,
                                                          std::optional<bool> masterchain, std::uint32_t unixTime);

std::string encodeInternalInput(IKestromCore &core, const std::string &abi, const Json &params,
                                const std::string &method);
std::string encodeInternalMessage(IKestromCore &core, const BigInt &amount, bool bounce, const Address &destination,
                                  const std::optional<std::string> &body = std::nullopt,
                                  std::optional<bool> bounced = std::nullopt,
                                  const std::optional<Address> &source = std::nullopt,
                                  const std::optional<std::string> &stateInit = std::nullopt);
UnsignedMessage createExternalMessage(IKestromCore &core, const std::string &abi, const Address &destination,
                                      const Json &input, const std::string &method, const PublicKey &publicKey,
                                      const std::optional<std::string> &stateInit);
SignedMessage createExternalMessageWithoutSignature(IKestromCore &core, const std::string &abi,
                                                    const Address &destination, const Json &input,
                                                    const std::string &method,
                                                    const std::optional<std::string> &stateInit = std::nullopt);
SignedMessage createRawExternalMessage(IKestromCore &core, const std::optional<std::string> &body,
                                       const Address &destination, const std::optional<std::string> &stateInit);

struct ExpectedAddress {
    Address address;
    std::string stateInit;
    std::string stateInitHash;
};
ExpectedAddress getExpectedAddress(IKestromCore &core, const std::string &abi, const Json &initData,
                                   const std::optional<PublicKey> &publicKey, const std::string &tvc, int workchain);
Address computeTonWalletAddress(IKestromCore &core, const PublicKey &publicKey, const WalletType &walletType,
                                int workchain);
std::optional<walletcore::KnownPayload> parseKnownPayload(IKestromCore &core, const std::string &body);

std::pair<std::string, std::string> packIntoCell(IKestromCore &core, const std::string &abiVersion,
                                                 const std::vector<AbiParam> &params, const Json &tokens);
Json unpackFromCell(IKestromCore &core, const std::string &abiVersion, bool allowPartial, const std::string &boc,
                    const std::vector<AbiParam> &params);
PublicKey extractPublicKey(IKestromCore &core, const std::string &account);
std::pair<std::optional<PublicKey>, Json> unpackInitData(IKestromCore &core, const std::string &abi,
                                                         const std::string &data);
std::optional<Json> unpackContractFields(IKestromCore &core, const std::string &account, const std::string &abi);
std::optional<walletcore::FullContractState> parseFullAccountBoc(IKestromCore &core, const std::string &account);
Address repackAddress(IKestromCore &core, const Address &address);
bool validateAddress(IKestromCore &core, const Address &address);

std::optional<DecodedInput> decodeInput(IKestromCore &core, const std::string &abi, bool internal,
                                        const std::string &body, const Names &method);
std::optional<DecodedOutput> decodeOutput(IKestromCore &core, const std::string &abi, const std::string &body,
                                          const Names &method);
std::optional<DecodedEvent> decodeEvent(IKestromCore &core, const std::string &abi, const Names &event,
                                        const std::string &body);
std::optional<DecodedTransaction> decodeTransaction(IKestromCore &core, const std::string &abi,
                                                    const walletcore::Transaction &transaction,
                                                    const std::optional<Names> &method = std::nullopt);
std::vector<DecodedEvent> decodeTransactionEvents(IKestromCore &core, const std::string &abi,
                                                  const walletcore::Transaction &transaction);

// The clock offset in whole milliseconds, truncated toward zero.
void updateClockOffset(IKestromCore &core, std::chrono::microseconds offset);

} // namespace quelt::kestrom::helpers
