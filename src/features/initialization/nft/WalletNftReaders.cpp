#include "WalletNftReaders.h"

#include <DiContainer.h>
#include <NftRoomRepository.h>

#include <StdAddress.h>

#include <QJsonDocument>

namespace quelt {

namespace {

QCoro::Task<std::optional<QJsonObject>> readCollection(std::shared_ptr<kestrom::NftRepository> repository,
                                                       QString address)
{
    const auto parsed = walletcore::StdAddress::parseRaw(address.trimmed().toStdString());
    if (!parsed)
        co_return std::nullopt;
    const walletcore::Address contract(QString::fromStdString(parsed->toRaw()));
    const std::optional<walletcore::Json> json = co_await repository->getCollectionJson(contract);
    if (!json || !json->is_object())
        co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json->dump()));
    if (!document.isObject())
        co_return std::nullopt;
    co_return document.object();
}

} // namespace

WalletNftCollectionReader::WalletNftCollectionReader(std::shared_ptr<kestrom::NftRepository> repository)
    : m_repository(std::move(repository))
{
}

QCoro::Task<std::optional<QJsonObject>> WalletNftCollectionReader::getCollectionJson(QString address)
{
    return readCollection(m_repository, std::move(address));
}

void registerWalletNftReaders(DiContainer &container, std::shared_ptr<kestrom::NftRepository> repository)
{
    auto reader = std::make_shared<WalletNftCollectionReader>(std::move(repository));
    container.registerSingleton<INftCollectionReader>(reader);
    container.registerSingleton<INftRoomRepository>(std::make_shared<NftRoomRepository>(reader));
}

} // namespace quelt
