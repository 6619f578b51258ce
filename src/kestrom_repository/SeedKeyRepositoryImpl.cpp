#include "SeedKeyRepositoryImpl.h"

#include "AccountRepositoryImpl.h"
#include "KestromStorageRepository.h"

#include <SecureBytes.h>
#include <keystore/SeedList.h>

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSeedKeys, "quelt.wallet.seeds")

namespace quelt::kestrom {

using walletcore::PublicKey;
using namespace walletcore::keystore;

namespace {

// Joins the words for the keystore and wipes the caller's copies.
QString joinedPhrase(QStringList &words)
{
    QString phrase = words.join(u' ');
    for (QString &word : words)
        crypto::wipe(word);
    words.clear();
    return phrase;
}

class Wiped {
public:
    explicit Wiped(QString &text) : m_text(text) {}
    ~Wiped() { crypto::wipe(m_text); }
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;

private:
    QString &m_text;
};

} // namespace

SeedKeyRepositoryImpl::SeedKeyRepositoryImpl(KeyStore &keyStore, KestromStorageRepository &storage,
                                             AccountRepositoryImpl &accounts, const ICurrentNetwork &network,
                                             Clock clock)
    : m_keyStore(keyStore), m_storage(storage), m_accounts(accounts), m_network(network),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); }))
{
}

QCoro::Task<PublicKey> SeedKeyRepositoryImpl::addSeed(QString name, QString password, QStringList phrase)
{
    const Wiped wipedPassword(password);
    const bool legacy = phrase.size() == 24;
    QString joined = joinedPhrase(phrase);
    const Wiped wipedPhrase(joined);
    CreateKeyInput input = legacy ? CreateKeyInput(EncryptedKeyCreateInput{std::nullopt, joined, MnemonicTypeLegacy{},
                                                                           explicitPassword(password)})
                                  : CreateKeyInput(DerivedKeyCreateInputImport{std::nullopt, joined,
                                                                               explicitPassword(password)});
    const PublicKey publicKey = co_await m_keyStore.addKey(std::move(input));
    qCInfo(lcSeedKeys) << "Seed added" << (legacy ? "(legacy)" : "") << publicKey.toEllipseString();

    SeedMetadata metadata;
    if (!name.isEmpty())
        metadata.name = name;
    metadata.addedAt = m_clock();
    // Whether the user created or imported the phrase is not known here;
    // every seed is recorded as created.
    metadata.addType = SeedAddType::create;
    co_await m_storage.updateSeedMetadata(publicKey, metadata);

    co_await addDefaultAccount(publicKey);
    co_return publicKey;
}

QCoro::Task<void> SeedKeyRepositoryImpl::addDefaultAccount(PublicKey publicKey)
{
    if (m_network.isTransportDisposed()) {
        qCInfo(lcSeedKeys) << "No default account while the network is unavailable";
        co_return;
    }
    const walletcore::WalletType walletType = m_network.defaultWalletType();
    // Built apart from the await: a braced temporary inside a co_await
    // expression is destroyed twice by this compiler.
    AccountToAdd request{m_network.defaultAccountName(walletType), publicKey, walletType, 0, std::nullopt};
    co_await m_accounts.addAccount(std::move(request));
}

QCoro::Task<QStringList> SeedKeyRepositoryImpl::exportSeed(bool isLegacy, PublicKey publicKey, QString password)
{
    const Wiped wipedPassword(password);
    ExportKeyInput input = isLegacy
        ? ExportKeyInput(EncryptedKeyPassword{publicKey.publicKey(), explicitPassword(password)})
        : ExportKeyInput(DerivedKeyExportSeedParams{publicKey.publicKey(), explicitPassword(password)});
    ExportKeyOutput output = co_await m_keyStore.exportSeed(std::move(input));
    QString phrase = std::visit([](auto &o) { return std::exchange(o.phrase, QString()); }, output);
    const Wiped wipedPhrase(phrase);
    co_return phrase.split(u' ');
}

QCoro::Task<void> SeedKeyRepositoryImpl::changeSeedPassword(QString newPassword, QString oldPassword,
                                                            PublicKey publicKey)
{
    const Wiped wipedNew(newPassword);
    const Wiped wipedOld(oldPassword);
    UpdateKeyInput input = DerivedKeyUpdateParamsChangePassword{publicKey.publicKey(), explicitPassword(oldPassword),
                                                                explicitPassword(newPassword)};
    co_await m_keyStore.updateKey(std::move(input));
}

QCoro::Task<QString> SeedKeyRepositoryImpl::sign(QByteArray hash, SignInput input, std::optional<qint32> signatureId)
{
    co_return co_await m_keyStore.sign(std::move(input), std::move(hash), signatureId);
}

QCoro::Task<SignedData> SeedKeyRepositoryImpl::signData(QString dataBase64, SignInput input,
                                                        std::optional<qint32> signatureId)
{
    co_return co_await m_keyStore.signData(std::move(dataBase64), std::move(input), signatureId);
}

QCoro::Task<SignedDataRaw> SeedKeyRepositoryImpl::signDataRaw(QString dataBase64, SignInput input,
                                                              std::optional<qint32> signatureId)
{
    co_return co_await m_keyStore.signDataRaw(std::move(dataBase64), std::move(input), signatureId);
}

QCoro::Task<std::vector<EncryptedData>> SeedKeyRepositoryImpl::encrypt(EncryptionAlgorithm algorithm,
                                                                       QString dataBase64,
                                                                       std::vector<PublicKey> recipients,
                                                                       SignInput input)
{
    co_return co_await m_keyStore.encrypt(algorithm, std::move(dataBase64), std::move(input), std::move(recipients));
}

QCoro::Task<QString> SeedKeyRepositoryImpl::decrypt(EncryptedData data, SignInput input)
{
    co_return co_await m_keyStore.decrypt(std::move(data), std::move(input));
}

} // namespace quelt::kestrom
