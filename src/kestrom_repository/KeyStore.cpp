#include "KeyStore.h"

#include <Redaction.h>
#include <SecureBytes.h>
#include <keystore/JsonReadError.h>

#include <QJsonArray>
#include <QLoggingCategory>
#include <QJsonDocument>
#include <QThread>

#include <stdexcept>
#include <type_traits>

Q_LOGGING_CATEGORY(lcKeyStore, "quelt.wallet.keystore")

namespace quelt::kestrom {

using namespace walletcore::keystore;
using walletcore::PublicKey;

namespace {

QString shortKey(const QString &publicKey)
{
    return PublicKey(publicKey).toEllipseString();
}

QString describeMnemonic(const MnemonicType &type)
{
    return std::holds_alternative<MnemonicTypeLegacy>(type) ? QStringLiteral("legacy") : QStringLiteral("bip39");
}

QString describe(const EncryptedKeyCreateInput &input)
{
    return QStringLiteral("EncryptedKeyCreateInput(name: %1, phrase: %2, mnemonicType: %3, password: %2)")
        .arg(input.name.value_or(QStringLiteral("null")), Redaction::mask, describeMnemonic(input.mnemonicType));
}
QString describe(const DerivedKeyCreateInputImport &input)
{
    return QStringLiteral("DerivedKeyCreateInput.import(keyName: %1, phrase: %2, password: %2)")
        .arg(input.keyName.value_or(QStringLiteral("null")), Redaction::mask);
}
QString describe(const DerivedKeyUpdateParamsChangePassword &input)
{
    return QStringLiteral("DerivedKeyUpdateParams.changePassword(masterKey: %1, oldPassword: %2, newPassword: %2)")
        .arg(shortKey(input.masterKey), Redaction::mask);
}
QString describe(const EncryptedKeyPassword &input)
{
    return QStringLiteral("EncryptedKeyPassword(publicKey: %1, password: %2)").arg(shortKey(input.publicKey),
                                                                                   Redaction::mask);
}
QString describe(const DerivedKeyExportSeedParams &input)
{
    return QStringLiteral("DerivedKeyExportSeedParams(masterKey: %1, password: %2)").arg(shortKey(input.masterKey),
                                                                                         Redaction::mask);
}
QString describe(const DerivedKeyPasswordByAccountId &input)
{
    return QStringLiteral("DerivedKeyPassword.byAccountId(masterKey: %1, accountId: %2, password: %3)")
        .arg(shortKey(input.masterKey))
        .arg(input.accountId)
        .arg(Redaction::mask);
}

template <typename Input>
QString describeAny(const Input &input)
{
    return std::visit([](const auto &member) { return describe(member); }, input);
}

// Logs a failed operation with its input in printed form, then lets the
// failure go on to the caller.
template <typename Input>
void logFailure(const char *operation, const Input &input, const std::exception &error)
{
    qCInfo(lcKeyStore).noquote() << operation << "failed for" << describeForLog(input) << ":"
                                 << Redaction::scrub(QString::fromUtf8(error.what()));
}

// The input's JSON text; the caller wipes it once the keystore has read it.
QString inputText(const QJsonObject &json)
{
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Clears a text that carried a password or a phrase, also when the call
// that used it failed.
class WipedOnExit {
public:
    explicit WipedOnExit(QString &text) : m_text(text) {}
    ~WipedOnExit() { crypto::wipe(m_text); }
    WipedOnExit(const WipedOnExit &) = delete;
    WipedOnExit &operator=(const WipedOnExit &) = delete;

private:
    QString &m_text;
};

// Runs one keystore call on the input's JSON text, which is wiped
// afterwards (also when the call fails). A failure is logged with the input
// in printed form and passed on.
template <typename T, typename Input, typename Call>
QCoro::Task<T> callLogged(const char *operation, const Input &input, Call call)
{
    QString text = inputText(toJson(input));
    const WipedOnExit wiped(text);
    try {
        if constexpr (std::is_void_v<T>)
            co_await call(text);
        else
            co_return co_await call(text);
    } catch (const std::exception &error) {
        logFailure(operation, input, error);
        throw;
    }
}

QJsonObject answerObject(const QString &answer)
{
    return json::object(json::parse(answer), QStringLiteral("answer"));
}

} // namespace

QString describeForLog(const CreateKeyInput &input) { return describeAny(input); }
QString describeForLog(const UpdateKeyInput &input) { return describeAny(input); }
QString describeForLog(const ExportKeyInput &input) { return describeAny(input); }
QString describeForLog(const SignInput &input) { return describeAny(input); }

KeyStore::KeyStore(std::unique_ptr<NativeKeyStore> native) : m_native(std::move(native)) {}

KeyStore::~KeyStore() = default;

QCoro::Task<std::unique_ptr<KeyStore>> KeyStore::create(IKeyStoreStorage &storage, NativeKeyStore::Options options)
{
    auto native = co_await NativeKeyStore::create(storage, std::move(options));
    std::unique_ptr<KeyStore> store(new KeyStore(std::move(native)));
    store->reload();
    co_return store;
}

NativeKeyStore &KeyStore::checkedNative()
{
    if (!m_native)
        throw std::logic_error("The keystore has been disposed");
    // The keystore's state is not guarded against other threads.
    if (QThread::currentThread() != thread())
        throw std::logic_error("The keystore was called from a thread that does not own it");
    return *m_native;
}

KeyStore::Entries KeyStore::getEntries() const
{
    if (!m_native)
        throw std::logic_error("The keystore has been disposed");
    if (QThread::currentThread() != thread())
        throw std::logic_error("The keystore was called from a thread that does not own it");
    // Read through the keystore's own JSON answer, as every other caller
    // of the keystore sees it.
    const QJsonValue parsed = json::parse(m_native->getEntries());
    if (!parsed.isArray())
        throw JsonReadError(QStringLiteral("entries"), QStringLiteral("An array of entries was expected"));
    Entries entries;
    for (const QJsonValue &value : parsed.toArray())
        entries.push_back(KeyStoreEntry::fromJson(json::object(value, QStringLiteral("entry"))));
    return entries;
}

void KeyStore::reload()
{
    m_keys.add(getEntries());
}

QCoro::Task<PublicKey> KeyStore::addKey(CreateKeyInput input)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    const QString answer = co_await callLogged<QString>(
        "addKey", input, [&native, signer](const QString &text) { return native.addKey(signer, text); });
    const KeyStoreEntry entry = KeyStoreEntry::fromJson(answerObject(answer));
    reload();
    co_return PublicKey(entry.publicKey);
}

QCoro::Task<void> KeyStore::updateKey(UpdateKeyInput input)
{
    NativeKeyStore &native = checkedNative();
    const QString masterKey = std::get<DerivedKeyUpdateParamsChangePassword>(input).masterKey.toLower();
    KeySignerType signer = KeySignerType::derived;
    for (const KeyStoreEntry &entry : m_keys.value().value_or(Entries{}))
        if (entry.publicKey == masterKey && entry.isLegacy())
            signer = KeySignerType::encrypted;
    co_await callLogged<void>("updateKey", input,
                              [&native, signer](const QString &text) { return native.updateKey(signer, text); });
    reload();
}

QCoro::Task<ExportKeyOutput> KeyStore::exportSeed(ExportKeyInput input)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    QString answer = co_await callLogged<QString>(
        "exportSeed", input, [&native, signer](const QString &text) { return native.exportSeed(signer, text); });
    const WipedOnExit wipedAnswer(answer);
    co_return exportOutputFromJson(signer, answerObject(answer));
}

