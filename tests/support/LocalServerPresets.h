#pragma once

#include <QSettings>
#include <QString>

namespace quelt::test {

// Points every preset server and its picture at this machine, so a window
// test that shows the server choices never reaches out.
inline void keepServerPresetsLocal(QSettings &preferences)
{
    for (const char *key : {"server_preset_quelt_chat_domain", "server_preset_everscale_chat_domain",
                            "server_preset_matrix_org_domain", "server_preset_orvane_domain",
                            "server_preset_tron_domain", "server_preset_stage_domain",
                            "server_preset_tron_web_app_host"})
        preferences.setValue(QLatin1String(key), QStringLiteral("127.0.0.1"));
    preferences.setValue(QStringLiteral("server_preset_tron_image_url"), QStringLiteral("http://127.0.0.1:9/trx.png"));
}

} // namespace quelt::test
