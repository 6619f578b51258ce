/*
 * Prepares a coin, token or NFT transfer for one account and one destination, then signs and sends
 * it. Each prepare method checks its input, builds an unsigned message, runs it locally through
 * estimate() to learn the fees, and compares the balance with what would leave the wallet. Its
 * result carries the message, amount and repacked destination that send() takes back after
 * confirmation. send() signs a given message once, remembers the signed form in m_signed, repeats
 * delivery until the message nears its expiry, and then waits for the transaction. Low-level
 * failures pass through named(), which turns those the user can understand into the popup's own
 * exceptions.
 */
#include "WalletSendEverRepository.h"

#include <AbiHelpers.h>
#include <KestromCore.h>
#include <TonWalletRepositoryImpl.h>
#include <network/CommonTransportStrategy.h>
#include <transfer/WalletFeeService.h>

#include <WalletCoreError.h>
#include <keystore/KeyStoreError.h>
#include <keystore/NativeKeyStore.h>
#include <transport/TransportRecords.h>

#include <AmountParser.h>
#include <CurrencyRegistry.h>

#include <QCoroSignal>
#include <QLoggingCategory>

namespace quelt::walletsend {

Q_LOGGING_CATEGORY(lcWalletSendRepository, "quelt.wallet.send.repository")

using kestrom::toBigInt;
using kestrom::toMinorUnits;
using walletcore::abi::SignedMessage;

namespace {

// A coroutine with every parameter taken by value, so the list, hash, key and password live in its
// own frame while list.sign() is suspended. Only the store is a pointer, and it must outlive the
// signing.
QCoro::Task<QString> signThroughSeedList(walletcore::keystore::SeedList list,
                                         walletcore::keystore::NativeKeyStore *store, QByteArray hash,
                                         walletcore::PublicKey publicKey, walletcore::keystore::SignInputAuth auth,
                                         std::optional<qint32> signatureId)
{
    co_return co_await list.sign(*store, hash, publicKey, auth, signatureId);
}

// Suspends the caller for the interval on a timer of the given clock. The timer belongs to this
// coroutine's frame and goes away with it; the clock is held by reference and must outlive the
// wait.
QCoro::Task<void> sleepOn(Clock &clock, std::chrono::milliseconds interval)
{
    const std::unique_ptr<ClockTimer> timer = clock.createTimer();
    timer->setSingleShot(true);
    timer->start(interval);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

// Gives the text of a stored exception for logs and for check failures. Anything not derived from
// std::exception has no text to read and becomes "unknown failure".
QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

} // namespace

// Rethrows the failure to sort it by type and returns a new exception for the cases the popup
// explains. In all other cases the very same pointer comes back, which lets estimate() tell by
// comparison whether a name was found. The failure must not be null, since rethrowing a null
// pointer is undefined.
std::exception_ptr WalletSendEverRepository::named(const std::exception_ptr &failure, bool sending) const
{
    // The name shown to the user: the network's own name, or its type when that name is empty.
    const auto networkName = [this] {
        const kestrom::SharedStrategy current = strategy();
        const QString name = current && current->network ? current->network->networkName() : QString();
        return name.isEmpty() ? networkType() : name;
    };
    try {
        std::rethrow_exception(failure);
    } catch (const walletcore::transport::BridgeError &e) {
        // Other bridge error codes leave the try block without a return and reach the final line
        // unchanged, as a refusal does when nothing was being sent.
        if (e.code() == walletcore::transport::BridgeError::Code::network)
            return std::make_exception_ptr(
                WalletSendNetworkFailed(WalletSendNetworkFailed::Kind::unreachable, networkName()));
    } catch (const walletcore::transport::EndpointRefusal &e) {
        // A refused read is no refused transaction.
        if (sending)
            return std::make_exception_ptr(WalletSendNetworkFailed(WalletSendNetworkFailed::Kind::refused, networkName(),
                                                               QString::fromStdString(e.reason())));
    } catch (const walletcore::keystore::InvalidPasswordError &) {
        return std::make_exception_ptr(WalletSendInvalidPasswordException());
    } catch (...) {
    }
    return failure;
}

// Builds the signing function that send() calls through m_deps.sign. The list is fetched anew
// through seedList() at each signature, so keys added after construction are seen. The store is
// kept as a bare pointer and must live as long as the returned function and any signing it
// started.
WalletSendEverRepository::Signer
WalletSendEverRepository::seedListSigner(std::function<walletcore::keystore::SeedList()> seedList,
                                         walletcore::keystore::NativeKeyStore &store)
{
    walletcore::keystore::NativeKeyStore *storePointer = &store;
    return [seedList = std::move(seedList), storePointer](QByteArray hash, walletcore::PublicKey publicKey,
                                                          walletcore::keystore::SignInputAuth auth,
                                                          std::optional<qint32> signatureId) {
        // The list is copied into the signing task, which outlives this call.
        return signThroughSeedList(seedList(), storePointer, std::move(hash), std::move(publicKey), std::move(auth),
                                   signatureId);
    };
}

WalletSendEverRepository::WalletSendEverRepository(Dependencies dependencies,
                                                   walletcore::keystore::KeyAccount account, QString destination)
    : m_deps(std::move(dependencies)), m_account(std::move(account)), m_destination(std::move(destination))
{
    kestrom::KestromCore::requireCarriedWalletType(m_account.account.tonWallet.contract);
}

// Asks the hub each time, so the answer can change when the user switches networks. A method that
// needs several values from one network keeps the returned pointer in a local variable across its
// awaits.
kestrom::SharedStrategy WalletSendEverRepository::strategy() const
{
    return m_deps.hub.transports.currentTransport();
}

QString WalletSendEverRepository::networkType() const
{
    const kestrom::SharedStrategy current = strategy();
    return current->network ? current->network->networkType() : QStringLiteral("ever");
}

QString WalletSendEverRepository::nativeTokenIcon() const
{
    const kestrom::SharedStrategy current = strategy();
    if (current->network)
        if (const std::optional<QString> &icon = current->network->icons().nativeToken; icon && !icon->isEmpty())
            return *icon;
    return QStringLiteral("assets/native_token_default.svg");
}

// A currency registered under the ticker wins, with its own format and decimals; otherwise a plain
// one is built from the transport's ticker and decimals.
Currency WalletSendEverRepository::nativeCurrency() const
{
    const kestrom::SharedStrategy current = strategy();
    if (const std::optional<Currency> registered =
            CurrencyRegistry::instance().find(CurrencyKey::ofCode(current->nativeTokenTicker)))
        return *registered;
    return Currency::withDecimals(current->nativeTokenTicker, current->nativeTokenDecimals);
}

Money WalletSendEverRepository::nativeMoney(const BigInt &amount) const
{
    return Money(toMinorUnits(amount), nativeCurrency());
}

// Commas are dropped as grouping marks, not read as a decimal point: "1,500.25" is parsed as
// 1500.25, which with 9 decimals gives 1500250000000 minor units. Text the parser rejects gives no
// value, and the callers report it as an invalid amount format.
std::optional<BigInt> WalletSendEverRepository::parseAmount(const QString &text, int decimals)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(','));
    const std::optional<MinorUnits> units = AmountParser::toMinorUnits(digits, decimals);
    if (!units)
        return std::nullopt;
    return toBigInt(*units);
}

