#pragma once

#include "TestHomeserver.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <mutex>

namespace quelt::tesths {

// The quest API some homeservers carry, kept per user in memory:
//
//   GET  /_venom/quests               the required quests the user has been
//                                     reported ({"quests": [...]})
//   POST /_venom/participant_address  {"address": "<workchain>:<64 hex>"};
//                                     400 M_INVALID_PARAM for anything else,
//                                     otherwise the participant quest passes
//   GET  /_social_quests/epochs       the user's epochs, as the operator set
//                                     them (an empty list unless set)
//
// Every quest path needs one of the server's access tokens (401
// M_UNKNOWN_TOKEN otherwise). How a quest comes to be passed is the
// operator's business on a real server; here it is set through an operator
// API on the same server, with no token, as an administrator would:
//
//   PUT /_quests_admin/v1/users/<user id>/quests  {"wallet": true, "room1": false, ...}
//       reports each named quest with that outcome (a quest left out is not
//       reported, except the wallet quest, which every user has)
//   PUT /_quests_admin/v1/users/<user id>/epochs  [<epoch>, ...]
//       the user's epochs from then on, served as given
class LoopbackQuestExtension {
public:
    void mountOn(TestHomeserver &server);
    TestHomeserver::ExtensionResponse answer(const TestHomeserver::ExtensionRequest &request);

private:
    struct Quest {
        bool passed = false;
        qint64 startedAt = 0;
        QString address;
    };
    struct UserQuests {
        QHash<QString, Quest> quests;
        QJsonArray epochs;
    };
    UserQuests &userLocked(const QString &userId);
    TestHomeserver::ExtensionResponse questsOf(const QString &userId);
    TestHomeserver::ExtensionResponse postAddress(const QString &userId, const QByteArray &body);
    TestHomeserver::ExtensionResponse operatorRequest(const TestHomeserver::ExtensionRequest &request);

    std::mutex m_mutex;
    QHash<QString, UserQuests> m_users;
};

} // namespace quelt::tesths
