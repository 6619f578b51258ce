#pragma once

#include "Recommendation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

namespace quelt {

class ILaunchUrlManager;
class RecommendationsProvider;

// The Explore tab: one row per recommendation of the homeserver, in its
// order, with the "New" pill for a flagged record whose room the user has
// not joined. `loading` (the shimmer) holds only until the first load ends.
//
// A tap on a site opens its address when it is a web address (the
// program's own links among them); every other kind goes through the chat
// navigation, which asks for a wallet account where one is needed.
class RecommendationsModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        KindRole,
        TitleRole,
        DescriptionRole,
        LogoRole,
        ShowsNewRole,
    };
    Q_ENUM(Role)

    struct Services {
        RecommendationsProvider *recommendations = nullptr;
        // Opens a record through the chat navigation (not waited for).
        std::function<void(const Recommendation &)> navigate;
        ILaunchUrlManager *launcher = nullptr;
        // Whether a room of the client is joined (for the "New" pill); null
        // counts every room as not joined.
        std::function<bool(const QString &roomId)> isJoined;
    };

    explicit RecommendationsModel(QObject *parent = nullptr);
    RecommendationsModel(Services services, QObject *parent = nullptr);
    ~RecommendationsModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isLoading() const;
    Q_INVOKABLE void activate(int row);

    // "site", "matrix_room", "nft_room", "dapp", "ai_assistant" or "token_room".
    static QString kindOf(const Recommendation &record);
    // A site's address opens only as a web address with a host.
    static bool isOpenableSite(const QString &address);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void loadingChanged();

private:
    void attach(Services services);
    void rebuild();
    bool showsNew(const Recommendation &record) const;

    Services m_services;
    std::vector<std::shared_ptr<void>> m_held;
    QList<Recommendation> m_records;
    bool m_wasLoading = false;
};

} // namespace quelt