// The constructor stores the destination without checking it, so each prepare method calls this
// before anything else. The exception carries the address so that the popup can show it.
void WalletSendEverRepository::requireValidDestination() const
{
    if (!m_destination.isValid())
        throw WalletSendException(WalletSendExceptionType::invalidDestinationAddress, m_destination);
}

// The destination in raw form, used for building messages, while the results also carry
// m_destination as it was given, for display.
Address WalletSendEverRepository::repackedDestination() const
{
    return Address(m_destination.toRaw());
}

// Reads the balance from the contract state the wallet holds. A state without a wallet is an error
// and not a zero balance, which would otherwise be reported as insufficient funds; the state's
// error text is passed on when there is one.
QCoro::Task<BigInt> WalletSendEverRepository::nativeBalance()
{
    const Address wallet = m_account.address();
    const kestrom::TonWalletState state = co_await m_deps.hub.tonWallets.getWallet(wallet);
    if (!state.wallet) {
        std::optional<QString> error;
        if (state.error)
            error = state.errorText;
        throw kestrom::TonWalletStateNotInitializedException(wallet, error);
    }
    co_return state.wallet->contractState().balance;
}

// Finds the fees by executing the message locally against the account's current state, signed with
// a placeholder, so no password is needed before confirmation. It also returns how many messages
// the wallet sent out in that run, since a wallet can finish without error and still leave a
// transfer out.
QCoro::Task<WalletSendEverRepository::Estimate> WalletSendEverRepository::estimate(SharedUnsignedMessage message)
{
    const Address wallet = m_account.address();
    std::optional<Estimate> result;
    std::exception_ptr failure;
    try {
        // The expiry is renewed before the placeholder is made, as the placeholder carries it and
        // the local run happens at the present network time.
        message->refreshTimeout();
        const SignedMessage placeholder = message->signFake();
        // Held for the whole estimate, so that the account state and the configuration come from
        // the same transport even if the network is switched during an await.
        const kestrom::SharedStrategy current = strategy();
        const std::optional<walletcore::FullContractState> state =
            co_await current->transport->getFullContractState(wallet);
        if (!state)
            throw kestrom::ContractNotExistsException(wallet);
        // The network's configuration, read once per transport for the
        // popup's short life.
        if (!m_config || m_config->first.lock() != current->transport) {
            walletcore::BlockchainConfig read = co_await current->transport->getBlockchainConfig();
            m_config.emplace(current->transport, std::move(read));
        }
        // A copy, so the values used below do not depend on m_config staying unchanged while this
        // coroutine is suspended.
        const walletcore::BlockchainConfig config = m_config->second;
        // Named, not converted inside the awaited call.
        std::string account = state->boc.toStdString();
        std::string configBoc = config.config.toStdString();
        std::string messageBoc = placeholder.boc;
        const QDateTime now = m_deps.ntp.now();
        const std::pair<std::string, walletcore::Transaction> executed =
            co_await kestrom::helpers::executeLocal(m_deps.hub.core, std::move(account), std::move(configBoc), true,
                                                    config.globalId, std::move(messageBoc), std::nullopt, now);
        const walletcore::Transaction &transaction = executed.second;
        // Thrown inside the try block on purpose of the flow below: it is caught there and becomes
        // a failed fee estimate with this text. A missing code prints as 0, so exit code 37
        // without a result code reads "(exit code 37, result code 0)".
        if (transaction.aborted)
            throw walletcore::WalletCoreError("the transaction aborts (exit code "
                                              + std::to_string(transaction.exitCode.value_or(0)) + ", result code "
                                              + std::to_string(transaction.resultCode.value_or(0)) + ")");
        result = Estimate{transaction.totalFees, transaction.outMessages.size()};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A network that cannot be reached is named as such, not as a check.
        if (const std::exception_ptr network = named(failure, false); network != failure)
            std::rethrow_exception(network);
        throw WalletSendCheckFailed(WalletSendCheckFailed::Check::feeEstimate, describe(failure));
    }
    co_return *result;
}

