#pragma once

#include "RoomGroupSettingsProvider.h"
#include "TextLookup.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt::room {

// The permission settings screen's state: each row's title and the role it
// shows, the loading state while a change is in flight, and the choice of a
// role for a row.
class RoomGroupSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made with its provider")
    // Each row: {title, role} with role 0 administration, 1 moderation, 2 user.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList roleTitles READ roleTitles CONSTANT)
public:
    RoomGroupSettingsViewModel(RoomGroupSettingsProvider &provider, TextLookup texts, QObject *parent = nullptr);

    QVariantList rows() const;
    bool loading() const { return m_provider.isLoading(); }
    QString title() const { return m_texts(QStringLiteral("room_permission_settings_title")); }
    QStringList roleTitles() const;

    // Sets the row's required role; nothing when the row has it already.
    Q_INVOKABLE void choose(int row, int role);

signals:
    void changed();
    // The server took the change (the rows follow with its sync).
    void changeSucceeded(const QString &message);

private:
    QCoro::Task<> runChange(RoomPermission row, PermissionRole role);

    RoomGroupSettingsProvider &m_provider;
    TextLookup m_texts;
    // The role just chosen, shown until the change has ended.
    std::optional<std::pair<int, PermissionRole>> m_chosen;
};

} // namespace quelt::room
