// The methods that use or check the user's keys for a page: signing,
// encryption, decryption (each after the user's password) and the
// signature check.

#include "PageRecords.h"
#include "ProviderMethodsImpl.h"

#include <QJsonArray>

namespace quelt::kestrom::provider {

namespace {
using page::Json;
using walletcore::keystore::SignInputAuth;

// Builds the callback that awaitApproval receives for a refusal. The completer is captured by
// value, so the callback does not depend on the caller's variable; mutable lets it call fail() on
// that copy.
template <typename T>
std::function<void()> noPassword(Completer<T> completer)
{
    return [completer]() mutable { completer.fail(ApprovalsHandleException(QStringLiteral("No password"))); };
}

// A call of a document that is no longer the tab's raises no sheet.
void refuseIfReplaced(const ProviderCall &call)
{
    if (!call.current())
        throw ApprovalsHandleException(QStringLiteral("No password"));
}

// Empty for a name the keystore does not know; both callers turn that into "Unsupported
// algorithm".
std::optional<walletcore::keystore::EncryptionAlgorithm> algorithmNamed(const QString &name)
{
    return walletcore::keystore::encryptionAlgorithmFromName(name);
}

Json signatureParts(const walletcore::keystore::SignatureParts &parts)
{
    return Json{{"high", parts.high.toStdString()}, {"low", parts.low.toStdString()}};
}

// The shared body of signData and signDataRaw. The order matters: permission, signature id, check
// that the document is still current, approval sheet, then signing. The raw flag goes to the sheet
// and picks the wallet call; only the non-raw reply has a dataHash.
QCoro::Task<QJsonValue> sign(std::shared_ptr<ProviderCall> call, bool raw)
{
    const walletcore::PublicKey publicKey(page::text(call->params, "publicKey"));
    const QString data = page::text(call->params, "data");
    // Runs before anything is awaited or shown, so a page without permission for this key raises
    // no sheet. No address is asked for; the granted one is what the sheet receives.
    const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, publicKey);
    IInpageWallet &wallet = call->services().wallet;
    // Known before the sheet, so the sheet can say which network the
    // signature is bound to.
    auto computing = signatureIdFor(wallet, call->params.value(QStringLiteral("withSignatureId")));
    const std::optional<std::int32_t> signatureId = co_await std::move(computing);
    // Must come after the wait above: the tab may have moved to another document while the
    // signature id was being computed.
    refuseIfReplaced(*call);
    auto completer = call->services().approvals.signData(granted.address, data, call->requireOrigin(), publicKey, raw,
                                                         signatureId);
    auto refusing = noPassword(completer);
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    // A refusal comes out of this wait as an exception, so the signing below runs only once there
    // is an auth.
    SignInputAuth auth = co_await std::move(waiting);
    if (raw) {
        // Data, key and signature id are the same values the sheet was given; none is read again
        // after the approval.
        auto signing = wallet.signDataRaw(data, publicKey, std::move(auth), signatureId);
        const walletcore::keystore::SignedDataRaw signedData = co_await std::move(signing);
        co_return page::toPage(Json{{"signature", signedData.signature.toStdString()},
                                    {"signatureHex", signedData.signatureHex.toStdString()},
                                    {"signatureParts", signatureParts(signedData.signatureParts)}});
    }
    // Same inputs as the raw branch, but the wallet's result also holds the hash that was signed,
    // which the page needs for verifySignature.
    auto signing = wallet.signData(data, publicKey, std::move(auth), signatureId);
    const walletcore::keystore::SignedData signedData = co_await std::move(signing);
    co_return page::toPage(Json{{"dataHash", signedData.dataHash.toStdString()},
                                {"signature", signedData.signature.toStdString()},
                                {"signatureHex", signedData.signatureHex.toStdString()},
                                {"signatureParts", signatureParts(signedData.signatureParts)}});
}
} // namespace

QCoro::Task<QJsonValue> signData(std::shared_ptr<ProviderCall> call) { return sign(std::move(call), false); }

QCoro::Task<QJsonValue> signDataRaw(std::shared_ptr<ProviderCall> call) { return sign(std::move(call), true); }

