#include "RouteTables.h"

namespace quelt {

const QStringList &RouteTables::signedOutRoutes()
{
    static const QStringList names{"onboarding", "login", "login_password", "login_wallet", "signup_screen"};
    return names;
}

const QStringList &RouteTables::signedInRoutes()
{
    static const QStringList names{
        "home_screen",        "room_user_screen",       "creating_group_screen",
        "contacts_screen",    "room_group_screen",      "settings_screen",
        "wallet_screen",      "browser_screen",         "secure_screen",
        "picture_edit_screen", "forward_screen",        "digital_persons_screen",
        "digital_persons_splash_screen", "orvane_screen", "orvane_welcome_screen",
        "orvane_social_screen", "quelt_matrix_logs",    "test_custom_html_message",
        "user_call_screen",
    };
    return names;
}

const QStringList &RouteTables::desktopPopupRoutes()
{
    static const QStringList names{"room_group_screen", "add_members_list", "settings_screen",
                                   "room_user_screen",  "wallet_connect",   "forward_screen",
                                   "creating_group_screen", "wallet_screen", "secure_screen"};
    return names;
}

const QStringList &RouteTables::chatsRoutes()
{
    static const QStringList names{"user_chat_screen", "group_chat_screen", "saved_messages_chat_screen",
                                   "digital_person_chat_screen", "empty_chats_screen", "room_navigation",
                                   "room_threads", "group_chat_event_thread", "user_chat_event_thread"};
    return names;
}

const QStringList &RouteTables::chatsNavigatorRoutes()
{
    static const QStringList names{"empty_chats_screen", "user_chat_screen", "group_chat_screen",
                                   "saved_messages_chat_screen", "digital_person_chat_screen",
                                   "group_chat_event_thread", "user_chat_event_thread", "room_navigation"};
    return names;
}

const QStringList &RouteTables::reservedRoutes()
{
    static const QStringList names{"add_members_list", "room_threads", "wallet_connect"};
    return names;
}

const QList<std::pair<QString, QString>> &RouteTables::unbuiltRoutes()
{
    static const QList<std::pair<QString, QString>> routes{};
    return routes;
}

} // namespace quelt