QCoro::Task<QString> KeyStore::sign(SignInput input, QByteArray hash, std::optional<qint32> signatureId)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    co_return co_await callLogged<QString>("sign", input, [&native, signer, &hash, signatureId](const QString &text) {
        return native.sign(signer, text, std::move(hash), signatureId);
    });
}

QCoro::Task<SignedData> KeyStore::signData(QString dataBase64, SignInput input, std::optional<qint32> signatureId)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    const QString answer = co_await callLogged<QString>(
        "signData", input, [&native, signer, &dataBase64, signatureId](const QString &text) {
            return native.signData(signer, std::move(dataBase64), text, signatureId);
        });
    co_return SignedData::fromJson(answerObject(answer));
}

QCoro::Task<SignedDataRaw> KeyStore::signDataRaw(QString dataBase64, SignInput input,
                                                 std::optional<qint32> signatureId)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    const QString answer = co_await callLogged<QString>(
        "signDataRaw", input, [&native, signer, &dataBase64, signatureId](const QString &text) {
            return native.signDataRaw(signer, std::move(dataBase64), text, signatureId);
        });
    co_return SignedDataRaw::fromJson(answerObject(answer));
}

QCoro::Task<std::vector<EncryptedData>> KeyStore::encrypt(EncryptionAlgorithm algorithm, QString dataBase64,
                                                          SignInput input, std::vector<PublicKey> recipients)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    QString text = inputText(toJson(input));
    const WipedOnExit wiped(text);
    QStringList recipientKeys;
    for (const PublicKey &recipient : recipients)
        recipientKeys.append(recipient.publicKey());
    const QString answer =
        co_await native.encrypt(signer, std::move(dataBase64), text, toJsonName(algorithm), recipientKeys);
    const QJsonValue parsed = json::parse(answer);
    if (!parsed.isArray())
        throw JsonReadError(QStringLiteral("answer"), QStringLiteral("An array of encrypted data was expected"));
    std::vector<EncryptedData> result;
    for (const QJsonValue &value : parsed.toArray())
        result.push_back(EncryptedData::fromJson(json::object(value, QStringLiteral("encrypted data"))));
    co_return result;
}

QCoro::Task<QString> KeyStore::decrypt(EncryptedData data, SignInput input)
{
    NativeKeyStore &native = checkedNative();
    const KeySignerType signer = signerOf(input);
    co_return co_await callLogged<QString>("decrypt", input, [&native, signer, &data](const QString &text) {
        return native.decrypt(signer, inputText(data.toJson()), text);
    });
}

QCoro::Task<void> KeyStore::clearStore()
{
    NativeKeyStore &native = checkedNative();
    co_await native.clearStore();
    reload();
}

void KeyStore::dispose()
{
    m_keys.close();
    m_native.reset();
}

} // namespace quelt::kestrom
