#include "BalanceStorageService.h"

#include <JsonContainer.h>

#include <QJsonArray>
#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcBalanceStore, "quelt.wallet.store.balance")

namespace quelt::kestrom {

namespace {

// "group::address": the group and the account's address in raw form (the
// text as stored when it is no address).
std::optional<std::pair<QString, QString>> parseKey(const QString &key)
{
    const QStringList parts = key.split(QStringLiteral("::"));
    if (parts.size() < 2)
        return std::nullopt;
    const walletcore::Address address(parts.at(1));
    return std::pair{parts.at(0), address.isValid() ? address.toRaw() : parts.at(1)};
}

QJsonObject objectAt(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject())
        throw RecordFormatError(QStringLiteral("\"%1\" is missing or not an object").arg(key).toStdString());
    return value.toObject();
}

} // namespace

AccountBalanceModel AccountBalanceModel::fromJson(const QJsonObject &object)
{
    const QJsonValue root = object.value(QStringLiteral("rootTokenContract"));
    const walletcore::Address address(root.toString());
    if (!root.isString() || !address.isValid())
        throw RecordFormatError("\"rootTokenContract\" is missing or no address");
    const QJsonValue native = object.value(QStringLiteral("isNative"));
    if (!native.isBool() && !native.isNull() && !native.isUndefined())
        throw RecordFormatError("\"isNative\" is not a bool");
    return AccountBalanceModel{address, readStoredMoney(objectAt(object, QStringLiteral("fiatBalance"))),
                               readStoredMoney(objectAt(object, QStringLiteral("tokenBalance"))),
                               native.toBool(false)};
}

QJsonObject AccountBalanceModel::toJson() const
{
    return QJsonObject{{QStringLiteral("rootTokenContract"), rootTokenContract.toRaw()},
                       {QStringLiteral("fiatBalance"), MoneyFixer::toJsonImproved(fiatBalance)},
                       {QStringLiteral("tokenBalance"), MoneyFixer::toJsonImproved(tokenBalance)},
                       {QStringLiteral("isNative"), isNative}};
}

std::optional<AccountBalanceModel> tokenBalance(const QList<AccountBalanceModel> &balances,
                                                const walletcore::Address &rootTokenContract, bool isNative)
{
    for (const AccountBalanceModel &model : balances) {
        if (model.rootTokenContract == rootTokenContract && model.isNative == isNative)
            return model;
    }
    return std::nullopt;
}

QCoro::Task<void> BalanceStorageService::init()
{
    m_overall.add(readOverallBalances());
    m_balances.add(readBalances());
    co_return;
}

QCoro::Task<void> BalanceStorageService::clear()
{
    m_containers.open(kBalances).erase();
    m_containers.open(kOverall).erase();
    co_return;
}

BalanceStorageService::Balances BalanceStorageService::readBalances()
{
    Balances out;
    for (const auto &[key, value] : m_containers.open(kBalances).entries()) {
        const auto parsed = parseKey(key);
        if (!parsed || !value.isArray()) {
            qCWarning(lcBalanceStore).noquote()
                << "Failed to parse balances for" << key.left(200) << ": no \"::\" in the key or not a list."
                << "Skipping invalid entry.";
            continue;
        }
        QList<AccountBalanceModel> models;
        for (const QJsonValue &item : value.toArray()) {
            try {
                models.append(AccountBalanceModel::fromJson(item.toObject()));
            } catch (const std::exception &error) {
                qCWarning(lcBalanceStore).noquote()
                    << "Failed to parse balance entry:" << error.what() << ". Skipping invalid entry.";
            }
        }
        out[parsed->first].insert(parsed->second, models);
    }
    return out;
}

BalanceStorageService::OverallBalances BalanceStorageService::readOverallBalances()
{
    OverallBalances out;
    for (const auto &[key, value] : m_containers.open(kOverall).entries()) {
        const auto parsed = parseKey(key);
        try {
            if (!parsed || !value.isObject())
                throw RecordFormatError("not a fixed-point object under a \"group::address\" key");
            out[parsed->first].insert(parsed->second, FixedFixer::fromJsonImproved(value.toObject()));
        } catch (const std::exception &error) {
            qCWarning(lcBalanceStore).noquote() << "Failed to parse balance for" << key.left(200) << ":"
                                                << error.what();
        }
    }
    return out;
}

} // namespace quelt::kestrom
