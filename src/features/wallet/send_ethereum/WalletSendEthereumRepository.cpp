/*
 * Quotes the gas for a transfer, then signs and broadcasts it at the quote it is given.
 * sendTransaction unlocks the seed, derives the key, checks it against the sending address, builds
 * the transaction, picks a nonce and hands the signed result to broadcast. UnsettledTransfers
 * links one attempt to the next: broadcast records a transfer before sending it and, once the
 * answer is clear, drops it or puts back the one it replaced. The next sendTransaction from the
 * same sender looks there first, to choose between repeating the old bytes, taking over the old
 * nonce and asking for a new one.
 */
#include "WalletSendEthereumRepository.h"

#include "ChainError.h"
#include "Erc20.h"
#include "EthereumAddress.h"
#include "EthereumSendAmounts.h"
#include "IEthereumRepository.h"
#include "IWalletCurrentAccount.h"
#include "IWalletSeedSource.h"
#include "LegacyTransaction.h"
#include "WalletSendEthereumError.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSendEthereum, "quelt.wallet.send.ethereum")

namespace quelt::sendeth {

using chains::ChainError;
using chains::EthereumClient;
using chains::UInt256;

namespace {

// A text that cannot be parsed becomes the invalidFormat failure here, so callers go on with a
// plain number. The same text stands for a different count of minor units under other decimals, so
// the coin's own must be passed.
UInt256 amountOrThrow(const QString &text, int decimals)
{
    const auto amount = parseAmount(text, decimals);
    if (!amount)
        throw WalletSendEthereumException(SendErrorKind::invalidFormat);
    return *amount;
}

// Overwrites the characters before emptying the list; after clear there would be no words left to
// overwrite.
void wipeWords(QStringList &words)
{
    for (QString &word : words)
        word.fill(QChar(u'\0'));
    words.clear();
}

} // namespace

QString EthereumFeeQuote::toString() const
{
    return QStringLiteral("gasLimit %1 at %2 wei").arg(chains::uint256::toDecimal(gasLimit),
                                                       chains::uint256::toDecimal(gasPrice));
}

// Returns a copy, so the caller's transfer stays valid when settle or keep changes the table
// afterwards.
std::optional<UnsettledTransfers::Transfer> UnsettledTransfers::of(const QByteArray &sender) const
{
    const auto found = m_transfers.constFind(sender);
    if (found == m_transfers.cend())
        return std::nullopt;
    return *found;
}

WalletSendEthereumRepository::WalletSendEthereumRepository(std::shared_ptr<IEthereumRepository> ethereum,
                                                           std::shared_ptr<EthereumSendNode> node,
                                                           std::shared_ptr<IWalletCurrentAccount> account,
                                                           std::shared_ptr<IWalletSeedSource> seeds,
                                                           std::shared_ptr<UnsettledTransfers> unsettled)
    : m_ethereum(std::move(ethereum)), m_node(std::move(node)), m_account(std::move(account)),
      m_seeds(std::move(seeds)), m_unsettled(std::move(unsettled))
{
    // Without a shared record the repository makes its own, which other repositories do not see.
    // Later code can then use m_unsettled without a null check.
    if (!m_unsettled)
        m_unsettled = std::make_shared<UnsettledTransfers>();
}

QCoro::Task<EthereumFeeQuote> WalletSendEthereumRepository::feeEthereum(QString amount, QString fromAddress,
                                                                        QString destinationAddress)
{
    // Parsed ahead of the first co_await, so an unreadable amount fails before any request goes
    // out. The parameters are taken by value because the coroutine still needs them after it has
    // been suspended.
    const UInt256 wei = amountOrThrow(amount, EtherDecimals);
    EthereumFeeQuote quote;
    quote.gasLimit = co_await m_ethereum->getEstimateGasEthereum(fromAddress, destinationAddress, wei);
    quote.gasPrice = co_await m_ethereum->gasPrice();
    co_return quote;
}

QCoro::Task<EthereumFeeQuote> WalletSendEthereumRepository::feeToken(QString amount, QString destinationAddress,
                                                                     EthereumSendToken token, QString fromAddress)
{
    // The amount is scaled by the token's own decimals, while the gas price below is the same one
    // an ether transfer gets.
    const UInt256 units = amountOrThrow(amount, token.decimals);
    const auto contract = m_ethereum->getErc20Contract(token.address);
    EthereumFeeQuote quote;
    quote.gasLimit = co_await m_ethereum->getEstimateGasToken(units, contract, destinationAddress, fromAddress);
    quote.gasPrice = co_await m_ethereum->gasPrice();
    co_return quote;
}

QCoro::Task<UInt256> WalletSendEthereumRepository::balance(QString fromAddress)
{
    co_return co_await m_ethereum->getEthBalance(fromAddress);
}

QCoro::Task<QString> WalletSendEthereumRepository::sendTransaction(QString destinationAddress, QString amount,
                                                                   QString ownAddress, QString password,
                                                                   std::optional<EthereumSendToken> token,
                                                                   EthereumFeeQuote quote)
{
    // A missing seed source is reported like a missing account, and both are checked before the
    // password is used.
    if (!m_account || !m_account->hasCurrentAccount() || !m_seeds)
        throw WalletSendEthereumException(SendErrorKind::accountNotFound);

    std::optional<QStringList> words;
    // The handler only notes the failure, so that the password is overwritten below on both
    // outcomes. Whatever the seed source throws is reported as invalidPassword.
    bool unlocked = true;
    try {
        words = co_await m_seeds->currentSeedPhrase(password);
    } catch (...) {
        unlocked = false;
    }
    password.fill(QChar(u'\0'));
    if (!unlocked)
        throw WalletSendEthereumException(SendErrorKind::invalidPassword);
    if (!words || words->isEmpty())
        throw WalletSendEthereumException(SendErrorKind::seedNotFound);
    // Moved rather than copied, so this function holds a single list for wipeWords to overwrite.
    QStringList phrase = std::move(*words);
    words.reset();
    crypto::SecureBytes key = co_await m_ethereum->getPrivateKeyBySeed(phrase);
    wipeWords(phrase);

    const QByteArray sender = EthereumClient::addressOf(key.view());
    // Compares parsed bytes, not texts. Without this check a seed that belongs to another account
    // would sign, and the transfer would leave from that account.
    if (sender != EthereumClient::parseAddress(ownAddress))
        throw WalletSendEthereumException(SendErrorKind::unknownSeed);
    const QByteArray destination = EthereumClient::parseAddress(destinationAddress);

    chains::LegacyTransaction tx;
    tx.gasPrice = quote.gasPrice;
    tx.gasLimit = quote.gasLimit;
    // Identifies the transfer as sender>recipient, followed by :wei for ether or /contract:units
    // for a token. Amounts are in minor units, so two texts that parse to the same number match.
    // The fee is left out on purpose of the comparison: the same transfer confirmed with a new
    // quote still repeats the old bytes at the old gas price.
    QString what = chains::EthereumAddress::lowerCase(sender) + u'>' + chains::EthereumAddress::lowerCase(destination);
    if (token) {
        const UInt256 units = amountOrThrow(amount, token->decimals);
        // A token transfer is addressed to the contract; the recipient and the units travel in the
        // call data, and tx.value is not set.
        tx.to = EthereumClient::parseAddress(token->address);
        tx.data = chains::Erc20::transferData(destination, units);
        what += u'/' + chains::EthereumAddress::lowerCase(tx.to) + u':' + chains::uint256::toDecimal(units);
    } else {
        tx.value = amountOrThrow(amount, EtherDecimals);
        tx.to = destination;
        what += u':' + chains::uint256::toDecimal(tx.value);
    }

    std::optional<UnsettledTransfers::Transfer> unsettled = m_unsettled->of(sender);
    if (unsettled && unsettled->what == what) {
        qCInfo(lcSendEthereum) << "sending the unsettled transaction again with nonce"
                               << chains::uint256::toDecimal(unsettled->nonce);
        // Nothing is replaced here, so if the node refuses these bytes and does not know them, the
        // record is dropped and the next attempt asks for a new nonce.
        co_return co_await broadcast(sender, *unsettled, std::nullopt);
    }
    if (unsettled) {
        const bool tookIt = co_await nodeTookIt(*unsettled);
        if (tookIt) {
            // It went out after all: the new transfer comes after it.
            m_unsettled->settle(sender);
            // The reset decides two things below: a new nonce is requested, and broadcast gets no
            // older transfer to put back.
            unsettled.reset();
        }
    }
    // With nonce 7 unsettled and unknown to the node, the new transfer is signed with 7 as well.
    if (unsettled) {
        // Taking its nonce makes the two exclusive: the chain accepts one.
        tx.nonce = unsettled->nonce;
    } else {
        tx.nonce = co_await m_node->pendingNonce(sender);
    }
    const quint64 chainId = co_await m_node->chainId();
    UnsettledTransfers::Transfer signedTransfer;
    signedTransfer.what = what;
    // The hash is computed from the signed bytes, so signing comes first. The hash is what the
    // node is asked about later, and the stored nonce is what a different transfer would take
    // over.
    signedTransfer.raw = tx.sign(key.view(), chainId);
    signedTransfer.hash = chains::LegacyTransaction::hashOf(signedTransfer.raw);
    signedTransfer.nonce = tx.nonce;
    // The key is dropped as soon as signing is done, so it is not held while the broadcast waits
    // for the node.
    key = crypto::SecureBytes();
    qCInfo(lcSendEthereum) << "sending a transaction with nonce" << chains::uint256::toDecimal(tx.nonce) << "on chain"
                           << chainId;
    co_return co_await broadcast(sender, signedTransfer, unsettled);
}

QCoro::Task<bool> WalletSendEthereumRepository::nodeTookIt(UnsettledTransfers::Transfer transfer)
{
    // The await has to stay inside the try block, since a failed request throws at that point.
    try {
        co_return co_await m_node->knows(transfer.hash);
    } catch (const ChainError &) {
        // Signing anything now could send a second transfer beside one that
        // may land: the user tries again once the node answers.
        qCWarning(lcSendEthereum) << "no answer on the unsettled transaction with nonce"
                                  << chains::uint256::toDecimal(transfer.nonce) << "- nothing new is signed";
        throw;
    }
}

QCoro::Task<QString> WalletSendEthereumRepository::broadcast(QByteArray sender, UnsettledTransfers::Transfer transfer,
                                                             std::optional<UnsettledTransfers::Transfer> replaced)
{
    // Kept before the bytes leave: a broadcast may reach the node and still fail here.
    m_unsettled->keep(sender, transfer);
    // C++ allows no co_await inside a handler, so the exception is stored and the follow-up
    // question to the node is asked after the try block.
    std::exception_ptr failure;
    bool refused = false;
    try {
        const QString hash = co_await m_node->sendRaw(transfer.raw);
        m_unsettled->settle(sender);
        co_return hash;
    } catch (const ChainError &error) {
        failure = std::current_exception();
        // Only an Rpc error means that the node answered and refused; the other kinds leave the
        // outcome open.
        refused = error.kind() == ChainError::Kind::Rpc;
    }
    // The record now holds the new transfer even if it replaced an older one. Both carry the same
    // nonce, so the next attempt still competes for that one place.
    if (!refused) {
        qCWarning(lcSendEthereum) << "the broadcast ended without an answer; the signed transaction is kept";
        std::rethrow_exception(failure);
    }
    // A refusal may only mean that the node has it already (sent before).
    bool known = false;
    try {
        known = co_await m_node->knows(transfer.hash);
    } catch (const ChainError &) {
        // No answer: the refusal stands and the transaction stays unsettled.
        std::rethrow_exception(failure);
    }
    // The node has the transaction despite its refusal, so the caller gets the hash as for a
    // normal success.
    if (known) {
        m_unsettled->settle(sender);
        co_return chains::toHexData(transfer.hash);
    }
    // The refused transfer is forgotten. If it had taken the nonce of an older one, that one
    // returns to the record, because it may still land: with A unsettled at nonce 7 and B refused,
    // confirming A again resends A's own bytes.
    if (replaced)
        m_unsettled->keep(sender, *replaced);
    else
        m_unsettled->settle(sender);
    std::rethrow_exception(failure);
}

} // namespace quelt::sendeth
