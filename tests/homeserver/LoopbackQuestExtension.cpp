#include "LoopbackQuestExtension.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QRegularExpression>

namespace quelt::tesths {

namespace {

using Response = TestHomeserver::ExtensionResponse;

// The required quests in the order a server lists them.
const QStringList &questTypes()
{
    static const QStringList types{QStringLiteral("wallet"), QStringLiteral("participant"), QStringLiteral("room2"),
                                   QStringLiteral("room1"), QStringLiteral("room3")};
    return types;
}

Response json(const QJsonDocument &document, int status = 200)
{
    Response response;
    response.status = status;
    response.body = document.toJson(QJsonDocument::Compact);
    return response;
}

Response error(int status, const char *errcode, const char *text)
{
    return json(QJsonDocument(QJsonObject{{QStringLiteral("errcode"), QString::fromLatin1(errcode)},
                                          {QStringLiteral("error"), QString::fromLatin1(text)}}),
                status);
}

} // namespace

void LoopbackQuestExtension::mountOn(TestHomeserver &server)
{
    server.setQuestExtension([this](const TestHomeserver::ExtensionRequest &request) { return answer(request); });
}

LoopbackQuestExtension::UserQuests &LoopbackQuestExtension::userLocked(const QString &userId)
{
    auto found = m_users.find(userId);
    if (found == m_users.end()) {
        UserQuests fresh;
        fresh.quests.insert(QStringLiteral("wallet"), Quest{false, QDateTime::currentSecsSinceEpoch(), {}});
        found = m_users.insert(userId, fresh);
    }
    return found.value();
}

Response LoopbackQuestExtension::answer(const TestHomeserver::ExtensionRequest &request)
{
    if (request.path.startsWith(QLatin1String("/_quests_admin/")))
        return operatorRequest(request);
    if (request.userId.isEmpty())
        return error(401, "M_UNKNOWN_TOKEN", "Unknown token");
    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/_venom/quests"))
        return questsOf(request.userId);
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/_venom/participant_address"))
        return postAddress(request.userId, request.body);
    if (request.method == QLatin1String("GET") && request.path == QLatin1String("/_social_quests/epochs")) {
        std::lock_guard guard(m_mutex);
        return json(QJsonDocument(userLocked(request.userId).epochs));
    }
    return error(404, "M_UNRECOGNIZED", "Unrecognized request");
}

Response LoopbackQuestExtension::questsOf(const QString &userId)
{
    std::lock_guard guard(m_mutex);
    const UserQuests &user = userLocked(userId);
    QJsonArray quests;
    for (const QString &type : questTypes()) {
        const auto quest = user.quests.constFind(type);
        if (quest == user.quests.cend())
            continue;
        QJsonObject record{{QStringLiteral("type"), type},
                           {QStringLiteral("passed"), quest->passed},
                           {QStringLiteral("started_at"), quest->startedAt}};
        if (type == QLatin1String("participant"))
            record.insert(QStringLiteral("address"),
                          quest->address.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(quest->address));
        quests.append(record);
    }
    return json(QJsonDocument(QJsonObject{{QStringLiteral("quests"), quests}}));
}

Response LoopbackQuestExtension::postAddress(const QString &userId, const QByteArray &body)
{
    static const QRegularExpression accountAddress(QStringLiteral("^(0|-1):[0-9a-fA-F]{64}$"));
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return error(400, "M_NOT_JSON", "Content not JSON.");
    const QJsonValue address = document.object().value(QStringLiteral("address"));
    if (!address.isString() || !accountAddress.match(address.toString()).hasMatch())
        return error(400, "M_INVALID_PARAM", "Not an account address");
    std::lock_guard guard(m_mutex);
    Quest &quest = userLocked(userId).quests[QStringLiteral("participant")];
    if (quest.startedAt == 0)
        quest.startedAt = QDateTime::currentSecsSinceEpoch();
    quest.passed = true;
    quest.address = address.toString();
    return json(QJsonDocument(QJsonObject{}));
}

Response LoopbackQuestExtension::operatorRequest(const TestHomeserver::ExtensionRequest &request)
{
    static const QRegularExpression userPath(QStringLiteral("^/_quests_admin/v1/users/([^/]+)/(quests|epochs)$"));
    const auto match = userPath.match(request.path);
    if (!match.hasMatch() || request.method != QLatin1String("PUT"))
        return error(404, "M_UNRECOGNIZED", "Unrecognized request");
    // The path arrives decoded.
    const QString userId = match.captured(1);
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return error(400, "M_NOT_JSON", "Content not JSON.");
    std::lock_guard guard(m_mutex);
    UserQuests &user = userLocked(userId);
    if (match.captured(2) == QLatin1String("epochs")) {
        if (!document.isArray())
            return error(400, "M_BAD_JSON", "Epochs are a list");
        user.epochs = document.array();
        return json(QJsonDocument(QJsonObject{}));
    }
    if (!document.isObject())
        return error(400, "M_BAD_JSON", "Quests are an object");
    const QJsonObject outcomes = document.object();
    for (auto it = outcomes.begin(); it != outcomes.end(); ++it) {
        if (!questTypes().contains(it.key()) || !it.value().isBool())
            return error(400, "M_BAD_JSON", "Unknown quest or outcome");
    }
    for (auto it = outcomes.begin(); it != outcomes.end(); ++it) {
        Quest &quest = user.quests[it.key()];
        if (quest.startedAt == 0)
            quest.startedAt = QDateTime::currentSecsSinceEpoch();
        quest.passed = it.value().toBool();
    }
    return json(QJsonDocument(QJsonObject{}));
}

} // namespace quelt::tesths
