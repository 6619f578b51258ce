#include "OlmAccount.h"

#include "OlmError.h"
#include "OlmSession.h"
#include "Random.h"

#include <QJsonDocument>

#include <olm/olm.h>

#include <cstring>

namespace quelt::matrix::e2ee {

OlmAccount::OlmAccount() : m_memory(new char[olm_account_size()])
{
    m_account = olm_account(m_memory.get());
}

OlmAccount::OlmAccount(OlmAccount &&other) noexcept
    : m_memory(std::move(other.m_memory)), m_account(std::exchange(other.m_account, nullptr))
{
}

OlmAccount &OlmAccount::operator=(OlmAccount &&other) noexcept
{
    if (this != &other) {
        if (m_account)
            olm_clear_account(m_account);
        m_memory = std::move(other.m_memory);
        m_account = std::exchange(other.m_account, nullptr);
    }
    return *this;
}

OlmAccount::~OlmAccount()
{
    if (m_account)
        olm_clear_account(m_account);
}

void OlmAccount::fail() const { throw OlmError(QString::fromLatin1(olm_account_last_error(m_account))); }

OlmAccount OlmAccount::create()
{
    OlmAccount account;
    auto random = crypto::randomBytes(olm_create_account_random_length(account.m_account));
    if (olm_create_account(account.m_account, random.data(), random.size()) == olm_error())
        account.fail();
    return account;
}

OlmAccount OlmAccount::unpickle(const QByteArray &pickle, const QByteArray &key)
{
    OlmAccount account;
    QByteArray buffer = pickle; // decoded in place
    if (olm_unpickle_account(account.m_account, key.constData(), std::size_t(key.size()), buffer.data(),
                             std::size_t(buffer.size())) == olm_error())
        account.fail();
    return account;
}

QByteArray OlmAccount::pickle(const QByteArray &key) const
{
    QByteArray out(int(olm_pickle_account_length(m_account)), Qt::Uninitialized);
    if (olm_pickle_account(m_account, key.constData(), std::size_t(key.size()), out.data(), std::size_t(out.size())) ==
        olm_error())
        fail();
    return out;
}

namespace {
QJsonObject identityKeys(::OlmAccount *account)
{
    QByteArray out(int(olm_account_identity_keys_length(account)), Qt::Uninitialized);
    if (olm_account_identity_keys(account, out.data(), std::size_t(out.size())) == olm_error())
        throw OlmError(QString::fromLatin1(olm_account_last_error(account)));
    return QJsonDocument::fromJson(out).object();
}
} // namespace

QString OlmAccount::curve25519Key() const
{
    return identityKeys(m_account).value(QLatin1String("curve25519")).toString();
}

QString OlmAccount::ed25519Key() const { return identityKeys(m_account).value(QLatin1String("ed25519")).toString(); }

QString OlmAccount::sign(const QByteArray &message) const
{
    QByteArray out(int(olm_account_signature_length(m_account)), Qt::Uninitialized);
    if (olm_account_sign(m_account, message.constData(), std::size_t(message.size()), out.data(),
                         std::size_t(out.size())) == olm_error())
        fail();
    return QString::fromLatin1(out);
}

std::size_t OlmAccount::maxOneTimeKeys() const { return olm_account_max_number_of_one_time_keys(m_account); }

void OlmAccount::generateOneTimeKeys(std::size_t count)
{
    auto random = crypto::randomBytes(olm_account_generate_one_time_keys_random_length(m_account, count));
    if (olm_account_generate_one_time_keys(m_account, count, random.data(), random.size()) == olm_error())
        fail();
}

QJsonObject OlmAccount::oneTimeKeys() const
{
    QByteArray out(int(olm_account_one_time_keys_length(m_account)), Qt::Uninitialized);
    if (olm_account_one_time_keys(m_account, out.data(), std::size_t(out.size())) == olm_error())
        fail();
    return QJsonDocument::fromJson(out).object();
}

void OlmAccount::generateFallbackKey()
{
    auto random = crypto::randomBytes(olm_account_generate_fallback_key_random_length(m_account));
    if (olm_account_generate_fallback_key(m_account, random.data(), random.size()) == olm_error())
        fail();
}

QJsonObject OlmAccount::unpublishedFallbackKey() const
{
    QByteArray out(int(olm_account_unpublished_fallback_key_length(m_account)), Qt::Uninitialized);
    const std::size_t length = olm_account_unpublished_fallback_key(m_account, out.data(), std::size_t(out.size()));
    if (length == olm_error())
        fail();
    out.truncate(int(length));
    return QJsonDocument::fromJson(out).object();
}

void OlmAccount::markKeysAsPublished() { olm_account_mark_keys_as_published(m_account); }

void OlmAccount::removeOneTimeKeys(OlmSession &session)
{
    // A session made with the fallback key has no one-time key to remove.
    olm_remove_one_time_keys(m_account, session.raw());
}

} // namespace quelt::matrix::e2ee