QCoro::Task<QJsonValue> encryptData(std::shared_ptr<ProviderCall> call)
{
    const walletcore::PublicKey publicKey(page::text(call->params, "publicKey"));
    const QString data = page::text(call->params, "data");
    const QString algorithmName = page::text(call->params, "algorithm");
    const QJsonValue recipientsValue = call->params.value(QStringLiteral("recipientPublicKeys"));
    if (!recipientsValue.isArray())
        throw ProviderError(QStringLiteral("Invalid params: \"recipientPublicKeys\" must be an array"));
    QStringList recipients;
    // Only the type of each entry is tested here, and one entry that is not text fails the whole
    // call. An empty array passes.
    for (const QJsonValue &key : recipientsValue.toArray()) {
        if (!key.isString())
            throw ProviderError(QStringLiteral("Invalid params: \"recipientPublicKeys\" must hold public keys"));
        recipients << key.toString();
    }
    // The permission is asked for the sender's key, the one used to encrypt; the recipients' keys
    // are not part of the check.
    const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, publicKey);
    refuseIfReplaced(*call);
    auto completer = call->services().approvals.encryptData(granted.address, data, call->requireOrigin(), publicKey);
    auto refusing = noPassword(completer);
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    SignInputAuth auth = co_await std::move(waiting);
    // The name is resolved only after the approval, so an unknown algorithm fails once the sheet
    // has been answered, as in decryptData.
    const auto algorithm = algorithmNamed(algorithmName);
    if (!algorithm)
        throw ApprovalsHandleException(QStringLiteral("Unsupported algorithm"));
    IInpageWallet &wallet = call->services().wallet;
    auto encrypting = wallet.encrypt(*algorithm, data, publicKey, recipients, std::move(auth));
    const std::vector<walletcore::keystore::EncryptedData> records = co_await std::move(encrypting);
    // Holds one entry for each record the wallet returned, in the same order.
    Json list = Json::array();
    for (const auto &record : records)
        list.push_back(page::encryptedData(record));
    co_return page::toPage(Json{{"encryptedData", std::move(list)}});
}

// Decrypts one record after approval. All five of its fields are read first, so an incomplete
// record fails before any permission check or sheet.
QCoro::Task<QJsonValue> decryptData(std::shared_ptr<ProviderCall> call)
{
    const page::PageEncryptedData record = page::encryptedData(call->params, "encryptedData");
    const walletcore::PublicKey recipient(record.recipientPublicKey);
    const walletcore::PublicKey source(record.sourcePublicKey);
    // The recipient's key is the one that decrypts, so the permission is checked for it. The
    // source key is only passed to the sheet and, as text, into the record.
    const AccountInteraction granted = checkAccountInteractionPermission(*call, std::nullopt, recipient);
    refuseIfReplaced(*call);
    auto completer = call->services().approvals.decryptData(granted.address, call->requireOrigin(), recipient, source);
    auto refusing = noPassword(completer);
    auto waiting = awaitApproval(call, completer, std::move(refusing));
    SignInputAuth auth = co_await std::move(waiting);
    const auto algorithm = algorithmNamed(record.algorithm);
    if (!algorithm)
        throw ApprovalsHandleException(QStringLiteral("Unsupported algorithm"));
    // Rebuilds the core's record from the page's texts; only the algorithm has changed form, from
    // a name to the keystore's value.
    walletcore::keystore::EncryptedData data{*algorithm, record.sourcePublicKey, record.recipientPublicKey, record.data,
                                             record.nonce};
    IInpageWallet &wallet = call->services().wallet;
    auto decrypting = wallet.decrypt(std::move(data), recipient, std::move(auth));
    const QString plain = co_await std::move(decrypting);
    co_return QJsonObject{{QStringLiteral("data"), plain}};
}

// Works from a public key, a hash and a signature alone, so there is no permission check, no sheet
// and no password.
QCoro::Task<QJsonValue> verifySignature(std::shared_ptr<ProviderCall> call)
{
    const walletcore::PublicKey publicKey(page::text(call->params, "publicKey"));
    const std::string dataHash = page::text(call->params, "dataHash").toStdString();
    const std::string signature = page::text(call->params, "signature").toStdString();
    IInpageWallet &wallet = call->services().wallet;
    // Resolved from "withSignatureId" in the same way as in sign(). A signature made with an id
    // has to be checked with that same id, so the page should pass the same value to both methods.
    auto computing = signatureIdFor(wallet, call->params.value(QStringLiteral("withSignatureId")));
    const std::optional<std::int32_t> signatureId = co_await std::move(computing);
    // Answered directly by the core with no further wait; a signature that does not match gives
    // isValid false as a normal reply.
    const bool valid = wallet.core().verifySignature(publicKey, dataHash, signature, signatureId);
    co_return QJsonObject{{QStringLiteral("isValid"), valid}};
}

} // namespace quelt::kestrom::provider
