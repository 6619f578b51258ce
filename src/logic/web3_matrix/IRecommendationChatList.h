#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace quelt {

// The chat list as the recommendations read it: its current rows in list
// order, and a notice after every rebuild of the rows.
class IRecommendationChatList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IRecommendationChatList() override = default;

    // `directPartnerId` is empty for a room without a direct-chat partner.
    using RowVisitor = std::function<void(const QString &roomId, bool isDirect, const QString &directPartnerId)>;
    virtual void visitRows(const RowVisitor &visit) const = 0;

signals:
    void rowsChanged();
};

} // namespace quelt