namespace {

// A coin or token transfer travels with its service fee in one call to the
// wallet; a multisig carries one message per call, so it cannot send them
// while the network charges a fee. Without one the transfer goes alone.
void requireTwoMessageWallet(const walletcore::WalletType &type, bool withFee, const kestrom::SharedStrategy &current)
{
    if (!withFee || type.index() != walletcore::WalletTypeMember::multisig)
        return;
    // The error names the wallet as the network calls it, or by its multisig type when the network
    // has no name for it.
    QString name = current && current->network ? current->network->defaultAccountName(type) : QString();
    if (name.isEmpty())
        name = QString::fromLatin1(walletcore::multisigTypeName(type.get<walletcore::WalletTypeMember::multisig>()));
    throw WalletSendFeeNeedsSecondMessage(name);
}

} // namespace

// Prepares a transfer of native coins. The checks that need no network run first, so a bad
// address, an unsuitable wallet or an unreadable amount fails before a message is built.
QCoro::Task<WalletSendPrepareResult> WalletSendEverRepository::prepareTon(QString amountText, QString comment)
{
    requireValidDestination();
    requireTwoMessageWallet(m_account.account.tonWallet.contract, m_deps.external->chargesFee(), strategy());
    // Taken once, before the first await: the amount is parsed with these decimals, and every
    // Money of the result must use the same ones.
    const Currency currency = nativeCurrency();
    const std::optional<BigInt> amount = parseAmount(amountText, currency.decimalDigits);
    if (!amount)
        throw WalletSendException(WalletSendExceptionType::invalidAmountFormat, amountText);
    const Address repacked = repackedDestination();

    kestrom::UnsignedMessage made = co_await m_deps.external->prepareTon(*amount, comment, repacked,
                                                                         m_account.address(), m_account.publicKey);
    const SharedUnsignedMessage message = std::make_shared<kestrom::UnsignedMessage>(std::move(made));
    const Estimate estimated = co_await estimate(message);
    const BigInt fees = estimated.fees;
    const BigInt balance = co_await nativeBalance();
    const BigInt serviceFee = m_deps.external->queltFeeEver(*amount);

    // With fees of 10, an amount of 100 and a service fee of 5, 115 is required. A balance of
    // exactly 115 is refused, 116 passes.
    const MinorUnits required = toMinorUnits(fees) + toMinorUnits(*amount) + toMinorUnits(serviceFee);
    // The transfer and the service fee (where one is taken) must both go out.
    if (toMinorUnits(balance) <= required || estimated.outMessages < expectedMessages()) {
        // The refused message is disposed of here because it is not handed to the caller. The
        // exception carries the fees and the service fee without the amount, 15 in the example
        // above.
        message->dispose();
        throw WalletSendException(WalletSendExceptionType::insufficientFunds,
                                  toBigInt(toMinorUnits(fees) + toMinorUnits(serviceFee)));
    }
    co_return WalletSendPrepareResult{*amount,
                                      fees,
                                      Money(toMinorUnits(*amount), currency),
                                      Money(toMinorUnits(fees), currency),
                                      message,
                                      repacked,
                                      currency,
                                      m_destination,
                                      Money(toMinorUnits(serviceFee), currency)};
}

