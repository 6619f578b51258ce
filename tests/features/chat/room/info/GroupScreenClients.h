#pragma once

// Alice's group "Chess" on "Openings" on the test homeserver with the other
// users invited, and the group screen's view model as one of them sees it,
// counting the errors it reports and its trips home.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "RoomGroupWidgetModel.h"
#include "SignedInClient.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace quelt::test {

class GroupScreenClients : public ::testing::Test {
protected:
    // Signs the users in, Alice first.
    void signIn(std::initializer_list<const char *> users)
    {
        for (const char *name : users)
            clients.push_back(tesths::registerAndSignIn(name, transport).client);
    }

    // Alice makes the group with everyone else invited, power levels as
    // `powerLevels` sets them.
    void createChess(const QJsonObject &powerLevels)
    {
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = "Chess";
        create.topic = "Openings";
        for (std::size_t i = 1; i < clients.size(); ++i)
            create.invite << clients[i]->userId();
        create.powerLevelContentOverride = powerLevels;
        roomId = await(alice().createRoom(create));
    }

    matrix::MatrixClient &alice() { return *clients[0]; }
    matrix::MatrixClient &bob() { return *clients[1]; }

    // The screen's view model for `client`; going home is counted here.
    std::unique_ptr<room::RoomGroupWidgetModel> screenOf(matrix::MatrixClient &client,
                                                         room::RoomGroupWidgetModel::Services actions = {})
    {
        room::RoomGroupModel::Services services;
        services.client = &client;
        services.roomId = roomId;
        services.onError = [this](std::exception_ptr) { ++errors; };
        actions.goHome = [this] { ++wentHome; };
        auto screen = std::make_unique<room::RoomGroupWidgetModel>(
            std::make_shared<room::RoomGroupModel>(std::move(services)), std::move(actions));
        screen->init();
        return screen;
    }

    matrix::QtHttpTransport transport;
    std::vector<std::unique_ptr<matrix::MatrixClient>> clients;
    QString roomId;
    int errors = 0;
    int wentHome = 0;
};

} // namespace quelt::test
