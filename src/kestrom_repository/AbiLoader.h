#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quelt::kestrom {

// The contract ABIs this layer loads from the application's resources.
enum class AbiType { nft };

// "AbiType.nft".
QString abiTypeName(AbiType type);
// The resource each ABI is read from.
QString abiResourcePath(AbiType type);

// Loads each ABI once: loads of one type share a read in flight and its
// text afterwards. A failed read is not kept, so the next load tries again
// (a passing I/O error does not disable NFT transfers for the session).
class AbiLoader {
public:
    using Reader = std::function<QCoro::Task<QString>(QString path)>;

    // Reads Qt resources by default.
    explicit AbiLoader(Reader reader = {});
    ~AbiLoader();

    QCoro::Task<QString> load(AbiType type);

private:
    struct Pending;
    static QCoro::Task<QString> loadInto(Reader reader, QString path, std::shared_ptr<Pending> pending,
                                         std::shared_ptr<std::map<AbiType, std::shared_ptr<Pending>>> cache,
                                         AbiType type);
    static QCoro::Task<QString> waitFor(std::shared_ptr<Pending> pending);

    Reader m_reader;
    std::shared_ptr<std::map<AbiType, std::shared_ptr<Pending>>> m_cache;
};

// Completion of one read, for the loads that wait on it.
class AbiLoadSignal : public QObject {
    Q_OBJECT
signals:
    void finished();
};

} // namespace quelt::kestrom
