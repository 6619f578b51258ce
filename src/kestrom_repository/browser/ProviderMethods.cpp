/*
 * Ties the name of each method a page can call to its declared parameters, a permission check and
 * the coroutine that answers it. The rows live in one constant table that is built on first use
 * and then kept, and a hash over it turns a name into a pointer to its row. A caller looks up the
 * name, gets a row or null, and finds there what it needs to check the arguments and start the
 * handler. The handlers share one signature, taking a shared ProviderCall and giving a JSON value,
 * which lets a single table hold them. The hash points into the table, so the rows must stay where
 * they are once built.
 */
#include "InpageProvider.h"
#include "ProviderMethodsImpl.h"

#include <QHash>

namespace quelt::kestrom {

namespace {
using P = ProviderParam;
using T = ParamType;
using C = ProviderCheck;
// Shorthand for a parameter whose type is not checked from the table, so its handler has to cope
// with whatever JSON kind arrives. The last member is true here, as it is for switchNetwork, which
// addNetwork reads with a default of false.
constexpr P u(const char *name) { return P{name, T::unchecked, true}; }
} // namespace

// Gives a reference to the one table, not a copy. Addresses of its rows stay valid for the rest of
// the program, and findProviderMethod relies on that.
const std::vector<ProviderMethod> &providerMethods()
{
    // The fourth column is null or the path of the argument that names the account or key. Rows
    // with an accountByAddress, accountByPublicKey or executeLocal check carry one, and its first
    // part must match a parameter of the same row: encryptedData.recipientPublicKey reaches inside
    // encryptedData. Rows that share provider::utility differ by name and parameters alone, so
    // that handler needs the method name kept in ProviderCall. The check column does not replace
    // checks in the handlers: changeAccount and addAsset also call
    // checkAccountInteractionPermission themselves.
    static const std::vector<ProviderMethod> table{
        {"requestPermissions", {{"permissions", T::array, false}}, C::none, nullptr, &provider::requestPermissions},
        {"changeAccount", {}, C::accountNeither, nullptr, &provider::changeAccount},
        {"disconnect", {}, C::none, nullptr, &provider::disconnect},
        {"subscribe", {u("address"), u("subscriptions")}, C::basic, nullptr, &provider::subscribe},
        {"unsubscribe", {u("address")}, C::none, nullptr, &provider::unsubscribe},
        {"unsubscribeAll", {}, C::none, nullptr, &provider::unsubscribeAll},
        {"getProviderState", {}, C::none, nullptr, &provider::getProviderState},
        {"getFullContractState", {u("address")}, C::basic, nullptr, &provider::getFullContractState},
        {"computeStorageFee", {u("state"), u("masterchain"), u("timestamp")}, C::basic, nullptr, &provider::computeStorageFee},
        {"getAccountsByCodeHash", {u("codeHash"), u("continuation"), u("limit")}, C::basic, nullptr, &provider::getAccountsByCodeHash},
        {"getTransactions", {u("address"), u("continuation"), u("limit")}, C::basic, nullptr, &provider::getTransactions},
        {"getTransaction", {u("hash")}, C::basic, nullptr, &provider::getTransaction},
        {"findTransaction", {u("inMessageHash")}, C::basic, nullptr, &provider::findTransaction},
        {"runLocal",
         {u("address"), u("cachedState"), u("responsible"), u("functionCall"), u("withSignatureId"), u("libraries")},
         C::basic, nullptr, &provider::runLocal},
        {"executeLocal",
         {u("address"), u("cachedState"), u("stateInit"), u("payload"), {"messageHeader", T::object, false},
          u("executorParams")},
         C::executeLocal, "messageHeader.publicKey", &provider::executeLocal},
        {"getExpectedAddress", {u("tvc"), u("abi"), u("workchain"), u("publicKey"), u("initParams")}, C::basic, nullptr, &provider::utility},
        {"getContractFields", {u("address"), u("abi"), u("cachedState"), u("allowPartial")}, C::basic, nullptr, &provider::utility},
        {"unpackInitData", {u("abi"), u("data")}, C::basic, nullptr, &provider::utility},
        {"getBocHash", {u("boc")}, C::basic, nullptr, &provider::utility},
        {"packIntoCell", {u("abiVersion"), u("structure"), u("data")}, C::basic, nullptr, &provider::utility},
        {"unpackFromCell", {u("abiVersion"), u("structure"), u("boc"), u("allowPartial")}, C::basic, nullptr, &provider::utility},
        {"extractPublicKey", {u("boc")}, C::basic, nullptr, &provider::utility},
        {"codeToTvc", {u("code")}, C::basic, nullptr, &provider::utility},
        {"mergeTvc", {u("code"), u("data")}, C::basic, nullptr, &provider::utility},
        {"splitTvc", {u("tvc")}, C::basic, nullptr, &provider::utility},
        {"setCodeSalt", {u("code"), u("salt")}, C::basic, nullptr, &provider::utility},
        {"getCodeSalt", {u("code")}, C::basic, nullptr, &provider::utility},
        {"encodeInternalInput", {u("abi"), u("method"), u("params")}, C::basic, nullptr, &provider::utility},
        {"decodeInput", {u("body"), u("abi"), u("method"), u("internal")}, C::basic, nullptr, &provider::utility},
        {"decodeOutput", {u("body"), u("abi"), u("method")}, C::basic, nullptr, &provider::utility},
        {"decodeEvent", {u("body"), u("abi"), u("event")}, C::basic, nullptr, &provider::utility},
        {"decodeTransaction", {u("transaction"), u("abi"), u("method")}, C::basic, nullptr, &provider::utility},
        {"decodeTransactionEvents", {u("transaction"), u("abi")}, C::basic, nullptr, &provider::utility},
        {"verifySignature", {u("publicKey"), u("dataHash"), u("signature"), u("withSignatureId")}, C::basic, nullptr, &provider::verifySignature},
        {"sendUnsignedExternalMessage",
         {u("recipient"), u("stateInit"), u("payload"), u("local"), u("executorParams")},
         C::basic, nullptr, &provider::sendUnsignedExternalMessage},
        {"addAsset",
         {{"account", T::string, false}, {"type", T::string, false}, {"params", T::object, true}},
         C::accountByAddress, "account", &provider::addAsset},
        {"signData", {u("publicKey"), u("data"), u("withSignatureId")}, C::accountByPublicKey, "publicKey", &provider::signData},
        {"signDataRaw", {u("publicKey"), u("data"), u("withSignatureId")}, C::accountByPublicKey, "publicKey", &provider::signDataRaw},
        {"encryptData", {u("publicKey"), u("recipientPublicKeys"), u("algorithm"), u("data")}, C::accountByPublicKey,
         "publicKey", &provider::encryptData},
        {"decryptData", {u("encryptedData")}, C::accountByPublicKey, "encryptedData.recipientPublicKey", &provider::decryptData},
        {"estimateFees", {u("sender"), u("recipient"), u("amount"), u("payload"), u("stateInit")}, C::accountByAddress,
         "sender", &provider::estimateFees},
        {"sendMessage",
         {u("sender"), u("recipient"), u("amount"), u("bounce"), u("payload"), u("stateInit"),
          u("ignoredComputePhaseCodes"), u("ignoredActionPhaseCodes")},
         C::accountByAddress, "sender", &provider::sendMessage},
        {"sendMessageDelayed",
         {u("sender"), u("recipient"), u("amount"), u("bounce"), u("payload"), u("stateInit"),
          u("ignoredComputePhaseCodes"), u("ignoredActionPhaseCodes")},
         C::accountByAddress, "sender", &provider::sendMessageDelayed},
        {"sendExternalMessage",
         {u("publicKey"), u("recipient"), u("stateInit"), u("payload"), u("local"), u("executorParams")},
         C::accountByPublicKey, "publicKey", &provider::sendExternalMessage},
        {"sendExternalMessageDelayed", {u("publicKey"), u("recipient"), u("stateInit"), u("payload")},
         C::accountByPublicKey, "publicKey", &provider::sendExternalMessageDelayed},
        {"addNetwork", {{"network", T::object, false}, {"switchNetwork", T::boolean, true}}, C::basic, nullptr,
         &provider::addNetwork},
        {"changeNetwork", {{"networkId", T::integer, false}}, C::basic, nullptr, &provider::changeNetwork},
        {"runGetter", {u("address"), u("cachedState"), u("getterCall"), u("withSignatureId"), u("libraries")},
         C::basic, nullptr, &provider::runGetter},
    };
    return table;
}

// The match is exact and case-sensitive: "getTransaction" and "getTransactions" are separate rows,
// and "gettransaction" finds nothing. The row returned belongs to the table, so the caller must
// not delete it.
const ProviderMethod *findProviderMethod(const QString &name)
{
    // Built once, by the first lookup, which also builds the table if nothing has asked for it
    // yet. Initialization of a local static is thread-safe, and later lookups only read.
    static const QHash<QString, const ProviderMethod *> index = [] {
        // Names must be unique in the table: insert replaces an earlier entry, so of two rows with
        // the same name the later one would win silently.
        QHash<QString, const ProviderMethod *> byName;
        for (const auto &method : providerMethods())
            byName.insert(QString::fromLatin1(method.name), &method);
        return byName;
    }();
    // An unknown name gives null, so the caller has to test the result before using the row.
    return index.value(name, nullptr);
}

} // namespace quelt::kestrom
