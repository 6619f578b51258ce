// Accounts and messages as the executor reads them: the input is two bags
// of cells (a length byte pair splits it), the first read as a shard account
// and the second as the inbound message, run on the network configuration
// of the committed vectors. Damaged input must end with a result or the
// executor's error, never a crash; sanitizers catch memory errors and
// undefined behaviour.
#include <Boc.h>
#include <Executor.h>
#include <WalletCoreError.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

using namespace quelt::executor;
namespace walletcore = quelt::walletcore;

namespace {

const NetworkConfig &config()
{
    static const NetworkConfig parsed = [] {
        std::ifstream in(QUELT_EXECUTOR_CONFIG_VECTORS);
        std::stringstream text;
        text << in.rdbuf();
        // The file's first "config" string is the configuration's bag of cells.
        const std::string doc = text.str();
        const std::size_t key = doc.find("\"config\"");
        const std::size_t open = doc.find('"', doc.find(':', key) + 1);
        const std::size_t close = doc.find('"', open + 1);
        return NetworkConfig::parse(walletcore::Boc::fromBase64(doc.substr(open + 1, close - open - 1)));
    }();
    return parsed;
}

walletcore::CellRef read(const std::uint8_t *data, std::size_t size)
{
    return walletcore::Boc::deserializeOne(std::span<const std::uint8_t>(data, size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t split = std::min<std::size_t>(size - 2, std::size_t(data[0]) << 8 | data[1]);
    data += 2;
    size -= 2;
    walletcore::CellRef accountCell;
    walletcore::CellRef message;
    try {
        accountCell = read(data, split);
        message = read(data + split, size - split);
    } catch (const walletcore::WalletCoreError &) {
        return 0;
    }
    Account account;
    try {
        account = Account::fromShardAccount(accountCell);
    } catch (const walletcore::WalletCoreError &) {
        return 0;
    }
    ExecutionParams params;
    params.now = 1765000000;
    params.lt = 5'000'000;
    try {
        const TransactionResult r = executeOrdinary(account, message, config(), params);
        (void)r.account.shardAccountCell();
    } catch (const ExecutionError &) {
    }
    return 0;
}
