#include "AbiLoader.h"

#include <QFile>

#include <QCoroSignal>

#include <stdexcept>

namespace quelt::kestrom {

struct AbiLoader::Pending {
    bool done = false;
    std::optional<QString> text;
    std::exception_ptr error;
    AbiLoadSignal signal;
};

QString abiTypeName(AbiType type)
{
    switch (type) {
    case AbiType::nft: return QStringLiteral("AbiType.nft");
    }
    return QStringLiteral("AbiType.?");
}

QString abiResourcePath(AbiType type)
{
    switch (type) {
    case AbiType::nft: return QStringLiteral(":/kestrom_repository/abi/nft.abi.json");
    }
    return {};
}

namespace {

QCoro::Task<QString> readResource(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the ABI " + path.toStdString());
    co_return QString::fromUtf8(file.readAll());
}

} // namespace

AbiLoader::AbiLoader(Reader reader)
    : m_reader(reader ? std::move(reader) : Reader(readResource)),
      m_cache(std::make_shared<std::map<AbiType, std::shared_ptr<Pending>>>())
{
}

AbiLoader::~AbiLoader() = default;

QCoro::Task<QString> AbiLoader::load(AbiType type)
{
    if (const auto it = m_cache->find(type); it != m_cache->end())
        return waitFor(it->second);
    auto pending = std::make_shared<Pending>();
    m_cache->emplace(type, pending);
    return loadInto(m_reader, abiResourcePath(type), pending, m_cache, type);
}

QCoro::Task<QString> AbiLoader::waitFor(std::shared_ptr<Pending> pending)
{
    if (!pending->done)
        co_await qCoro(&pending->signal, &AbiLoadSignal::finished);
    if (pending->error)
        std::rethrow_exception(pending->error);
    // A copy: the promise would move from a named value.
    co_return QString(*pending->text);
}

QCoro::Task<QString> AbiLoader::loadInto(Reader reader, QString path, std::shared_ptr<Pending> pending,
                                         std::shared_ptr<std::map<AbiType, std::shared_ptr<Pending>>> cache,
                                         AbiType type)
{
    try {
        pending->text = co_await reader(path);
    } catch (...) {
        pending->error = std::current_exception();
        // Forget the failure, so that the next load reads again.
        if (const auto it = cache->find(type); it != cache->end() && it->second == pending)
            cache->erase(it);
    }
    pending->done = true;
    emit pending->signal.finished();
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return QString(*pending->text);
}

} // namespace quelt::kestrom