// Prepares a token transfer, which involves two balances: the tokens, held by the sender's token
// wallet, and the native coins that pay the fees and are attached to the message. Both must
// suffice, and each has its own check below.
QCoro::Task<WalletSendPrepareResult> WalletSendEverRepository::prepareToken(QString amountText,
                                                                            TokenContractAsset token)
{
    requireValidDestination();
    requireTwoMessageWallet(m_account.account.tonWallet.contract, m_deps.external->chargesFee(), strategy());
    // The token's own decimals, whether or not its ticker is registered.
    const std::optional<BigInt> amount = parseAmount(amountText, token.decimals);
    if (!amount)
        throw WalletSendException(WalletSendExceptionType::invalidAmountFormat, amountText);
    const Address repacked = repackedDestination();
    const Address owner = m_account.address();

    const kestrom::TokenWalletState state = co_await m_deps.hub.tokenWallets.getTokenWallet(owner, token.address);
    if (!state.wallet) {
        std::optional<QString> error;
        if (state.error)
            error = state.errorText;
        throw kestrom::TokenWalletStateNotInitializedException(owner, token.address, error);
    }
    const std::shared_ptr<kestrom::GenericTokenWallet> tokenWallet = state.wallet;
    Currency tokenCurrency = tokenWallet->currency();
    // The amount was parsed with the token's decimals, so it must be shown with them too. If the
    // wallet's currency had 18 digits and the token 9, one token, 1000000000 units, would appear
    // as 0.000000001.
    if (tokenCurrency.decimalDigits != token.decimals)
        tokenCurrency = Currency::withDecimals(token.symbol, token.decimals);
    const MinorUnits tokenBalance = tokenWallet->moneyBalance().minorUnits();
    // Tokens may be spent down to zero, so an equal balance passes here, unlike in the native
    // check. A fee in tokens is not known yet and is added to the test further down.
    if (toMinorUnits(*amount) > tokenBalance)
        throw WalletSendException(WalletSendExceptionType::insufficientFunds,
                                  Money(toMinorUnits(*amount), tokenCurrency));

    // What the token wallet asks to be attached; an estimate that cannot
    // run leaves nothing to confirm.
    std::optional<BigInt> attached;
    std::exception_ptr estimateFailure;
    try {
        BigInt estimated = co_await tokenWallet->estimateMinAttachedAmount(*amount, repacked);
        attached = std::move(estimated);
    } catch (...) {
        estimateFailure = std::current_exception();
    }
    if (estimateFailure)
        throw WalletSendCheckFailed(WalletSendCheckFailed::Check::attachedAmount, describe(estimateFailure));

    // The resulting internal message goes to the sender's token wallet and not to the recipient;
    // its amount is the native coins attached, while the token amount and the recipient are in its
    // body.
    const walletcore::InternalMessage internal =
        co_await m_deps.hub.tokenWallets.prepareTokenTransfer(*amount, repacked, owner, token.address, attached);
    const bool whiteListed = m_deps.external->isWhiteListToken(token.address);
    IWalletSendExternalRepository::TokenMessage made = co_await m_deps.external->prepareToken(
        *amount, internal.destination, internal, token, owner, m_account.publicKey);
    const SharedUnsignedMessage message = std::make_shared<kestrom::UnsignedMessage>(std::move(made.message));
    const Estimate estimated = co_await estimate(message);
    const BigInt fees = estimated.fees;
    const BigInt balance = co_await nativeBalance();
    const Currency native = nativeCurrency();

    MinorUnits nativeServiceFee = 0;
    std::optional<Money> serviceFee;
    // The service fee is taken in the token itself when the token is white-listed and the built
    // message has a token fee. Otherwise it is taken in native coins and computed from the default
    // attached amount, because a token amount is no native sum to take a share of.
    if (whiteListed && made.tokenFee) {
        serviceFee = Money(toMinorUnits(*made.tokenFee), tokenCurrency);
        // The amount alone passed earlier, but amount and fee come from the same token balance:
        // with 100 tokens, an amount of 99 and a fee of 2, the sum of 101 is refused.
        if (toMinorUnits(*amount) + toMinorUnits(*made.tokenFee) > tokenBalance) {
            message->dispose();
            throw WalletSendException(WalletSendExceptionType::insufficientFunds,
                                      Money(toMinorUnits(*amount) + toMinorUnits(*made.tokenFee), tokenCurrency));
        }
    } else {
        nativeServiceFee = toMinorUnits(m_deps.external->queltFeeEver(defaultAttachAmount));
        serviceFee = Money(nativeServiceFee, native);
    }
    // The native coins leaving the wallet: fees, the attached amount and a
    // native service fee.
    const MinorUnits required = toMinorUnits(fees) + toMinorUnits(internal.amount) + nativeServiceFee;
    if (toMinorUnits(balance) <= required || estimated.outMessages < expectedMessages()) {
        message->dispose();
        throw WalletSendException(WalletSendExceptionType::insufficientFunds, TokenFeesShortfall{fees, tokenCurrency});
    }
    // The first value is the attached native amount and the third the token amount; they must not
    // be swapped, since the first one is what send() later takes together with
    // internal.destination. The service fee is set in both branches above, so reading it here is
    // valid.
    co_return WalletSendPrepareResult{internal.amount,
                                      fees,
                                      Money(toMinorUnits(*amount), tokenCurrency),
                                      Money(toMinorUnits(fees), native),
                                      message,
                                      internal.destination,
                                      tokenCurrency,
                                      m_destination,
                                      *serviceFee};
}

