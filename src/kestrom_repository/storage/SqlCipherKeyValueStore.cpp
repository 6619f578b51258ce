#include "SqlCipherKeyValueStore.h"

#include "ISecureStorage.h"
#include "KeyValueDatabase.h"
#include "SecureStorageException.h"
#include "SqlCipherOpen.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QCoroSignal>
#include <QRandomGenerator>

Q_LOGGING_CATEGORY(lcEncryptedStore, "quelt.wallet.encryptedstore")

namespace quelt::kestrom {

namespace {

bool hasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

void moveAside(const QString &path)
{
    const QString suffix = QStringLiteral(".undecryptable-")
                           + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    for (const QString &file : sqlcipher::KeyValueDatabase::files(path))
        if (QFileInfo::exists(file) && !QFile::rename(file, file + suffix))
            throw std::runtime_error("cannot move the undecryptable wallet store aside");
}

} // namespace

SqlCipherKeyValueStore::SqlCipherKeyValueStore(ISecureStorage &secureStorage, QString path)
    : m_secureStorage(secureStorage), m_path(std::move(path)), m_opened(std::make_unique<OpeningSignal>())
{
}

SqlCipherKeyValueStore::~SqlCipherKeyValueStore() = default;

QCoro::Task<void> SqlCipherKeyValueStore::open() { co_await database(); }

QCoro::Task<sqlcipher::KeyValueDatabase *> SqlCipherKeyValueStore::database()
{
    while (!m_db && m_opening)
        co_await qCoro(m_opened.get(), &OpeningSignal::finished);
    if (m_db)
        co_return m_db.get();
    m_opening = true;
    struct Done {
        SqlCipherKeyValueStore *self;
        ~Done()
        {
            self->m_opening = false;
            emit self->m_opened->finished();
        }
    } done{this};
    co_await openOnce();
    co_return m_db.get();
}

QCoro::Task<void> SqlCipherKeyValueStore::openOnce()
{
    std::optional<QString> stored;
    try {
        stored = co_await m_secureStorage.read(QString::fromLatin1(kKeyName));
    } catch (const SecureStorageException &error) {
        qCWarning(lcEncryptedStore) << "the secure store did not give the wallet store key:" << error.reason();
        throw EncryptedStoreUnavailable(std::string("the keyring did not give the wallet store key: ") + error.what());
    }
    QByteArray key = stored ? QByteArray::fromHex(stored->toLatin1()) : QByteArray();
    if (stored && key.size() != 32)
        throw EncryptedStoreUnavailable("the keyring holds a malformed wallet store key");
    if (!stored) {
        if (hasContent(m_path))
            throw EncryptedStoreUnavailable("the keyring holds no key for the existing wallet store");
        key.resize(32);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                             reinterpret_cast<quint32 *>(key.data() + key.size()));
        try {
            co_await m_secureStorage.write(QString::fromLatin1(kKeyName), QString::fromLatin1(key.toHex()));
        } catch (const SecureStorageException &error) {
            throw EncryptedStoreUnavailable(std::string("the keyring did not keep the wallet store key: ") + error.what());
        }
    }
    try {
        m_db = sqlcipher::KeyValueDatabase::open(m_path, key);
    } catch (const sqlcipher::OpenError &error) {
        if (error.kind() != sqlcipher::OpenError::Kind::WrongKey)
            throw;
        qCWarning(lcEncryptedStore) << "the wallet store does not open with its key; it is moved aside";
        moveAside(m_path);
        m_db = sqlcipher::KeyValueDatabase::open(m_path, key);
        throw EncryptedStoreDecryptionError("the wallet store could not be decrypted; it was set aside and a new one started");
    }
}

QCoro::Task<std::optional<QString>> SqlCipherKeyValueStore::get(QString domain, QString key)
{
    auto *db = co_await database();
    co_return db->get(domain, key);
}

QCoro::Task<void> SqlCipherKeyValueStore::set(QString domain, QString key, QString value)
{
    auto *db = co_await database();
    db->set(domain, key, value);
}

QCoro::Task<void> SqlCipherKeyValueStore::remove(QString domain, QString key)
{
    auto *db = co_await database();
    db->remove(domain, key);
}

QCoro::Task<std::map<QString, QString>> SqlCipherKeyValueStore::getDomain(QString domain)
{
    auto *db = co_await database();
    co_return db->domain(domain);
}

QCoro::Task<void> SqlCipherKeyValueStore::clearDomain(QString domain)
{
    auto *db = co_await database();
    db->clearDomain(domain);
}

QCoro::Task<void> SqlCipherKeyValueStore::clearAll()
{
    auto *db = co_await database();
    db->clearAll();
}

} // namespace quelt::kestrom
