#include "CreateGroupModel.h"

#include <QJsonArray>

namespace quelt::room {

namespace {

bool sameToken(const std::optional<GateToken> &a, const std::optional<GateToken> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->id() == b->id();
}

// The gate names the chain the extension checks balances on: both networks
// of the native-coin family share "everscale".
QString gateChainName(UserWalletBlockchain chain)
{
    if (chain == UserWalletBlockchain::venom)
        return wireName(UserWalletBlockchain::everscale);
    return wireName(chain);
}

QString gateTokenAddress(const GateToken &token)
{
    if (!token.address.isEmpty())
        return token.address;
    // A native coin: the address stands in for its contract.
    if (token.chain == UserWalletBlockchain::everscale || token.chain == UserWalletBlockchain::venom)
        return QStringLiteral("EVER");
    return token.symbol;
}

} // namespace

bool operator==(const CreateGroupModel &a, const CreateGroupModel &b)
{
    return a.name == b.name && a.isPrivate == b.isPrivate && a.isEnableEncryption == b.isEnableEncryption
        && a.selectUsers == b.selectUsers && a.photo == b.photo && a.nftAddress == b.nftAddress
        && sameToken(a.walletToken, b.walletToken) && a.walletTokenLink == b.walletTokenLink
        && a.walletTokenAmount == b.walletTokenAmount;
}

QDebug operator<<(QDebug debug, const CreateGroupModel &model)
{
    QDebugStateSaver saver(debug);
    const auto opt = [](const auto &value) -> QString {
        if (!value)
            return QStringLiteral("null");
        if constexpr (std::is_same_v<std::decay_t<decltype(*value)>, bool>)
            return *value ? QStringLiteral("true") : QStringLiteral("false");
        else
            return *value;
    };
    QStringList users;
    for (const auto &user : model.selectUsers)
        users << user.userId;
    debug.nospace() << "CreateGroupModel(name: " << opt(model.name) << ", isPrivate: " << opt(model.isPrivate)
                    << ", isEnableEncryption: " << opt(model.isEnableEncryption) << ", selectUsers: ["
                    << users.join(QStringLiteral(", ")) << "], photo: "
                    << (model.photo ? model.photo->name : QStringLiteral("null")) << ", nftAddress: "
                    << opt(model.nftAddress) << ", walletToken: "
                    << (model.walletToken ? model.walletToken->id() : QStringLiteral("null"))
                    << ", walletTokenLink: " << opt(model.walletTokenLink) << ", walletTokenAmount: "
                    << (model.walletTokenAmount ? model.walletTokenAmount->text : QStringLiteral("null")) << ")";
    return debug;
}

QJsonObject tokenGateContent(const GateToken &token, const TokenAmount &amount, const std::optional<QString> &link)
{
    const bool webIcon = token.iconUrl && token.iconUrl->startsWith(QLatin1String("http"));
    return QJsonObject{
        {QStringLiteral("token_address"), gateTokenAddress(token)},
        {QStringLiteral("blockchain"), gateChainName(token.chain)},
        {QStringLiteral("token_link"), link ? QJsonValue(*link) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("amount"), QString::fromStdString(amount.value.str())},
        {QStringLiteral("amountStr"), amount.text},
        {QStringLiteral("decimals"), token.decimals},
        {QStringLiteral("symbol"), token.symbol},
        {QStringLiteral("iconUrl"), webIcon ? QJsonValue(*token.iconUrl) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("name"), token.name},
    };
}

matrix::CreateRoomRequest createGroupRequest(const CreateGroupModel &model)
{
    matrix::CreateRoomRequest request;
    const bool encrypted = model.encrypted();
    if (encrypted) {
        matrix::StateEventInit visibility{QStringLiteral("m.room.history_visibility"), QString(),
                                          {{QStringLiteral("history_visibility"), QStringLiteral("joined")}}};
        visibility.omitStateKey = true;
        request.initialState.append(visibility);
    }
    if (model.nftAddress)
        request.initialState.append({QString::fromLatin1(nftGateEventType), QString(),
                                     {{QStringLiteral("collection"), *model.nftAddress},
                                      {QStringLiteral("join_hint"), QString()}}});
    if (model.walletToken && model.walletTokenAmount)
        request.initialState.append({QString::fromLatin1(tokenGateEventType), QString(),
                                     tokenGateContent(*model.walletToken, *model.walletTokenAmount,
                                                      model.walletTokenLink)});
    if (encrypted) {
        const bool listed = std::any_of(request.initialState.cbegin(), request.initialState.cend(),
                                        [](const auto &e) { return e.type == QLatin1String("m.room.encryption"); });
        if (!listed) {
            matrix::StateEventInit encryption{QStringLiteral("m.room.encryption"), QString(),
                                              {{QStringLiteral("algorithm"), QStringLiteral("m.megolm.v1.aes-sha2")}}};
            encryption.omitStateKey = true;
            request.initialState.append(encryption);
        }
    }
    for (const auto &user : model.selectUsers)
        request.invite << user.userId;
    request.name = model.name.value_or(QString());
    request.preset = model.privateGroup() ? QStringLiteral("private_chat") : QStringLiteral("public_chat");
    request.visibility = model.privateGroup() ? QStringLiteral("private") : QStringLiteral("public");
    request.sendEmptyLists = true;
    return request;
}

} // namespace quelt::room
