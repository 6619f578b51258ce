#pragma once

#include "Clock.h"
#include "RoomPermissions.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <stdexcept>

namespace quelt::matrix {
class MatrixClient;
struct SyncUpdate;
} // namespace quelt::matrix

namespace quelt::room {

class RoomPermissionChangeError : public std::runtime_error {
public:
    explicit RoomPermissionChangeError(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString &message() const { return m_message; }
    QString toString() const { return QStringLiteral("RoomPermissionChangeError: ") + m_message; }

private:
    QString m_message;
};

class RoomPermissionChangePermissionDeniedError : public RoomPermissionChangeError {
public:
    RoomPermissionChangePermissionDeniedError()
        : RoomPermissionChangeError(kPermissionDeniedMessage)
    {
    }
};

// The permission settings of one group room: the nine rows at the levels the
// room's power levels give them, and the change of one row at a time. A
// change keeps the provider loading until a sync carries the room's new
// power levels, or 30 s have passed; either way the rows are then re-read.
class RoomGroupSettingsProvider : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kConfirmWait{30};

    RoomGroupSettingsProvider(matrix::MatrixClient &client, QString roomId, Clock &clock = Clock::system(),
                              QObject *parent = nullptr);
    ~RoomGroupSettingsProvider() override;

    const QList<RoomPermission> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }

    // Throws RoomPermissionChangePermissionDeniedError before anything
    // changes when the user may not send power levels, and
    // RoomPermissionChangeError or the request's error when the change
    // failed (loading has ended then).
    QCoro::Task<> editPowerLevel(RoomPermission row, PermissionRole role);

signals:
    void changed();
    // A change's confirming sync did not come in time.
    void confirmTimedOut();

private:
    void readPermissions();
    void onSynced(const matrix::SyncUpdate &update);
    void endLoading();

    QPointer<matrix::MatrixClient> m_client;
    QString m_roomId;
    Clock &m_clock;
    QList<RoomPermission> m_items;
    bool m_loading = false;
    std::unique_ptr<ClockTimer> m_confirmTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::room
