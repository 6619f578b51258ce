// Every plural and argument form that the German, Spanish and French
// catalogs fix, called the way the accessor calls them.
#include "Intl.h"
#include "MessagesAll.h"
#include "S.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace quelt {
namespace {

using texts::Intl;

struct FormCase {
    const char *language;
    const char *key;
    QVariantList arguments;
    const char *expected;
};

void PrintTo(const FormCase &c, std::ostream *os)
{
    *os << c.language << " " << c.key << "(" << qPrintable(QVariant(c.arguments).toStringList().join(QLatin1Char(',')))
        << ")";
}

QVariantList n(qint64 count)
{
    return {count};
}

QVariantList t(std::initializer_list<const char *> texts)
{
    QVariantList out;
    for (const char *text : texts)
        out << QString::fromUtf8(text);
    return out;
}

std::vector<FormCase> germanForms()
{
    return {
        {"de", "chat_message_info_emoji_users_count", n(0), "0 Benutzer"},
        {"de", "chat_message_info_emoji_users_count", n(1), "1 Benutzer"},
        {"de", "chat_message_info_emoji_users_count", n(5), "5 Benutzer"},
        {"de", "members_permission_alert_assign_users_role_title", n(0), "0 Nutzern eine neue Rolle zuweisen?"},
        {"de", "members_permission_alert_assign_users_role_title", n(1), "1 Nutzer eine neue Rolle zuweisen?"},
        {"de", "members_permission_alert_assign_users_role_title", n(3), "3 Nutzern eine neue Rolle zuweisen?"},
        {"de", "members_permission_alert_ban_users_title", n(0), "0 Nutzer blockieren?"},
        {"de", "members_permission_alert_ban_users_title", n(1), "1 Nutzer blockieren?"},
        {"de", "members_permission_alert_ban_users_title", n(4), "4 Nutzer blockieren?"},
        {"de", "members_permission_alert_kick_users_title", n(1), "1 Nutzer aus der Gruppe entfernen?"},
        {"de", "members_permission_alert_kick_users_title", n(3), "3 Nutzer aus der Gruppe entfernen?"},
        {"de", "members_permission_alert_unban_users_title", n(1), "1 Nutzer entsperren?"},
        {"de", "members_permission_alert_unban_users_title", n(3), "3 Nutzer entsperren?"},
        {"de", "room_group_members_count", n(0), "0 Mitglieder"},
        {"de", "room_group_members_count", n(1), "1 Mitglied"},
        {"de", "room_group_members_count", n(2), "2 Mitglieder"},
        {"de", "room_group_members_count", n(21), "21 Mitglieder"},
        {"de", "room_group_members_count", n(1000), "1000 Mitglieder"},
        {"de", "thread_messages_count", n(0), "0 Nachrichten"},
        {"de", "thread_messages_count", n(1), "1 Nachricht"},
        {"de", "thread_messages_count", n(12), "12 Nachrichten"},
        {"de", "welcome_servers_title_search_result", n(0), "0 Ergebnisse"},
        {"de", "welcome_servers_title_search_result", n(1), "1 Ergebnis"},
        {"de", "welcome_servers_title_search_result", n(6), "6 Ergebnisse"},
        {"de", "blocked_users_unblock_user_title", t({"Anna"}), "Blockierung für Anna aufheben"},
        {"de", "call_group_status", {qint64(3), QStringLiteral("05:12")}, "3 Nutzer · 05:12"},
        {"de", "call_user_header_status_dialing", t({"Anna"}), "Sie rufen Anna an..."},
        {"de", "call_user_header_status_video_call", t({"01:02"}), "Videoanruf · 01:02"},
        {"de", "call_user_header_status_voice_call", t({"01:02"}), "Sprachanruf · 01:02"},
        {"de", "chat_pinned_header_event_title", n(3), "Angeheftete Nachricht #3"},
        {"de", "chat_typing_more", {QStringLiteral("Anna"), qint64(2)}, "Anna und 2 andere schreiben..."},
        {"de", "chat_typing_user", t({"Anna"}), "Anna schreibt..."},
        {"de", "exception_matrix_room_access_denied_token_required", t({"100", "EVER", "venom"}),
         "Sie benötigen mindestens 100 EVER auf venom, um diesen Raum zu betreten."},
        {"de", "leave_group", t({"Team"}), "Gruppe Team verlassen?"},
        {"de", "room_group_leave_group_title", t({"Team"}), "Gruppe Team verlassen?"},
        {"de", "matrix_localize_message_banned_user", t({"Anna", "Bob"}), "Anna hat Bob gesperrt"},
        {"de", "matrix_localize_message_changed_the_chat_description_to", t({"Anna", "Neu"}),
         "Anna hat die Chat-Beschreibung geändert zu Neu"},
        {"de", "matrix_localize_message_changed_the_chat_name_to", t({"Anna", "Team"}),
         "Anna hat den Chat-Namen zu Team geändert"},
        {"de", "matrix_localize_message_changed_the_display_name_to", t({"Anna", "Ann"}),
         "Anna hat den Anzeigenamen zu Ann geändert"},
        {"de", "matrix_localize_message_changed_the_guest_access_rules_to", t({"Anna", "X"}),
         "Anna hat die Regeln für Gastzugang zu X geändert"},
        {"de", "matrix_localize_message_changed_the_history_visibility_to", t({"Anna", "X"}),
         "Anna hat die Verlaufssichtbarkeit zu X geändert"},
        {"de", "matrix_localize_message_changed_the_join_rules_to", t({"Anna", "X"}),
         "Anna hat die Beitrittsregeln zu X geändert"},
        {"de", "matrix_localize_message_has_withdrawn_the_invitation_for", t({"Anna", "Bob"}),
         "Anna hat die Einladung für Bob zurückgezogen"},
        {"de", "matrix_localize_message_invited_user", t({"Anna", "Bob"}), "Anna hat Bob eingeladen"},
        {"de", "matrix_localize_message_kicked", t({"Anna", "Bob"}), "Anna hat Bob entfernt"},
        {"de", "matrix_localize_message_receive_donate_from", t({"Bob", "Anna"}), "Bob hat eine Spende von Anna erhalten"},
        {"de", "matrix_localize_message_sent_donate_of", t({"5", "EVER", "Anna"}), "Anna spendet 5 EVER"},
        {"de", "matrix_localize_message_sent_donate_receive_from", t({"Bob", "5", "EVER", "Anna"}),
         "Bob hat 5 EVER von Anna erhalten"},
        {"de", "matrix_localize_message_sent_reaction", t({"Anna", "👍"}), "Anna hat mit 👍 reagiert"},
        {"de", "matrix_localize_message_unbanned_user", t({"Anna", "Bob"}), "Anna hat Bob entsperrt"},
        {"de", "matrix_localize_message_you_banned_user", t({"Bob"}), "Sie haben Bob gesperrt"},
        {"de", "matrix_localize_message_you_have_withdrawn_the_invitation_for", t({"Bob"}),
         "Sie haben die Einladung für Bob zurückgezogen"},
        {"de", "matrix_localize_message_you_invited_by", t({"Anna"}), "Sie wurden von Anna eingeladen"},
        {"de", "matrix_localize_message_you_invited_user", t({"Bob"}), "Sie haben Bob eingeladen"},
        {"de", "matrix_localize_message_you_kicked", t({"Bob"}), "Sie haben Bob entfernt"},
        {"de", "matrix_localize_message_you_unbanned_user", t({"Bob"}), "Sie haben Bob entsperrt"},
        {"de", "members_permission_alert_assign_user_role_title", t({"Bob"}), "Bob eine Rolle zuweisen?"},
        {"de", "members_permission_alert_ban_user_title", t({"Bob"}), "Bob blockieren?"},
        {"de", "members_permission_alert_kick_user_title", t({"Bob"}), "Bob aus der Gruppe entfernen?"},
        {"de", "members_permission_alert_unban_user_title", t({"Bob"}), "Bob entsperren?"},
        {"de", "signup_password_email_confirm_description", t({"anna@example.org"}),
         "Wir haben soeben eine E-Mail an anna@example.org gesendet.\nBitte klicken Sie auf den Link darin, um die "
         "Kontoeinrichtung fortzusetzen."},
        {"de", "thread_messages_count_more", n(99), "99+ Nachrichten"},
        {"de", "wallet_add_error", t({"Zeitüberschreitung"}), "Es ist ein Fehler aufgetreten:\nZeitüberschreitung"},
    };
}

std::vector<FormCase> spanishForms()
{
    return {
        {"es", "chat_message_info_emoji_users_count", n(0), "0 usuarios"},
        {"es", "chat_message_info_emoji_users_count", n(1), "1 usuario"},
        {"es", "chat_message_info_emoji_users_count", n(7), "7 usuarios"},
        {"es", "chat_message_info_emoji_users_count", n(1000000), "1000000 usuarios"},
        {"es", "room_group_members_count", n(0), "0 miembros"},
        {"es", "room_group_members_count", n(1), "1 miembro"},
        {"es", "room_group_members_count", n(2), "2 miembros"},
        {"es", "room_group_members_count", n(2500), "2500 miembros"},
        {"es", "room_group_members_count", n(1000000), "1000000 miembros"},
        {"es", "thread_messages_count", n(0), "0 mensajes"},
        {"es", "thread_messages_count", n(1), "1 mensaje"},
        {"es", "thread_messages_count", n(2000000), "2000000 mensajes"},
        {"es", "welcome_servers_title_search_result", n(0), "0 resultados"},
        {"es", "welcome_servers_title_search_result", n(1), "1 resultado"},
        {"es", "welcome_servers_title_search_result", n(3), "3 resultados"},
        {"es", "members_permission_alert_assign_users_role_title", n(0), "¿Asignar un nuevo rol a 0 usuarios?"},
        {"es", "members_permission_alert_assign_users_role_title", n(1), "¿Asignar un nuevo rol a 1 usuario?"},
        {"es", "members_permission_alert_ban_users_title", n(1), "¿Bloquear a 1 usuario?"},
        {"es", "members_permission_alert_ban_users_title", n(4), "¿Bloquear a 4 usuarios?"},
        {"es", "members_permission_alert_kick_users_title", n(1), "¿Expulsar a 1 usuario del grupo?"},
        {"es", "members_permission_alert_kick_users_title", n(3), "¿Expulsar a 3 usuarios del grupo?"},
        {"es", "members_permission_alert_unban_users_title", n(1000000), "¿Desbloquear a 1000000 usuarios?"},
        {"es", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 usuarios · 00:42"},
        {"es", "chat_typing_more", {QStringLiteral("Ana"), qint64(2)}, "Ana y 2 más están escribiendo"},
        {"es", "exception_matrix_room_access_denied_token_required", t({"100", "EVER", "venom"}),
         "Necesitas al menos 100 EVER en venom para entrar en esta sala."},
        {"es", "matrix_localize_message_sent_donate_of", t({"5", "EVER", "Ana"}), "Ana donó 5 EVER"},
        {"es", "matrix_localize_message_sent_donate_receive_from", t({"Luis", "5", "EVER", "Ana"}),
         "Luis recibió 5 EVER de Ana"},
        {"es", "matrix_localize_message_receive_donate_from", t({"Luis", "Ana"}), "Luis recibió una donación de Ana"},
        {"es", "matrix_localize_message_sent_reaction", t({"Ana", "👍"}), "Ana reaccionó con 👍"},
        {"es", "matrix_localize_message_banned_user", t({"Ana", "Luis"}), "Ana expulsó a Luis"},
        {"es", "matrix_localize_message_kicked", t({"Ana", "Luis"}), "Ana expulsó a Luis"},
        {"es", "matrix_localize_message_unbanned_user", t({"Ana", "Luis"}), "Ana quitó la expulsión a Luis"},
        {"es", "matrix_localize_message_invited_user", t({"Ana", "Luis"}), "Ana invitó a Luis"},
        {"es", "matrix_localize_message_has_withdrawn_the_invitation_for", t({"Ana", "Luis"}),
         "Ana ha retirado la invitación para Luis"},
        {"es", "matrix_localize_message_changed_the_display_name_to", t({"Ana", "Anita"}),
         "Ana cambió el nombre a mostrar a Anita"},
        {"es", "matrix_localize_message_changed_the_chat_name_to", t({"Ana", "Equipo"}),
         "Ana cambió el nombre del chat a Equipo"},
        {"es", "matrix_localize_message_changed_the_chat_description_to", t({"Ana", "Nueva"}),
         "Ana cambió la descripción del chat a Nueva"},
        {"es", "matrix_localize_message_changed_the_guest_access_rules_to", t({"Ana", "X"}),
         "Ana cambió las reglas de acceso para invitados a X"},
        {"es", "matrix_localize_message_changed_the_history_visibility_to", t({"Ana", "X"}),
         "Ana cambió la visibilidad del historial a X"},
        {"es", "matrix_localize_message_changed_the_join_rules_to", t({"Ana", "X"}), "Ana cambió las reglas de unión a X"},
        {"es", "call_user_header_status_dialing", t({"Ana"}), "Llamando a Ana..."},
        {"es", "call_user_header_status_voice_call", t({"01:02"}), "Llamada de voz · 01:02"},
        {"es", "call_user_header_status_video_call", t({"01:02"}), "Llamada de video · 01:02"},
        {"es", "chat_pin_list_title", n(4), "4 Mensajes fijados"},
        {"es", "chat_pinned_header_event_title", n(3), "Mensaje fijado #3"},
        {"es", "thread_messages_count_more", n(99), "99+ mensajes"},
        {"es", "until_date", t({"12/05/2026"}), "Hasta el 12/05/2026"},
        {"es", "username_too_long_error", n(32), "El nombre de usuario es demasiado largo. Máx 32 caracteres"},
        {"es", "signup_password_email_confirm_description", t({"ana@example.org"}),
         "Acabamos de enviar un correo a ana@example.org.\nHaz clic en el enlace para continuar la creación de tu "
         "cuenta."},
        {"es", "wallet_add_error", t({"Tiempo agotado"}), "Ha ocurrido un error:\nTiempo agotado"},
        {"es", "wallet_send_available", t({"12.5 EVER"}), "Disponible 12.5 EVER"},
        {"es", "leave_group", t({"Equipo"}), "¿Salir del grupo Equipo?"},
        {"es", "room_group_leave_group_title", t({"Equipo"}), "¿Salir del grupo Equipo?"},
    };
}

std::vector<FormCase> frenchForms()
{
    return {
        {"fr", "chat_message_info_emoji_users_count", n(0), "0 utilisateurs"},
        {"fr", "chat_message_info_emoji_users_count", n(1), "1 utilisateur"},
        {"fr", "chat_message_info_emoji_users_count", n(7), "7 utilisateurs"},
        {"fr", "room_group_members_count", n(0), "0 membres"},
        {"fr", "room_group_members_count", n(1), "1 membre"},
        {"fr", "room_group_members_count", n(2), "2 membres"},
        {"fr", "room_group_members_count", n(2500), "2500 membres"},
        {"fr", "room_group_members_count", n(1000000), "1000000 membres"},
        {"fr", "thread_messages_count", n(0), "0 messages"},
        {"fr", "thread_messages_count", n(1), "1 message"},
        {"fr", "thread_messages_count", n(3000000), "3000000 messages"},
        {"fr", "welcome_servers_title_search_result", n(0), "0 résultats"},
        {"fr", "welcome_servers_title_search_result", n(1), "1 résultat"},
        {"fr", "welcome_servers_title_search_result", n(9), "9 résultats"},
        {"fr", "members_permission_alert_assign_users_role_title", n(0), "Attribuer un nouveau rôle à 0 utilisateurs ?"},
        {"fr", "members_permission_alert_assign_users_role_title", n(1), "Attribuer un nouveau rôle à 1 utilisateur ?"},
        {"fr", "members_permission_alert_ban_users_title", n(1), "Bloquer 1 utilisateur ?"},
        {"fr", "members_permission_alert_ban_users_title", n(5), "Bloquer 5 utilisateurs ?"},
        {"fr", "members_permission_alert_kick_users_title", n(1), "Retirer 1 utilisateur du groupe ?"},
        {"fr", "members_permission_alert_kick_users_title", n(3), "Retirer 3 utilisateurs du groupe ?"},
        {"fr", "members_permission_alert_unban_users_title", n(1), " Débloquer 1 utilisateur ?"},
        {"fr", "members_permission_alert_unban_users_title", n(3), " Débloquer 3 utilisateurs ?"},
        {"fr", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 utilisateurs · 00:42"},
        {"fr", "call_user_header_status_dialing", t({"Anne"}), "Vous appelez Anne..."},
        {"fr", "call_user_header_status_video_call", t({"01:02"}), "Appel vidéo · 01:02"},
        {"fr", "chat_pinned_header_event_title", n(3), "Message épinglé n°3"},
        {"fr", "chat_typing_more", {QStringLiteral("Anne"), qint64(2)}, "Anne et 2 autre(s) saisissent"},
        {"fr", "chat_typing_user", t({"Anne"}), "Anne saisit..."},
        {"fr", "exception_matrix_room_access_denied_token_required", t({"100", "EVER", "venom"}),
         "Vous devez avoir au moins 100 EVER sur venom pour entrer dans cette salle."},
        {"fr", "leave_group", t({"Équipe"}), "Quitter le groupe Équipe ?"},
        {"fr", "room_group_leave_group_title", t({"Équipe"}), "Quitter le groupe Équipe ?"},
        {"fr", "matrix_localize_message_banned_user", t({"Anne", "Paul"}), "Anne a banni Paul"},
        {"fr", "matrix_localize_message_changed_the_chat_description_to", t({"Anne", "Nouvelle"}),
         "Anne a changé la description du chat en Nouvelle"},
        {"fr", "matrix_localize_message_changed_the_chat_name_to", t({"Anne", "Équipe"}),
         "Anne a changé le nom du chat en Équipe"},
        {"fr", "matrix_localize_message_changed_the_display_name_to", t({"Anne", "Annie"}),
         "Anne a modifié son nom d'affichage en Annie"},
        {"fr", "matrix_localize_message_changed_the_guest_access_rules_to", t({"Anne", "X"}),
         "Anne a changé les règles d'accès invité en X"},
        {"fr", "matrix_localize_message_changed_the_history_visibility_to", t({"Anne", "X"}),
         "Anne a changé la visibilité de l'historique en X"},
        {"fr", "matrix_localize_message_changed_the_join_rules_to", t({"Anne", "X"}),
         "Anne a changé les règles de participation en X"},
        {"fr", "matrix_localize_message_could_not_decrypt_message", t({"clé inconnue"}),
         "Impossible de déchiffrer le message : clé inconnue"},
        {"fr", "matrix_localize_message_has_withdrawn_the_invitation_for", t({"Anne", "Paul"}),
         "Anne a retiré l'invitation pour Paul"},
        {"fr", "matrix_localize_message_invited_user", t({"Anne", "Paul"}), "Anne a invité Paul"},
        {"fr", "matrix_localize_message_kicked", t({"Anne", "Paul"}), "Anne a expulsé Paul"},
        {"fr", "matrix_localize_message_receive_donate_from", t({"Paul", "Anne"}), "Paul a reçu un don de Anne"},
        {"fr", "matrix_localize_message_sent_donate_of", t({"10", "EVER", "Anne"}), "Anne a fait un don de 10 EVER"},
        {"fr", "matrix_localize_message_sent_donate_receive_from", t({"Paul", "10", "EVER", "Anne"}),
         "Paul a reçu 10 EVER de Anne"},
        {"fr", "matrix_localize_message_sent_reaction", t({"Anne", "👍"}), "Anne a réagi avec 👍"},
        {"fr", "matrix_localize_message_unbanned_user", t({"Anne", "Paul"}), "Anne a débanni Paul"},
        {"fr", "matrix_localize_message_you_invited_by", t({"Anne"}), "Vous avez été invité(e) par Anne"},
        {"fr", "members_permission_alert_assign_user_role_title", t({"Paul"}), "Attribuer un rôle à Paul ?"},
        {"fr", "members_permission_alert_ban_user_title", t({"Paul"}), "Bloquer Paul ?"},
        {"fr", "members_permission_alert_kick_user_title", t({"Paul"}), "Retirer Paul du groupe ?"},
        {"fr", "members_permission_alert_unban_user_title", t({"Paul"}), "Débloquer Paul ?"},
        {"fr", "signup_password_email_confirm_description", t({"anne@example.org"}),
         "Nous venons d'envoyer un e-mail à anne@example.org.\nVeuillez cliquer sur le lien qu'il contient pour "
         "continuer la création de compte."},
        {"fr", "thread_messages_count_more", n(99), "99+ messages"},
        {"fr", "until_date", t({"12/05/2026"}), "Jusqu'au 12/05/2026"},
        {"fr", "wallet_add_error", t({"délai dépassé"}), "Une erreur s'est produite :\ndélai dépassé"},
    };
}

class CatalogFormsTest : public ::testing::TestWithParam<FormCase> {
protected:
    void SetUp() override
    {
        Intl::resetForTesting();
        texts::setCatalogFactoryForTesting({});
    }
    void TearDown() override { Intl::resetForTesting(); }
};

// Indonesian has one plural category: only the exact 0 and 1 pick their own
// branches, and the noun never changes.
std::vector<FormCase> indonesianForms()
{
    return {
        {"id", "chat_message_info_emoji_users_count", n(0), "0 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(1), "1 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(2), "2 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(5), "5 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(21), "21 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(22), "22 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(25), "25 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(101), "101 pengguna"},
        {"id", "chat_message_info_emoji_users_count", n(111), "111 pengguna"},
        {"id", "room_group_members_count", n(0), "0 anggota"},
        {"id", "room_group_members_count", n(1), "1 anggota"},
        {"id", "room_group_members_count", n(2), "2 anggota"},
        {"id", "room_group_members_count", n(5), "5 anggota"},
        {"id", "room_group_members_count", n(21), "21 anggota"},
        {"id", "room_group_members_count", n(22), "22 anggota"},
        {"id", "room_group_members_count", n(25), "25 anggota"},
        {"id", "room_group_members_count", n(101), "101 anggota"},
        {"id", "room_group_members_count", n(111), "111 anggota"},
        {"id", "thread_messages_count", n(0), "0 pesan"},
        {"id", "thread_messages_count", n(1), "1 pesan"},
        {"id", "thread_messages_count", n(2), "2 pesan"},
        {"id", "thread_messages_count", n(5), "5 pesan"},
        {"id", "thread_messages_count", n(21), "21 pesan"},
        {"id", "thread_messages_count", n(22), "22 pesan"},
        {"id", "thread_messages_count", n(25), "25 pesan"},
        {"id", "thread_messages_count", n(101), "101 pesan"},
        {"id", "thread_messages_count", n(111), "111 pesan"},
        {"id", "welcome_servers_title_search_result", n(0), "0 hasil"},
        {"id", "welcome_servers_title_search_result", n(1), "1 hasil"},
        {"id", "welcome_servers_title_search_result", n(2), "2 hasil"},
        {"id", "welcome_servers_title_search_result", n(5), "5 hasil"},
        {"id", "welcome_servers_title_search_result", n(21), "21 hasil"},
        {"id", "welcome_servers_title_search_result", n(22), "22 hasil"},
        {"id", "welcome_servers_title_search_result", n(25), "25 hasil"},
        {"id", "welcome_servers_title_search_result", n(101), "101 hasil"},
        {"id", "welcome_servers_title_search_result", n(111), "111 hasil"},
        {"id", "blocked_users_selected_users", n(1), "1 pengguna dipilih untuk dibuka blokir"},
        {"id", "blocked_users_selected_users", n(5), "5 pengguna dipilih untuk dibuka blokir"},
        {"id", "members_permission_alert_ban_users_title", n(21), "Blokir 21 pengguna?"},
        {"id", "members_permission_alert_kick_users_title", n(0), "Keluarkan 0 pengguna dari grup?"},
        {"id", "members_permission_alert_assign_users_role_title", n(1), "Tetapkan peran baru untuk 1 pengguna?"},
        {"id", "members_permission_alert_unban_users_title", n(22), "Buka blokir 22 pengguna?"},
        {"id", "attachments_gallery_file_type_any", t({"PDF"}), "File PDF"},
        {"id", "attachments_gallery_file_type_image", t({"PNG"}), "Gambar PNG"},
        {"id", "matrix_localize_message_sent_donate_of", t({"10", "EVER", "Ana"}), "Ana donasi 10 EVER"},
        {"id", "matrix_localize_message_sent_donate_receive_from", t({"Ana", "10", "EVER", "Budi"}), "Ana menerima 10 EVER dari Budi"},
        {"id", "exception_matrix_room_access_denied_token_required", t({"5", "VENOM", "venom"}),
         "Anda memerlukan minimal 5 VENOM di venom untuk masuk ke ruang ini."},
        {"id", "chat_typing_more", {QStringLiteral("Ana"), qint64(3)}, "Ana dan 3 lainnya sedang mengetik"},
        {"id", "matrix_localize_message_redacted_an_event", t({"Ana"}), "Ana menyunting sebuah event"},
        {"id", "matrix_localize_message_kicked_and_banned", t({"Ana", "Budi"}), "Ana melarang Budi"},
        {"id", "room_group_leave_group_title", t({"Tim"}), "Keluar grup Tim?"},
        {"id", "unblock_alert_title", t({"Budi"}), "Apakah Anda ingin membuka blokir Budi?"},
        {"id", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 pengguna · 00:42"},
        {"id", "recommendations_server_title", t({"Quelt"}), "Selamat datang di Quelt 👋"},
        {"id", "signup_password_email_confirm_description", t({"ana@example.org"}),
         "Kami baru saja mengirim email ke ana@example.org.\nSilakan klik tautan di dalamnya untuk melanjutkan pembuatan akun."},
        {"id", "wallet_add_error", t({"Waktu habis"}), "Terjadi kesalahan:\nWaktu habis"},
    };
}

// Portuguese: 0 and 1 exactly, then many at whole millions (falling back to
// other where a message has no many branch), other everywhere else.
std::vector<FormCase> portugueseForms()
{
    return {
        {"pt", "chat_message_info_emoji_users_count", n(0), "0 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(1), "1 usuário"},
        {"pt", "chat_message_info_emoji_users_count", n(2), "2 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(5), "5 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(21), "21 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(22), "22 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(25), "25 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(101), "101 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(111), "111 usuários"},
        {"pt", "chat_message_info_emoji_users_count", n(1000000), "1000000 usuários"},
        {"pt", "room_group_members_count", n(0), "0 membros"},
        {"pt", "room_group_members_count", n(1), "1 membro"},
        {"pt", "room_group_members_count", n(2), "2 membros"},
        {"pt", "room_group_members_count", n(5), "5 membros"},
        {"pt", "room_group_members_count", n(21), "21 membros"},
        {"pt", "room_group_members_count", n(22), "22 membros"},
        {"pt", "room_group_members_count", n(25), "25 membros"},
        {"pt", "room_group_members_count", n(101), "101 membros"},
        {"pt", "room_group_members_count", n(111), "111 membros"},
        {"pt", "room_group_members_count", n(1000000), "1000000 membros"},
        {"pt", "thread_messages_count", n(0), "0 mensagens"},
        {"pt", "thread_messages_count", n(1), "1 mensagem"},
        {"pt", "thread_messages_count", n(2), "2 mensagens"},
        {"pt", "thread_messages_count", n(5), "5 mensagens"},
        {"pt", "thread_messages_count", n(21), "21 mensagens"},
        {"pt", "thread_messages_count", n(22), "22 mensagens"},
        {"pt", "thread_messages_count", n(25), "25 mensagens"},
        {"pt", "thread_messages_count", n(101), "101 mensagens"},
        {"pt", "thread_messages_count", n(111), "111 mensagens"},
        {"pt", "thread_messages_count", n(1000000), "1000000 mensagens"},
        {"pt", "welcome_servers_title_search_result", n(0), "0 resultados"},
        {"pt", "welcome_servers_title_search_result", n(1), "1 resultado"},
        {"pt", "welcome_servers_title_search_result", n(2), "2 resultados"},
        {"pt", "welcome_servers_title_search_result", n(5), "5 resultados"},
        {"pt", "welcome_servers_title_search_result", n(21), "21 resultados"},
        {"pt", "welcome_servers_title_search_result", n(22), "22 resultados"},
        {"pt", "welcome_servers_title_search_result", n(25), "25 resultados"},
        {"pt", "welcome_servers_title_search_result", n(101), "101 resultados"},
        {"pt", "welcome_servers_title_search_result", n(111), "111 resultados"},
        {"pt", "welcome_servers_title_search_result", n(1000000), "1000000 resultados"},
        {"pt", "members_permission_alert_ban_users_title", n(0), "Bloquear 0 usuários?"},
        {"pt", "members_permission_alert_ban_users_title", n(1), "Bloquear 1 usuário?"},
        {"pt", "members_permission_alert_ban_users_title", n(111), "Bloquear 111 usuários?"},
        {"pt", "members_permission_alert_assign_users_role_title", n(2), "Atribuir uma nova função a 2 usuários?"},
        {"pt", "members_permission_alert_kick_users_title", n(1), "Remover 1 usuário do grupo?"},
        {"pt", "members_permission_alert_unban_users_title", n(1000000), "Desbloquear 1000000 usuários?"},
        {"pt", "blocked_users_selected_users", n(1), "1 usuário selecionados para desbloquear"},
        {"pt", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 usuários · 00:42"},
        {"pt", "chat_pin_list_title", n(1), "1 Mensagens fixadas"},
        {"pt", "call_user_start_title", t({"Ana"}), "Tem a certeza que pretende iniciar uma chamada com Ana?"},
        {"pt", "room_user_unblock_title", t({"Ana"}), "Você deseja desbloquear Ana?"},
        {"pt", "unblock_alert_title", t({"Ana"}), "Deseja desbloquear Ana?"},
        {"pt", "matrix_localize_message_kicked_and_banned", t({"Ana", "Luís"}), "Ana baniu Luís"},
        {"pt", "room_group_leave_group_title", t({"Equipe"}), "Sair do grupo Equipe?"},
        {"pt", "matrix_localize_message_receive_donate_from", t({"Você", "Ana"}), "Você recebeu doação de Ana"},
        {"pt", "matrix_localize_message_sent_donate_receive_from", t({"Você", "5", "EVER", "Ana"}), "Você recebeu 5 EVER de Ana"},
        {"pt", "room_setting_encryption", t({"Ativado"}), "Criptografia Ativado"},
        {"pt", "signup_password_email_confirm_description", t({"ana@example.org"}),
         "Enviamos um e-mail para ana@example.org.\nClique no link para continuar a criação da conta."},
        {"pt", "wallet_add_error", t({"Tempo esgotado"}), "Ocorreu um erro:\nTempo esgotado"},
    };
}

// Russian: 0 and 1 exactly, then one at 21, 31, 101 and the like, few at 2-4
// and 22-24 (not 12-14), many at 5-20, 25-30, 100 and 111-114. A message
// without a few branch shows other there, and the ban, kick and unban titles
// give few the many form on purpose.
std::vector<FormCase> russianForms()
{
    return {
        {"ru", "blocked_users_selected_users", n(0), "0 пользователей выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(1), "1 пользователь выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(2), "2 пользователя выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(5), "5 пользователей выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(21), "21 пользователь выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(22), "22 пользователя выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(25), "25 пользователей выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(101), "101 пользователь выбрано для разблокировки"},
        {"ru", "blocked_users_selected_users", n(111), "111 пользователей выбрано для разблокировки"},
        {"ru", "chat_message_info_emoji_users_count", n(0), "0 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(1), "1 пользователь"},
        {"ru", "chat_message_info_emoji_users_count", n(2), "2 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(5), "5 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(21), "21 пользователь"},
        {"ru", "chat_message_info_emoji_users_count", n(22), "22 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(25), "25 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(101), "101 пользователь"},
        {"ru", "chat_message_info_emoji_users_count", n(111), "111 пользователей"},
        {"ru", "members_permission_alert_assign_users_role_title", n(0), "Назначить новую роль 0 пользователям?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(1), "Назначить новую роль 1 пользователю?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(2), "Назначить новую роль 2 пользователям?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(5), "Назначить новую роль 5 пользователям?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(21), "Назначить новую роль 21 пользователю?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(22), "Назначить новую роль 22 пользователям?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(25), "Назначить новую роль 25 пользователям?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(101), "Назначить новую роль 101 пользователю?"},
        {"ru", "members_permission_alert_assign_users_role_title", n(111), "Назначить новую роль 111 пользователям?"},
        {"ru", "members_permission_alert_ban_users_title", n(0), "Заблокировать 0 пользователей?"},
        {"ru", "members_permission_alert_ban_users_title", n(1), "Заблокировать 1 пользователя?"},
        {"ru", "members_permission_alert_ban_users_title", n(2), "Заблокировать 2 пользователей?"},
        {"ru", "members_permission_alert_ban_users_title", n(5), "Заблокировать 5 пользователей?"},
        {"ru", "members_permission_alert_ban_users_title", n(21), "Заблокировать 21 пользователя?"},
        {"ru", "members_permission_alert_ban_users_title", n(22), "Заблокировать 22 пользователей?"},
        {"ru", "members_permission_alert_ban_users_title", n(25), "Заблокировать 25 пользователей?"},
        {"ru", "members_permission_alert_ban_users_title", n(101), "Заблокировать 101 пользователя?"},
        {"ru", "members_permission_alert_ban_users_title", n(111), "Заблокировать 111 пользователей?"},
        {"ru", "members_permission_alert_kick_users_title", n(0), "Исключить 0 пользователей из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(1), "Исключить 1 пользователя из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(2), "Исключить 2 пользователей из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(5), "Исключить 5 пользователей из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(21), "Исключить 21 пользователя из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(22), "Исключить 22 пользователей из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(25), "Исключить 25 пользователей из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(101), "Исключить 101 пользователя из группы?"},
        {"ru", "members_permission_alert_kick_users_title", n(111), "Исключить 111 пользователей из группы?"},
        {"ru", "members_permission_alert_unban_users_title", n(0), "Разблокировать 0 пользователей?"},
        {"ru", "members_permission_alert_unban_users_title", n(1), "Разблокировать 1 пользователя?"},
        {"ru", "members_permission_alert_unban_users_title", n(2), "Разблокировать 2 пользователей?"},
        {"ru", "members_permission_alert_unban_users_title", n(5), "Разблокировать 5 пользователей?"},
        {"ru", "members_permission_alert_unban_users_title", n(21), "Разблокировать 21 пользователя?"},
        {"ru", "members_permission_alert_unban_users_title", n(22), "Разблокировать 22 пользователей?"},
        {"ru", "members_permission_alert_unban_users_title", n(25), "Разблокировать 25 пользователей?"},
        {"ru", "members_permission_alert_unban_users_title", n(101), "Разблокировать 101 пользователя?"},
        {"ru", "members_permission_alert_unban_users_title", n(111), "Разблокировать 111 пользователей?"},
        {"ru", "room_group_members_count", n(0), "0 участников"},
        {"ru", "room_group_members_count", n(1), "1 участник"},
        {"ru", "room_group_members_count", n(2), "2 участника"},
        {"ru", "room_group_members_count", n(5), "5 участников"},
        {"ru", "room_group_members_count", n(21), "21 участник"},
        {"ru", "room_group_members_count", n(22), "22 участника"},
        {"ru", "room_group_members_count", n(25), "25 участников"},
        {"ru", "room_group_members_count", n(101), "101 участник"},
        {"ru", "room_group_members_count", n(111), "111 участников"},
        {"ru", "thread_messages_count", n(0), "0 сообщений"},
        {"ru", "thread_messages_count", n(1), "1 сообщение"},
        {"ru", "thread_messages_count", n(2), "2 сообщения"},
        {"ru", "thread_messages_count", n(5), "5 сообщений"},
        {"ru", "thread_messages_count", n(21), "21 сообщение"},
        {"ru", "thread_messages_count", n(22), "22 сообщения"},
        {"ru", "thread_messages_count", n(25), "25 сообщений"},
        {"ru", "thread_messages_count", n(101), "101 сообщение"},
        {"ru", "thread_messages_count", n(111), "111 сообщений"},
        {"ru", "welcome_servers_title_search_result", n(0), "0 результатов"},
        {"ru", "welcome_servers_title_search_result", n(1), "1 результат"},
        {"ru", "welcome_servers_title_search_result", n(2), "2 результата"},
        {"ru", "welcome_servers_title_search_result", n(5), "5 результатов"},
        {"ru", "welcome_servers_title_search_result", n(21), "21 результат"},
        {"ru", "welcome_servers_title_search_result", n(22), "22 результата"},
        {"ru", "welcome_servers_title_search_result", n(25), "25 результатов"},
        {"ru", "welcome_servers_title_search_result", n(101), "101 результат"},
        {"ru", "welcome_servers_title_search_result", n(111), "111 результатов"},
        {"ru", "room_group_members_count", n(11), "11 участников"},
        {"ru", "room_group_members_count", n(12), "12 участников"},
        {"ru", "room_group_members_count", n(13), "13 участников"},
        {"ru", "room_group_members_count", n(14), "14 участников"},
        {"ru", "room_group_members_count", n(102), "102 участника"},
        {"ru", "room_group_members_count", n(103), "103 участника"},
        {"ru", "room_group_members_count", n(104), "104 участника"},
        {"ru", "room_group_members_count", n(112), "112 участников"},
        {"ru", "room_group_members_count", n(113), "113 участников"},
        {"ru", "room_group_members_count", n(114), "114 участников"},
        {"ru", "thread_messages_count", n(112), "112 сообщений"},
        {"ru", "thread_messages_count", n(1000000), "1000000 сообщений"},
        {"ru", "welcome_servers_title_search_result", n(100), "100 результатов"},
        {"ru", "welcome_servers_title_search_result", n(3), "3 результата"},
        {"ru", "chat_message_info_emoji_users_count", n(3), "3 пользователей"},
        {"ru", "chat_message_info_emoji_users_count", n(4), "4 пользователей"},
        {"ru", "members_permission_alert_ban_users_title", n(3), "Заблокировать 3 пользователей?"},
        {"ru", "attachments_over_images", t({"5"}), "Нельзя прикрепить больше 5 изображений"},
        {"ru", "matrix_localize_message_sent_donate_of", t({"1.5", "VENOM", "D"}), "D отправил(а) донат 1.5 VENOM"},
        {"ru", "matrix_localize_message_sent_donate_receive_from", t({"Аня", "5", "EVER", "Борис"}),
         "Аня получил(а) 5 EVER от Борис"},
        {"ru", "chat_typing_more", {QStringLiteral("Аня"), qint64(3)}, "Аня и ещё 3 печатают"},
        {"ru", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 пользователей · 00:42"},
        {"ru", "chat_pinned_header_event_title", t({"2"}), "Закреплённое сообщение №2"},
        {"ru", "room_group_leave_group_title", t({"Команда"}), "Покинуть группу Команда?"},
        {"ru", "unblock_alert_title", t({"Борис"}), "Разблокировать Борис?"},
        {"ru", "matrix_localize_message_kicked_and_banned", t({"Аня", "Борис"}), "Аня заблокировал(а) Борис"},
        {"ru", "recommendations_server_title", t({"Quelt"}), "Добро пожаловать на Quelt 👋"},
        {"ru", "wallet_add_error", t({"E"}), "Произошла ошибка:\nE"},
    };
}

// Serbian: 0 and 1 exactly, then one at 21, 101 and the like, few at 2-4 and
// 22-24 (a message without few shows other), other everywhere else, 11-14 and
// 111-114 included; there is no many.
std::vector<FormCase> serbianForms()
{
    return {
        {"sr", "chat_message_info_emoji_users_count", n(0), "0 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(1), "1 корисник"},
        {"sr", "chat_message_info_emoji_users_count", n(2), "2 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(5), "5 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(11), "11 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(21), "21 корисник"},
        {"sr", "chat_message_info_emoji_users_count", n(22), "22 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(25), "25 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(101), "101 корисник"},
        {"sr", "chat_message_info_emoji_users_count", n(111), "111 корисника"},
        {"sr", "chat_message_info_emoji_users_count", n(112), "112 корисника"},
        {"sr", "room_group_members_count", n(0), "0 чланова"},
        {"sr", "room_group_members_count", n(1), "1 члан"},
        {"sr", "room_group_members_count", n(2), "2 члана"},
        {"sr", "room_group_members_count", n(5), "5 чланова"},
        {"sr", "room_group_members_count", n(11), "11 чланова"},
        {"sr", "room_group_members_count", n(21), "21 члан"},
        {"sr", "room_group_members_count", n(22), "22 члана"},
        {"sr", "room_group_members_count", n(25), "25 чланова"},
        {"sr", "room_group_members_count", n(101), "101 члан"},
        {"sr", "room_group_members_count", n(111), "111 чланова"},
        {"sr", "room_group_members_count", n(112), "112 чланова"},
        {"sr", "thread_messages_count", n(0), "0 порука"},
        {"sr", "thread_messages_count", n(1), "1 порука"},
        {"sr", "thread_messages_count", n(2), "2 поруке"},
        {"sr", "thread_messages_count", n(5), "5 порука"},
        {"sr", "thread_messages_count", n(11), "11 порука"},
        {"sr", "thread_messages_count", n(21), "21 порука"},
        {"sr", "thread_messages_count", n(22), "22 поруке"},
        {"sr", "thread_messages_count", n(25), "25 порука"},
        {"sr", "thread_messages_count", n(101), "101 порука"},
        {"sr", "thread_messages_count", n(111), "111 порука"},
        {"sr", "thread_messages_count", n(112), "112 порука"},
        {"sr", "welcome_servers_title_search_result", n(0), "0 резултата"},
        {"sr", "welcome_servers_title_search_result", n(1), "1 резултат"},
        {"sr", "welcome_servers_title_search_result", n(2), "2 резултата"},
        {"sr", "welcome_servers_title_search_result", n(5), "5 резултата"},
        {"sr", "welcome_servers_title_search_result", n(11), "11 резултата"},
        {"sr", "welcome_servers_title_search_result", n(21), "21 резултат"},
        {"sr", "welcome_servers_title_search_result", n(22), "22 резултата"},
        {"sr", "welcome_servers_title_search_result", n(25), "25 резултата"},
        {"sr", "welcome_servers_title_search_result", n(101), "101 резултат"},
        {"sr", "welcome_servers_title_search_result", n(111), "111 резултата"},
        {"sr", "welcome_servers_title_search_result", n(112), "112 резултата"},
        {"sr", "blocked_users_selected_users", n(0), "0 корисника изабрано за деблокирање"},
        {"sr", "blocked_users_selected_users", n(1), "1 корисник изабрано за деблокирање"},
        {"sr", "blocked_users_selected_users", n(2), "2 корисника изабрано за деблокирање"},
        {"sr", "blocked_users_selected_users", n(21), "21 корисник изабрано за деблокирање"},
        {"sr", "blocked_users_selected_users", n(111), "111 корисника изабрано за деблокирање"},
        {"sr", "members_permission_alert_ban_users_title", n(21), "Блокирај 21 корисника?"},
        {"sr", "members_permission_alert_ban_users_title", n(1), "Блокирај 1 корисника?"},
        {"sr", "members_permission_alert_kick_users_title", n(0), "Уклони 0 корисника из групе?"},
        {"sr", "members_permission_alert_kick_users_title", n(3), "Уклони 3 корисника из групе?"},
        {"sr", "members_permission_alert_assign_users_role_title", n(5), "довели нову улогу за 5 корисника?"},
        {"sr", "members_permission_alert_unban_users_title", n(101), "Одблокирај 101 корисника?"},
        {"sr", "room_group_members_count", n(12), "12 чланова"},
        {"sr", "room_group_members_count", n(13), "13 чланова"},
        {"sr", "room_group_members_count", n(14), "14 чланова"},
        {"sr", "room_group_members_count", n(102), "102 члана"},
        {"sr", "room_group_members_count", n(113), "113 чланова"},
        {"sr", "room_group_members_count", n(114), "114 чланова"},
        {"sr", "room_group_members_count", n(1000000), "1000000 чланова"},
        {"sr", "chat_message_info_emoji_users_count", n(3), "3 корисника"},
        {"sr", "exception_matrix_room_access_denied_token_required", t({"5", "VENOM", "venom"}),
         "Потребно је најмање 5 VENOM на venom да бисте ушли у ову собу."},
        {"sr", "chat_typing_more", {QStringLiteral("Ana"), qint64(3)}, "Ana и 3 других куцају"},
        {"sr", "call_group_status", {qint64(1), QStringLiteral("00:42")}, "1 корисника · 00:42"},
        {"sr", "signup_password_email_confirm_description", t({"ana@example.org"}),
         "Послали смо имејл на ana@example.org.\nКликните на везу у поруци да наставите креирање налога."},
        {"sr", "wallet_add_error", t({"E"}), "Дошло је до грешке:\nE"},
        {"sr", "matrix_localize_message_sent_donate_of", t({"10", "EVER", "Ana"}), "Ana је донирао 10 EVER"},
        {"sr", "matrix_localize_message_banned_user", t({"Ana", "Marko"}), "Ana је бановао Marko"},
        {"sr", "matrix_localize_message_kicked_and_banned", t({"Ana", "Marko"}), "Ana је бановао Marko"},
        {"sr", "leave_group", t({"Тим"}), "Напусти групу Тим?"},
        {"sr", "room_group_leave_group_title", t({"Тим"}), "Напусти групу Тим?"},
        {"sr", "room_user_unblock_title", t({"Marko"}), "Да ли желите да деблокирате Marko?"},
        {"sr", "unblock_alert_title", t({"Marko"}), "Да ли желите да деблокирате Marko?"},
    };
}

TEST_P(CatalogFormsTest, GivesTheFixedForm)
{
    const FormCase &c = GetParam();
    S::load(QString::fromLatin1(c.language));
    const QString missing = QStringLiteral("<no entry>");
    EXPECT_EQ(Intl::message(missing, QString::fromLatin1(c.key), c.arguments), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(German, CatalogFormsTest, ::testing::ValuesIn(germanForms()));
INSTANTIATE_TEST_SUITE_P(Spanish, CatalogFormsTest, ::testing::ValuesIn(spanishForms()));
INSTANTIATE_TEST_SUITE_P(French, CatalogFormsTest, ::testing::ValuesIn(frenchForms()));
INSTANTIATE_TEST_SUITE_P(Indonesian, CatalogFormsTest, ::testing::ValuesIn(indonesianForms()));
INSTANTIATE_TEST_SUITE_P(Portuguese, CatalogFormsTest, ::testing::ValuesIn(portugueseForms()));
INSTANTIATE_TEST_SUITE_P(Russian, CatalogFormsTest, ::testing::ValuesIn(russianForms()));
INSTANTIATE_TEST_SUITE_P(Serbian, CatalogFormsTest, ::testing::ValuesIn(serbianForms()));

// The accessor members pass their arguments in the order the catalogs expect,
// including the one form that puts its last argument first.
TEST(CatalogAccessorTest, MembersPassArgumentsInCatalogOrder)
{
    Intl::resetForTesting();
    texts::setCatalogFactoryForTesting({});
    const S s;
    S::load(QStringLiteral("de"));
    EXPECT_EQ(s.matrix_localize_message_sent_donate_of(QStringLiteral("5"), QStringLiteral("EVER"), QStringLiteral("Anna")),
              QStringLiteral("Anna spendet 5 EVER"));
    EXPECT_EQ(s.chat_typing_more(QStringLiteral("Anna"), QStringLiteral("2")), QStringLiteral("Anna und 2 andere schreiben..."));
    EXPECT_EQ(s.members_permission_alert_assign_users_role_title(3), QStringLiteral("3 Nutzern eine neue Rolle zuweisen?"));
    S::load(QStringLiteral("es"));
    EXPECT_EQ(s.matrix_localize_message_sent_donate_receive_from(QStringLiteral("Luis"), QStringLiteral("5"),
                                                                 QStringLiteral("EVER"), QStringLiteral("Ana")),
              QStringLiteral("Luis recibió 5 EVER de Ana"));
    EXPECT_EQ(s.room_group_members_count(1000000), QStringLiteral("1000000 miembros"));
    S::load(QStringLiteral("fr"));
    EXPECT_EQ(s.call_group_status(1, QStringLiteral("00:42")), QStringLiteral("1 utilisateurs · 00:42"));
    EXPECT_EQ(s.members_permission_alert_unban_users_title(3), QStringLiteral(" Débloquer 3 utilisateurs ?"));
    EXPECT_EQ(s.profile_about_title(), QStringLiteral("À propos de Quelt"));
    Intl::resetForTesting();
}

// Texts the screens join with other texts keep their joints.
TEST(CatalogAccessorTest, JoinedTextsReadAsOneSentence)
{
    Intl::resetForTesting();
    texts::setCatalogFactoryForTesting({});
    const S s;
    const struct {
        const char *language;
        const char *joined;
    } cases[] = {
        {"de", "Geben Sie Ihre Venom Network Adresse an. Sie wird verwendet, um den Abschluss der Quests zu verfolgen, "
               "und Venom schreibt dieser Adresse XP gut. Prüfen Sie sie sorgfältig, bevor Sie bestätigen."},
        {"es", "Proporciona tu dirección de Venom Network. Se usará para seguir la finalización de las misiones y "
               "Venom acreditará XP en esa dirección. Revísala con cuidado antes de confirmar."},
        {"fr", "Indiquez votre adresse Venom Network. Elle servira à suivre l'avancement des quêtes, et Venom "
               "créditera l'XP à cette adresse. Vérifiez-la attentivement avant de confirmer."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        S::load(QString::fromLatin1(c.language));
        EXPECT_EQ(s.orvane_required_task_participant_description_prefix() + s.orvane_required_task_participant_description()
                      + s.orvane_required_task_participant_description_suffix(),
                  QString::fromUtf8(c.joined));
    }
    Intl::resetForTesting();
}

} // namespace
} // namespace quelt
