#pragma once

// The settings step of the group wizard: privacy, encryption and, on a
// server with the blockchain extension, who may enter; it keeps the group
// model current, decides whether Create is enabled and runs the creation.

#include "GroupCreation.h"
#include "GroupGateAssets.h"
#include "RoomTokenSelectorModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

namespace quelt::room {

enum class RoomEntryType { standard = 0, nft = 1, token = 2 };

class CreatingGroupSettingsWidgetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEver READ isEver CONSTANT FINAL)
    Q_PROPERTY(int roomType READ roomTypeIndex NOTIFY roomTypeChanged FINAL)
    Q_PROPERTY(bool isPrivate READ isPrivate NOTIFY privacyChanged FINAL)
    Q_PROPERTY(bool invalidInput READ invalidInput NOTIFY validityChanged FINAL)
    Q_PROPERTY(bool nextDisabled READ nextDisabled NOTIFY validityChanged FINAL)
    Q_PROPERTY(bool creating READ creating NOTIFY validityChanged FINAL)
    Q_PROPERTY(bool nftOffered READ nftOffered NOTIFY offeredChanged FINAL)
    Q_PROPERTY(bool tokenOffered READ tokenOffered NOTIFY offeredChanged FINAL)
    Q_PROPERTY(QVariantList nftCollections READ nftCollections NOTIFY groupChanged FINAL)
    Q_PROPERTY(QString nftHeader READ nftHeader NOTIFY groupChanged FINAL)
    Q_PROPERTY(QObject *tokenChooser READ tokenChooser NOTIFY roomTypeChanged FINAL)
public:
    CreatingGroupSettingsWidgetModel(CreateGroupModel group, std::shared_ptr<CreatingGroupSettingsModel> model,
                                     QList<GateToken> walletTokens, QObject *parent = nullptr);
    ~CreatingGroupSettingsWidgetModel() override;

    const CreateGroupModel &group() const { return m_group; }
    bool isEver() const { return m_model->isEver(); }
    QMap<QString, NftRoomCollection> userNftCollections() const { return m_model->userNftCollections(); }
    RoomEntryType roomType() const { return m_roomType; }
    int roomTypeIndex() const { return static_cast<int>(m_roomType); }
    bool isPrivate() const { return m_group.privateGroup(); }
    bool invalidInput() const { return m_invalidInput; }
    bool creating() const { return m_creating; }
    bool nextDisabled() const { return m_creating || m_invalidInput; }
    const QList<GateToken> &walletTokens() const { return m_walletTokens; }
    bool nftOffered() const { return !userNftCollections().isEmpty(); }
    bool tokenOffered() const { return !m_walletTokens.isEmpty(); }

    Q_INVOKABLE void setIsPrivate(bool isPrivate);
    Q_INVOKABLE void setIsEncrypted(bool encrypted);
    // A type that is not offered is ignored.
    Q_INVOKABLE void setRoomType(int type);
    void setNftAddress(const std::optional<QString> &address);
    Q_INVOKABLE void chooseNft(const QString &address) { setNftAddress(address); }
    // The user's collections in the map's order: address, name, selected.
    QVariantList nftCollections() const;
    // "Choose NFT" until a collection with a name is chosen.
    QString nftHeader() const;
    void setToken(const GateToken &token);
    void setTokenAmount(const std::optional<TokenAmount> &amount);
    Q_INVOKABLE void setTokenLink(const QString &link);
    // The wallet's token list changed while the step is shown.
    void setWalletTokens(QList<GateToken> tokens);
    // Takes the wallet's tokens now and follows their changes while the
    // step lives.
    void followAssets(const std::shared_ptr<IGroupGateAssets> &assets);

    // Create: runs the creation; `creating` is true until it has ended.
    QCoro::Task<> createGroup();
    Q_INVOKABLE void create();

    // A fresh chooser each time token entry is chosen; null otherwise.
    QObject *tokenChooser() const { return m_tokenChooser; }
    RoomTokenSelectorModel *tokenSelector() const { return m_tokenChooser; }

    // The view's texts by catalog key.
    void setTexts(std::function<QString(const QString &)> texts) { m_texts = std::move(texts); }
    Q_INVOKABLE QString text(const QString &key) const { return m_texts ? m_texts(key) : key; }

signals:
    void roomTypeChanged();
    void privacyChanged();
    void validityChanged();
    void offeredChanged();
    void groupChanged();

private:
    void setInvalid(bool invalid);
    void setCreating(bool creating);
    void replace(CreateGroupModel group);

    CreateGroupModel m_group;
    std::shared_ptr<CreatingGroupSettingsModel> m_model;
    QList<GateToken> m_walletTokens;
    RoomEntryType m_roomType = RoomEntryType::standard;
    bool m_invalidInput = false;
    bool m_creating = false;
    std::function<QString(const QString &)> m_texts;
    RoomTokenSelectorModel *m_tokenChooser = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::room