// Prepares the transfer of one NFT. No service fee is taken, so there is no test for a wallet that
// can send two messages, and a multisig can be used here.
QCoro::Task<WalletSendNftPrepareResult> WalletSendEverRepository::prepareNft(Nft nft)
{
    requireValidDestination();
    const Address repacked = repackedDestination();
    const Address owner(m_account.address().toRaw());
    const walletcore::InternalMessage internal =
        co_await m_deps.prepareNftTransfer(Address(nft.address.toRaw()), owner, repacked, owner);

    kestrom::TonWalletTransferParams transfer;
    transfer.destination = Address(internal.destination.toRaw());
    transfer.amount = internal.amount;
    transfer.bounce = false;
    transfer.body = internal.body;
    // Named, not built inside the awaited call.
    std::vector<kestrom::TonWalletTransferParams> transfers{transfer};
    kestrom::UnsignedMessage made =
        co_await m_deps.hub.tonWallets.prepareTransfer(m_account.address(), std::move(transfers), m_account.publicKey);
    const SharedUnsignedMessage message = std::make_shared<kestrom::UnsignedMessage>(std::move(made));

    // The whole chain of transactions is simulated, as the wallet's own transaction can succeed
    // while a later one at the NFT fails. A simulation that could not run is a failed check; one
    // that ran and found errors reports those errors.
    const kestrom::TransactionTreeSimulation simulation =
        co_await m_deps.hub.tonWallets.simulateTransactionTree(m_account.address(), *message);
    if (!simulation.ran())
        throw WalletSendCheckFailed(WalletSendCheckFailed::Check::simulation, *simulation.failure);
    if (!simulation.errors.empty())
        throw WalletSendException(WalletSendExceptionType::simulateTransactionError, simulation.errors);

    const Estimate estimated = co_await estimate(message);
    const BigInt fees = estimated.fees;
    const BigInt balance = co_await nativeBalance();
    // The amount is what the NFT message attaches. With fees of 3 and 10 attached, 13 is required,
    // a balance of 13 is refused, and the exception carries the full 13.
    const MinorUnits required = toMinorUnits(fees) + toMinorUnits(internal.amount);
    if (toMinorUnits(balance) <= required || estimated.outMessages < 1) {
        message->dispose();
        throw WalletSendException(WalletSendExceptionType::insufficientFunds, toBigInt(required));
    }
    co_return WalletSendNftPrepareResult{nativeMoney(fees), m_destination,   transfer.destination, message,
                                         internal.amount,   nativeMoney(internal.amount)};
}

