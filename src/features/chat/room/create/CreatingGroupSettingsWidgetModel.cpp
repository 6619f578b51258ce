/*
 * Holds the group being configured as one value: setters for its fields edit a copy and pass it to
 * replace, which stores and announces it. Choosing a gate marks the input invalid until that gate
 * gets a usable value, and this flag or a running creation blocks create. The token chooser is a
 * child object kept only for token entry; it reports back through setToken, setTokenAmount and
 * setTokenLink. Creation is a coroutine that can outlive this object, so it works on copies and
 * checks m_alive before touching members again.
 */
#include "CreatingGroupSettingsWidgetModel.h"

#include "TokenChooser.h"

#include <QVariantMap>

namespace quelt::room {

CreatingGroupSettingsWidgetModel::CreatingGroupSettingsWidgetModel(CreateGroupModel group,
                                                                   std::shared_ptr<CreatingGroupSettingsModel> model,
                                                                   QList<GateToken> walletTokens, QObject *parent)
    : QObject(parent), m_group(std::move(group)), m_model(std::move(model)), m_walletTokens(std::move(walletTokens))
{
}

// A suspended createGroup reads the shared flag before it touches members, and dispose keeps a
// finished creation from opening the group. The creation itself is not cancelled.
CreatingGroupSettingsWidgetModel::~CreatingGroupSettingsWidgetModel()
{
    *m_alive = false;
    m_model->dispose();
}

void CreatingGroupSettingsWidgetModel::replace(CreateGroupModel group)
{
    m_group = std::move(group);
    emit groupChanged();
}

void CreatingGroupSettingsWidgetModel::setInvalid(bool invalid)
{
    if (m_invalidInput == invalid)
        return;
    m_invalidInput = invalid;
    emit validityChanged();
}

void CreatingGroupSettingsWidgetModel::setCreating(bool creating)
{
    if (m_creating == creating)
        return;
    m_creating = creating;
    emit validityChanged();
}

void CreatingGroupSettingsWidgetModel::setIsPrivate(bool isPrivate)
{
    auto next = m_group;
    next.isPrivate = isPrivate;
    replace(std::move(next));
    emit privacyChanged();
}

void CreatingGroupSettingsWidgetModel::setIsEncrypted(bool encrypted)
{
    auto next = m_group;
    next.isEnableEncryption = encrypted;
    replace(std::move(next));
}

void CreatingGroupSettingsWidgetModel::setRoomType(int type)
{
    const RoomEntryType before = m_roomType;
    auto next = m_group;
    switch (type) {
    case static_cast<int>(RoomEntryType::standard):
        m_roomType = RoomEntryType::standard;
        next.nftAddress.reset();
        next.walletToken.reset();
        next.walletTokenLink.reset();
        next.walletTokenAmount.reset();
        setInvalid(false);
        break;
    case static_cast<int>(RoomEntryType::nft):
        // Returning here drops the edited copy before anything is stored or emitted, so a refused
        // type leaves the current one in force.
        if (!isEver() || !nftOffered())
            return;
        m_roomType = RoomEntryType::nft;
        // The gate has no accepted value yet, so Create stays blocked until setNftAddress receives
        // a non-empty address.
        setInvalid(true);
        next.walletToken.reset();
        next.walletTokenLink.reset();
        next.walletTokenAmount.reset();
        break;
    case static_cast<int>(RoomEntryType::token):
        if (!isEver() || !tokenOffered())
            return;
        m_roomType = RoomEntryType::token;
        setInvalid(true);
        next.nftAddress.reset();
        break;
    default:
        return;
    }
    replace(std::move(next));
    if (m_tokenChooser && m_roomType != RoomEntryType::token) {
        // deleteLater lets a call still running in the old chooser finish; the pointer is cleared
        // before roomTypeChanged, so readers of tokenChooser then get null.
        m_tokenChooser->deleteLater();
        m_tokenChooser = nullptr;
    }
    if (m_roomType == RoomEntryType::token && before != RoomEntryType::token)
        m_tokenChooser = new RoomTokenSelectorModel(*this, [this](const QString &key) { return text(key); }, this);
    emit roomTypeChanged();
}

void CreatingGroupSettingsWidgetModel::setNftAddress(const std::optional<QString> &address)
{
    setInvalid(!address || address->isEmpty());
    auto next = m_group;
    next.nftAddress = address;
    replace(std::move(next));
}

QVariantList CreatingGroupSettingsWidgetModel::nftCollections() const
{
    QVariantList rows;
    const auto collections = userNftCollections();
    for (auto it = collections.cbegin(); it != collections.cend(); ++it) {
        rows.append(QVariantMap{{QStringLiteral("address"), it.key()},
                                {QStringLiteral("name"), it->name.value_or(QString())},
                                {QStringLiteral("selected"), m_group.nftAddress == it.key()}});
    }
    return rows;
}

QString CreatingGroupSettingsWidgetModel::nftHeader() const
{
    if (m_group.nftAddress) {
        const auto collections = userNftCollections();
        const auto found = collections.constFind(*m_group.nftAddress);
        if (found != collections.cend() && found->name)
            return *found->name;
    }
    return text(QStringLiteral("create_group_choose_nft"));
}

// Amount and link belonged to the previous token, so both are dropped and Create stays blocked
// until setTokenAmount accepts an amount.
void CreatingGroupSettingsWidgetModel::setToken(const GateToken &token)
{
    setInvalid(true);
    auto next = m_group;
    next.walletToken = token;
    next.walletTokenLink.reset();
    next.walletTokenAmount.reset();
    replace(std::move(next));
}

void CreatingGroupSettingsWidgetModel::setTokenAmount(const std::optional<TokenAmount> &amount)
{
    // Without a token the balance is 0 and no amount passes. With a balance of 500, 500 is
    // accepted, while 0 and 501 block Create and clear the stored amount.
    const MinorUnits balance = m_group.walletToken ? tokenBalance(*m_group.walletToken) : MinorUnits(0);
    auto next = m_group;
    if (amount && amount->value > 0 && amount->value <= balance) {
        setInvalid(false);
        next.walletTokenAmount = amount;
    } else {
        setInvalid(true);
        next.walletTokenAmount.reset();
    }
    replace(std::move(next));
}

void CreatingGroupSettingsWidgetModel::setTokenLink(const QString &link)
{
    auto next = m_group;
    next.walletTokenLink = link;
    replace(std::move(next));
}

void CreatingGroupSettingsWidgetModel::setWalletTokens(QList<GateToken> tokens)
{
    m_walletTokens = std::move(tokens);
    emit offeredChanged();
    if (m_tokenChooser)
        m_tokenChooser->refresh();
}

void CreatingGroupSettingsWidgetModel::followAssets(const std::shared_ptr<IGroupGateAssets> &assets)
{
    if (!assets)
        return;
    setWalletTokens(assets->tokens());
    // The lambda is stored with the sender's connection, so a shared_ptr captured there would make
    // the assets keep themselves alive.
    std::weak_ptr<IGroupGateAssets> weak = assets;
    connect(assets.get(), &IGroupGateAssets::changed, this, [this, weak] {
        if (const auto current = weak.lock())
            setWalletTokens(current->tokens());
    });
}

QCoro::Task<> CreatingGroupSettingsWidgetModel::createGroup()
{
    setCreating(true);
    // These copies live in the coroutine frame. After the co_await this object may be gone, and
    // only the shared flag can tell.
    const auto alive = m_alive;
    const auto model = m_model;
    const CreateGroupModel group = m_group;
    co_await model->createGroup(group);
    if (*alive)
        setCreating(false);
}

void CreatingGroupSettingsWidgetModel::create()
{
    if (nextDisabled())
        return;
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // whereas captures would vanish with the temporary lambda at its first suspension.
    [](QPointer<CreatingGroupSettingsWidgetModel> self) -> QCoro::Task<> {
        if (self)
            co_await self->createGroup();
    }(this);
}

} // namespace quelt::room
