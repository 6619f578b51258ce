#include "InpageProvider.h"
#include "ProviderMethodsImpl.h"

#include <QHash>

namespace quelt::kestrom {

namespace {
using P = ProviderParam;
using T = ParamType;
using C = ProviderCheck;
constexpr P u(const char *name) { return P{name, T::unchecked, true}; }
} // namespace

const std::vector<ProviderMethod> &providerMethods()
{
    static const std::vector<ProviderMethod> table{
        {"requestPermissions", {{"permissions", T::array, false}}, C::none, nullptr, &provider::requestPermissions},
        {"changeAccount", {}, C::accountNeither, nullptr, &provider::changeAccount},
        {"disconnect", {}, C::none, nullptr, &provider::disconnect},
        {"subscribe", {u("address"), u("subscriptions")}, C::basic},
        {"unsubscribe", {u("address")}, C::none},
        {"unsubscribeAll", {}, C::none},
        {"getProviderState", {}, C::none, nullptr, &provider::getProviderState},
        {"getFullContractState", {u("address")}, C::basic},
        {"computeStorageFee", {u("state"), u("masterchain"), u("timestamp")}, C::basic},
        {"getAccountsByCodeHash", {u("codeHash"), u("continuation"), u("limit")}, C::basic},
        {"getTransactions", {u("address"), u("continuation"), u("limit")}, C::basic},
        {"getTransaction", {u("hash")}, C::basic},
        {"findTransaction", {u("inMessageHash")}, C::basic},
        {"runLocal",
         {u("address"), u("cachedState"), u("responsible"), u("functionCall"), u("withSignatureId"), u("libraries")},
         C::basic},
        {"executeLocal",
         {u("address"), u("cachedState"), u("stateInit"), u("payload"), {"messageHeader", T::object, false},
          u("executorParams")},
         C::executeLocal, "messageHeader.publicKey"},
        {"getExpectedAddress", {u("tvc"), u("abi"), u("workchain"), u("publicKey"), u("initParams")}, C::basic},
        {"getContractFields", {u("address"), u("abi"), u("cachedState"), u("allowPartial")}, C::basic},
        {"unpackInitData", {u("abi"), u("data")}, C::basic},
        {"getBocHash", {u("boc")}, C::basic},
        {"packIntoCell", {u("abiVersion"), u("structure"), u("data")}, C::basic},
        {"unpackFromCell", {u("abiVersion"), u("structure"), u("boc"), u("allowPartial")}, C::basic},
        {"extractPublicKey", {u("boc")}, C::basic},
        {"codeToTvc", {u("code")}, C::basic},
        {"mergeTvc", {u("code"), u("data")}, C::basic},
        {"splitTvc", {u("tvc")}, C::basic},
        {"setCodeSalt", {u("code"), u("salt")}, C::basic},
        {"getCodeSalt", {u("code")}, C::basic},
        {"encodeInternalInput", {u("abi"), u("method"), u("params")}, C::basic},
        {"decodeInput", {u("body"), u("abi"), u("method"), u("internal")}, C::basic},
        {"decodeOutput", {u("body"), u("abi"), u("method")}, C::basic},
        {"decodeEvent", {u("body"), u("abi"), u("event")}, C::basic},
        {"decodeTransaction", {u("transaction"), u("abi"), u("method")}, C::basic},
        {"decodeTransactionEvents", {u("transaction"), u("abi")}, C::basic},
        {"verifySignature", {u("publicKey"), u("dataHash"), u("signature"), u("withSignatureId")}, C::basic},
        {"sendUnsignedExternalMessage",
         {u("recipient"), u("stateInit"), u("payload"), u("local"), u("executorParams")},
         C::basic},
        {"addAsset",
         {{"account", T::string, false}, {"type", T::string, false}, {"params", T::object, true}},
         C::accountByAddress, "account", &provider::addAsset},
        {"signData", {u("publicKey"), u("data"), u("withSignatureId")}, C::accountByPublicKey, "publicKey"},
        {"signDataRaw", {u("publicKey"), u("data"), u("withSignatureId")}, C::accountByPublicKey, "publicKey"},
        {"encryptData", {u("publicKey"), u("recipientPublicKeys"), u("algorithm"), u("data")}, C::accountByPublicKey,
         "publicKey"},
        {"decryptData", {u("encryptedData")}, C::accountByPublicKey, "encryptedData.recipientPublicKey"},
        {"estimateFees", {u("sender"), u("recipient"), u("amount"), u("payload"), u("stateInit")}, C::accountByAddress,
         "sender"},
        {"sendMessage",
         {u("sender"), u("recipient"), u("amount"), u("bounce"), u("payload"), u("stateInit"),
          u("ignoredComputePhaseCodes"), u("ignoredActionPhaseCodes")},
         C::accountByAddress, "sender"},
        {"sendMessageDelayed",
         {u("sender"), u("recipient"), u("amount"), u("bounce"), u("payload"), u("stateInit"),
          u("ignoredComputePhaseCodes"), u("ignoredActionPhaseCodes")},
         C::accountByAddress, "sender"},
        {"sendExternalMessage",
         {u("publicKey"), u("recipient"), u("stateInit"), u("payload"), u("local"), u("executorParams")},
         C::accountByPublicKey, "publicKey"},
        {"sendExternalMessageDelayed", {u("publicKey"), u("recipient"), u("stateInit"), u("payload")},
         C::accountByPublicKey, "publicKey"},
        {"addNetwork", {{"network", T::object, false}, {"switchNetwork", T::boolean, true}}, C::basic, nullptr,
         &provider::addNetwork},
        {"changeNetwork", {{"networkId", T::integer, false}}, C::basic, nullptr, &provider::changeNetwork},
        {"runGetter", {u("address"), u("cachedState"), u("getterCall"), u("withSignatureId"), u("libraries")},
         C::basic},
    };
    return table;
}

const ProviderMethod *findProviderMethod(const QString &name)
{
    static const QHash<QString, const ProviderMethod *> index = [] {
        QHash<QString, const ProviderMethod *> byName;
        for (const auto &method : providerMethods())
            byName.insert(QString::fromLatin1(method.name), &method);
        return byName;
    }();
    return index.value(name, nullptr);
}

} // namespace quelt::kestrom