// Signs the message unless it was signed before, sends it until one attempt is accepted, and
// returns the transaction it caused. The amount and destination must be those of the preparation
// that made the message, as they describe the pending transaction while the message itself is
// already fixed.
QCoro::Task<Transaction> WalletSendEverRepository::send(BigInt amount, QString password, Address destination,
                                                        SharedUnsignedMessage unsignedMessage)
{
    const Address wallet = m_account.address();
    std::optional<SignedMessage> signedMessage;
    // m_signed is keyed by the message's bare address, which a later message can reuse after the
    // first is freed. The weak reference must therefore still lead to this very message before its
    // signed form is used again; a retry then sends the same bytes and cannot become a second
    // transfer.
    if (const auto found = m_signed.find(unsignedMessage.get());
        found != m_signed.end() && found->second.message.lock() == unsignedMessage)
        signedMessage = found->second.signedMessage;
    if (!signedMessage) {
        // Renewed before the hash is read: the signature is made over that hash, so the message
        // must not change between here and sign().
        unsignedMessage->refreshTimeout();
        const kestrom::SharedStrategy current = strategy();
        std::exception_ptr signFailure;
        try {
            // The transport reads the network's signature id under its read
            // lock.
            const std::optional<std::int32_t> signatureId = co_await current->transport->getSignatureId();
            // The hash arrives as hex text and is signed as raw bytes: "0aff" becomes the two
            // bytes 0x0A and 0xFF.
            const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(unsignedMessage->hash()));
            // Named before the co_await: a temporary converted in its
            // arguments would be destroyed twice (see docs/CODING.md).
            walletcore::keystore::SignInputAuth auth = walletcore::keystore::SignInputAuthPassword{password};
            const QString signature = co_await m_deps.sign(hash, m_account.publicKey, std::move(auth), signatureId);
            signedMessage = unsignedMessage->sign(signature.toStdString());
        } catch (...) {
            signFailure = std::current_exception();
        }
        // A wrong password becomes the popup's own exception here. Nothing has been sent yet, so a
        // refusal at this stage is not named as a refused transaction.
        if (signFailure)
            std::rethrow_exception(named(signFailure, false));
        // Stored before the first attempt to send, so that a call repeated after a failure finds
        // it. Assigning also replaces an entry left by a freed message at the same address.
        m_signed.insert_or_assign(unsignedMessage.get(), Signed{unsignedMessage, *signedMessage});
    }

    // A send that failed may still have gone out: the same signed message
    // is sent again (the network takes it at most once) until its expiry.
    const QDateTime expireAt = QDateTime::fromSecsSinceEpoch(signedMessage->expireAt);
    std::optional<walletcore::PendingTransaction> pending;
    while (!pending) {
        // The failure is kept and handled after the catch block, because co_await is not allowed
        // inside a handler and the loop has to sleep before the next attempt.
        std::exception_ptr failure;
        try {
            walletcore::PendingTransaction sent =
                co_await m_deps.hub.tonWallets.sendUnawaited(wallet, amount, destination, *signedMessage);
            pending = std::move(sent);
        } catch (const kestrom::TonWalletStateNotInitializedException &) {
            throw; // nothing went out
        } catch (...) {
            failure = std::current_exception();
        }
        if (pending)
            break;
        // Gives up when no more than one interval is left, since the next attempt would come at or
        // after the expiry. If the interval were 5 seconds, 6 seconds left would allow another
        // attempt and 5 would not.
        if (m_deps.ntp.timeoutUntil(expireAt) <= kResendInterval)
            std::rethrow_exception(named(failure, true));
        qCWarning(lcWalletSendRepository).noquote()
            << "sending" << QString::fromStdString(signedMessage->hash) << "failed, sending it again:"
            << describe(failure);
        co_await sleepOn(m_deps.clock, kResendInterval);
    }
    std::optional<Transaction> transaction;
    std::exception_ptr waitFailure;
    // From here on the message has been accepted for sending, so a failure means the outcome is
    // unknown, not that the transfer failed. Only an expired message ends the send at once.
    try {
        Transaction found = co_await m_deps.hub.tonWallets.waitSending(wallet, *pending);
        transaction = std::move(found);
    } catch (const kestrom::MessageExpiredException &) {
        throw; // past its expiry the message can no longer land
    } catch (...) {
        waitFailure = std::current_exception();
    }
    // An empty transaction means that the wait threw, so waitFailure is set and can be rethrown by
    // the lookup.
    if (!transaction) {
        // The wallet's polling failed, but the message is out: it is looked
        // up by its hash until its expiry rather than called lost.
        qCWarning(lcWalletSendRepository).noquote()
            << "waiting for" << pending->messageHash << "failed, looking it up by its hash:" << describe(waitFailure);
        Transaction found = co_await transactionByHash(pending->messageHash, expireAt, waitFailure);
        transaction = std::move(found);
    }
    if (m_deps.reloadNfts)
        m_deps.reloadNfts();
    co_return *transaction;
}

// Polls for the transaction that the message caused until it is found or the message expires. On
// expiry it rethrows the failure of the original wait, not that of the last lookup.
QCoro::Task<Transaction> WalletSendEverRepository::transactionByHash(QString messageHash, QDateTime expireAt,
                                                                     std::exception_ptr failure)
{
    for (;;) {
        std::optional<walletcore::RawTransaction> raw;
        try {
            // Asked for again in every round, so a lookup follows the transport that is current at
            // that moment.
            const kestrom::SharedStrategy current = strategy();
            std::optional<walletcore::RawTransaction> read = co_await current->transport->getDstTransaction(messageHash);
            raw = std::move(read);
        } catch (const std::exception &e) {
            qCWarning(lcWalletSendRepository) << "looking up a sent message failed:" << e.what();
        }
        if (raw)
            co_return raw->data;
        // Tested after the lookup, so at least one is made even when the expiry has already
        // passed.
        if (m_deps.ntp.timeoutUntil(expireAt).count() <= 0)
            std::rethrow_exception(failure);
        co_await sleepOn(m_deps.clock, kResendInterval);
    }
}

} // namespace quelt::walletsend
