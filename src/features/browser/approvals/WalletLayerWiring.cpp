// The approval sheets over the started wallet layer: its approvals service,
// site permissions and current accounts, the send sheet's signing keys and
// fees from the transfer preparation and the password from the wallet
// authentication.

#include "ApprovalsListenerModel.h"

#include <AbiHelpers.h>
#include <KestromCore.h>
#include <KestromHelper.h>
#include <KestromRepository.h>
#include <MoneyJson.h>
#include <TokenWallet.h>
#include <assets_service/AssetsService.h>
#include <assets_service/CurrenciesService.h>
#include <current/CurrentServices.h>
#include <network/CommonTransportStrategy.h>
#include <stores/GeneralStorageService.h>
#include <transfer/AssetsTransferTokens.h>
#include <transfer/TonWalletSendBloc.h>
#include <transfer/WalletFeeService.h>
#include <transfer/WalletPrepareTransferCubit.h>

#include <CurrencyRegistry.h>
#include <Money.h>

#include <QLoggingCategory>

namespace quelt::browser {

namespace {
Q_LOGGING_CATEGORY(lcWiring, "quelt.browser.approvals")

using namespace kestrom;

QString nativeText(KestromRepository &hub, const walletcore::BigInt &amount)
{
    // Without a transport there is no ticker to choose a currency by, so the plain count of minor
    // units is shown: 1500000000 stays "1500000000".
    const SharedStrategy strategy = hub.transports().currentTransport();
    if (!strategy)
        return QString::fromStdString(amount.toString());
    return Money::ofRegistered(toMinorUnits(amount), CurrencyKey::ofCode(strategy->nativeTokenTicker)).formatWithSymbol();
}

SendFees feesOf(KestromRepository &hub, const TonWalletSendState &state)
{
    // States not handled below return this empty value, which the model's feesPending() reads as
    // still being worked out.
    SendFees fees;
    if (const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state)) {
        fees.fees = nativeText(hub, ready->fee);
        fees.queltFee = ready->queltFee.formatWithSymbol();
    } else if (const auto *failed = std::get_if<TonWalletSendCalculatingError>(&state)) {
        fees.error = failed->error;
        // A failed calculation may still know its figures; they are shown beside the error.
        if (failed->fee)
            fees.fees = nativeText(hub, *failed->fee);
        if (failed->queltFee)
            fees.queltFee = failed->queltFee->formatWithSymbol();
        // Decided by the exact error text, so the bloc's wording and this literal have to change
        // together. Other calculation errors are shown but leave Submit enabled.
        fees.blocksSubmit = failed->error == QLatin1String("Insufficient fund");
    } else if (const auto *aborted = std::get_if<TonWalletSendEstimateFailed>(&state)) {
        fees.error = aborted->error;
        if (aborted->queltFee)
            fees.queltFee = aborted->queltFee->formatWithSymbol();
        // An aborted run blocks Submit whatever its error says, unlike the calculation errors
        // above.
        fees.blocksSubmit = true;
    }
    return fees;
}
// Token contracts name their own decimals; more than a token could carry
// would only make the number pattern huge.
constexpr std::int64_t kMaxTokenDecimals = 255;

// A swap back's token count in the currency of the token whose wallet (or,
// failing that, known root) the callback address is; a bare count when it
// is neither.
QCoro::Task<QString> swapBackTokensText(std::shared_ptr<KestromRepository> hub, std::shared_ptr<KestromCore> core,
                                        std::shared_ptr<AssetsService> assets, walletcore::BigInt tokens,
                                        walletcore::Address callback)
{
    // Read once, so both lookups use the same network even if the user switches during the wait.
    // The shared pointers are parameters by value and live in the coroutine's frame until it ends.
    const SharedStrategy current = hub->transports().currentTransport();
    std::optional<Currency> currency;
    if (current) {
        try {
            auto reading = TokenWallet::getTokenRootDetailsFromTokenWallet(*core, callback, current->core);
            const RootTokenContractDetails root = (co_await std::move(reading)).second;
            // Thrown inside the try on purpose, so a bad figure takes the same way out as an
            // address that is no token wallet: -1 and 256 are refused, 0 and 255 pass. The check
            // also makes the narrowing to int below lossless.
            if (root.decimals < 0 || root.decimals > kMaxTokenDecimals)
                throw std::out_of_range("the token names " + std::to_string(root.decimals) + " decimals");
            currency = Currency::withDecimals(root.symbol, int(root.decimals));
        } catch (const std::exception &error) {
            // An expected outcome, as the callback may be the token's root or something else,
            // hence the debug level and no return.
            qCDebug(lcWiring).noquote() << "no token wallet at the callback address:" << QString::fromUtf8(error.what());
        }
        // Second try: the address is looked up as a known token contract, and its upper-cased
        // symbol is the key into the currency registry. A symbol the registry lacks leaves the
        // currency empty.
        if (!currency && assets) {
            if (const auto token = assets->maybeGetTokenContract(callback, current))
                currency = CurrencyRegistry::instance().find(CurrencyKey::ofCode(token->symbol.toUpper()));
        }
    }
    // Zero decimals leave the count unscaled: 1500 tokens stay 1500, with no guess at the token's
    // real decimals.
    if (!currency)
        currency = Currency::withDecimals(QStringLiteral("."), 0);
    co_return formatImproved(Money(toMinorUnits(tokens), *currency));
}

} // namespace

