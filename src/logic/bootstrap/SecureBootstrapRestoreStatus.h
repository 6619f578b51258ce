#pragma once

#include <QList>
#include <QString>

namespace quelt {

// The restore of the message keys that follows an unlock, for the screen.
struct SecureBootstrapRestoreStatus {
    enum class Stage { None, Downloading, Restoring, Done, Failed };
    // Why the restore failed as a whole.
    enum class Problem { None, NoKey, NoBackup, OtherKey, Server };
    // Why one room's old messages stay closed.
    enum class RoomProblem { Undecryptable, DownloadFailed, NotInBackup };
    struct Room {
        QString name;
        RoomProblem problem = RoomProblem::Undecryptable;
    };
    Stage stage = Stage::None;
    int done = 0;
    int total = 0;
    Problem problem = Problem::None;
    QList<Room> rooms;

    bool running() const { return stage == Stage::Downloading || stage == Stage::Restoring; }
};

} // namespace quelt