std::optional<ApprovalsListenerModel::Wiring> walletLayerWiring()
{
    DiContainer &locator = walletLocator();
    // These six are required, since they are resolved and dereferenced below without a further
    // check. If one is missing, start() returns false and may be called again once the layer is
    // up.
    if (!locator.isRegistered<BrowserApprovalsService>() || !locator.isRegistered<PermissionsService>() ||
        !locator.isRegistered<CurrentAccountsService>() || !locator.isRegistered<KestromRepository>() ||
        !locator.isRegistered<WalletFeeService>() || !locator.isRegistered<KestromCore>())
        return std::nullopt;
    // The wallet layer lives for the process.
    std::shared_ptr<CurrentAccountsService> accounts = locator.resolve<CurrentAccountsService>();
    std::shared_ptr<KestromRepository> hub = locator.resolve<KestromRepository>();
    std::shared_ptr<WalletFeeService> fees = locator.resolve<WalletFeeService>();
    std::shared_ptr<KestromCore> core = locator.resolve<KestromCore>();
    // Optional: without it a swap back's count can still be read from the token wallet, but not
    // from the known tokens.
    std::shared_ptr<AssetsService> assets =
        locator.isRegistered<AssetsService>() ? locator.resolve<AssetsService>() : nullptr;
    // Stays null unless all three services are there; the key lookup below then falls back to the
    // account's own key.
    std::shared_ptr<ITransferTokens> tokens;
    if (assets && locator.isRegistered<GeneralStorageService>() && locator.isRegistered<CurrenciesService>()) {
        // The plain pointer does not keep the repository alive; the callback relies on the wallet
        // layer outliving it.
        KestromRepository *from = hub.get();
        tokens = std::make_shared<AssetsTransferTokens>(*locator.resolve<GeneralStorageService>(), *assets,
                                                        *locator.resolve<CurrenciesService>(),
                                                        [from] { return from->transports().currentTransport(); });
    }

    // Sources keeps references to the services, not the shared pointers resolved for them, so they
    // stay valid only while the wallet layer holds those services.
    ApprovalsListenerModel::Wiring wiring{
        ApprovalsListener::Sources{
            *locator.resolve<BrowserApprovalsService>(), *locator.resolve<PermissionsService>(),
            [accounts]() -> std::optional<std::vector<KeyAccount>> {
                // None means there is no key yet, which differs from a key with an empty account
                // list. The caller gets a copy of the accounts.
                const auto &list = accounts->currentAccounts();
                if (!list)
                    return std::nullopt;
                return list->accounts;
            },
            [accounts] { return accounts->currentActiveAccount(); }},
        [hub, core, tokens](walletcore::Address sender,
                            std::function<void(std::optional<SenderKeys>)> update) -> std::shared_ptr<void> {
            // The sheet shows the current network's native token.
            const SharedStrategy current =
                hub->transports().hasTransport() ? hub->transports().currentTransport() : nullptr;
            TransferHub transfer = TransferHub::of(*hub, *core);
            if (!tokens || !current || !current->network) {
                // Nothing to follow here: the account's key stands as both the signer and the sole
                // custodian, so the sheet shows its public key row. The update runs before this
                // function returns, and the null result means no later ones will come. An unknown
                // sender gives none, which keeps Submit disabled.
                const auto account = transfer.findAccount ? transfer.findAccount(sender) : std::nullopt;
                update(account ? std::optional(SenderKeys{account->publicKey, {account->publicKey}}) : std::nullopt);
                return nullptr;
            }
            return followSigningKeys(std::move(transfer), tokens, std::move(sender),
                                     current->network->nativeTokenAddress(), std::move(update));
        },
        [hub, core, fees](SendMessageSheetInput input, std::function<void(SendFees)> update) -> std::shared_ptr<void> {
            // Stays none when the message has no payload or it fails to encode; the failure is
            // logged and the calculation is still started.
            std::optional<std::string> body;
            try {
                if (input.payload)
                    body = helpers::encodeInternalInput(*core, input.payload->abi.toStdString(), input.payload->params,
                                                        input.payload->method.toStdString());
            } catch (const std::exception &error) {
                qCWarning(lcWiring).noquote() << "the payload does not encode:" << QString::fromUtf8(error.what());
            }
            auto bloc = std::make_shared<TonWalletSendBloc>(
                TonWalletSendBloc::Request{input.sender, input.amount, std::nullopt, input.recipient,
                                           input.knownPayload, body},
                TransferHub::of(*hub, *core), *fees);
            // Set before the prepare event is added, so the preparation finds the destination in
            // place.
            bloc->repackedDestination = input.recipient;
            TonWalletSendBloc *raw = bloc.get();
            // The slot captures the plain pointer: a shared one, held by the bloc's own
            // connection, would keep the bloc alive for good. With the bloc as context the
            // connection ends with it.
            QObject::connect(raw, &BlocBase::stateChanged, raw, [raw, hub, update] { update(feesOf(*hub, raw->state())); });
            // Added after the connection is made, so that no state change is missed. The pointer
            // returned next owns the bloc through its deleter, which means the model's reset of
            // m_feeCalculation is what closes it.
            raw->add(TonWalletSendPrepareEvent{});
            // Closing disposes the prepared message with the sheet.
            return std::shared_ptr<void>(raw, [bloc](void *) { bloc->closeBloc(); });
        },
        [](QQuickItem *context) { return ApprovalsListenerModel::authenticate(context); },
        [hub](const walletcore::BigInt &amount) { return nativeText(*hub, amount); },
        [hub, core, assets](walletcore::BigInt tokens, walletcore::Address callback) {
            return swapBackTokensText(hub, core, assets, std::move(tokens), std::move(callback));
        }};
    return wiring;
}

} // namespace quelt::browser
