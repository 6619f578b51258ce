#include "AppSession.h"

#include "AppStartup.h"
#include "LocalServerPresets.h"
#include "QuickMediaPicker.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlProperty>
#include <QQuickItemGrabResult>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>
#include <QtQuickTest/quicktest.h>

#include <algorithm>

namespace quelt::test {

using namespace std::chrono_literals;

namespace {

SceneRenderer g_renderer = SceneRenderer::Software;

// QML warnings, script errors among them, as the views log them; passed on
// to the program's own logging.
struct WarningLog {
    QMutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};
WarningLog &warningLog()
{
    static WarningLog log;
    return log;
}

void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    WarningLog &log = warningLog();
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    if (type != QtDebugMsg && type != QtInfoMsg
        && (file.startsWith(QLatin1String("qrc:")) || message.startsWith(QLatin1String("qrc:"))
            || message.contains(QLatin1String("TypeError")) || message.contains(QLatin1String("ReferenceError")))) {
        QMutexLocker lock(&log.mutex);
        log.lines << (file.isEmpty() ? message : file + QLatin1Char(':') + QString::number(context.line)
                                                      + QStringLiteral(": ") + message);
    }
    if (log.previous)
        log.previous(type, context, message);
}

// A row a list keeps in its pool for reuse stays visible where it was, but
// is not drawn (the list culls it): the message rows say so in `pooled`.
bool shownChain(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() <= 0.0 || at->property("pooled").toBool())
            return false;
    return true;
}

void collect(QQuickItem *from, const QString &objectName, QList<QQuickItem *> &out)
{
    if (!from)
        return;
    if (from->objectName() == objectName)
        out << from;
    for (QQuickItem *child : from->childItems())
        collect(child, objectName, out);
}

} // namespace

void AppSession::setRenderer(SceneRenderer renderer) { g_renderer = renderer; }

QString localpartOf(const QString &userId)
{
    const QString bare = userId.startsWith(QLatin1Char('@')) ? userId.mid(1) : userId;
    return bare.section(QLatin1Char(':'), 0, 0);
}

AppSession::AppSession()
{
    // The settings file of the fresh profile, as main() opens it.
    auto preferences = std::make_shared<QSettings>();
    // Every server address is a setting: the preset servers and the
    // connectivity check point at this machine, where the scenario's
    // homeserver is, so that nothing reaches out.
    keepServerPresetsLocal(*preferences);
    // The demo card informs only, found by its host: not the host of the
    // scenario's server.
    preferences->setValue(QStringLiteral("server_preset_tron_domain"), QStringLiteral("localhost"));
    preferences->setValue(QStringLiteral("server_preset_information_only_host"), QStringLiteral("localhost"));
    preferences->setValue(QStringLiteral("connectivity_default_host"), productHost());
    // The test machine has no microphone or camera, and a call's packets
    // stay on the loopback interface like every other peer's.
    preferences->setValue(AppComposition::callMediaSourcesKey, QStringLiteral("test"));
    preferences->setValue(AppComposition::callIceAddressesKey, QStringLiteral("127.0.0.1"));
    for (auto it = extraPreferences().cbegin(); it != extraPreferences().cend(); ++it)
        preferences->setValue(it.key(), it.value());
    preferences->sync();
    m_composition = std::make_unique<AppComposition>(preferences);
    WarningLog &log = warningLog();
    log.previous = qInstallMessageHandler(recordWarning);
}

QString &AppSession::productHost()
{
    static QString host = QStringLiteral("127.0.0.1");
    return host;
}

void AppSession::setProductHost(const QString &host) { productHost() = host; }

QVariantMap &AppSession::extraPreferences()
{
    static QVariantMap preferences;
    return preferences;
}

void AppSession::setPreference(const QString &key, const QVariant &value) { extraPreferences().insert(key, value); }

AppSession::~AppSession()
{
    qInstallMessageHandler(warningLog().previous);
    warningLog().previous = nullptr;
    if (m_window)
        m_window->close();
    m_composition.reset();
}

AppStartup &AppSession::startup() { return m_composition->startup(); }

QuickMediaPicker *AppSession::picker() const
{
    return qobject_cast<QuickMediaPicker *>(m_composition->startup().mediaPickerObject());
}

::testing::AssertionResult AppSession::start()
{
    if (const std::optional<int> cannotStart = m_composition->load(g_renderer))
        return ::testing::AssertionFailure() << "the program cannot start: " << *cannotStart;
    const QList<QObject *> roots = m_composition->engine().rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        return failure(QStringLiteral("the root view is not a window"));
    m_window->resize(1100, 780);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window, 10'000))
        return failure(QStringLiteral("the window was never shown"));
    return waitUntil([this] { return startup().phase() != QLatin1String("initial"); }, "start-up to end", 60s);
}

QQuickItem *AppSession::findBelow(QQuickItem *from, const QString &objectName)
{
    if (!from)
        return nullptr;
    if (from->objectName() == objectName)
        return from;
    for (QQuickItem *child : from->childItems())
        if (QQuickItem *found = findBelow(child, objectName))
            return found;
    return nullptr;
}

QQuickItem *AppSession::find(const QString &objectName) const
{
    if (!m_window)
        return nullptr;
    QList<QQuickItem *> all;
    collect(m_window->contentItem(), objectName, all);
    for (QQuickItem *item : std::as_const(all))
        if (isOnScreen(item))
            return item;
    if (!all.isEmpty())
        return all.first();
    return m_window->findChild<QQuickItem *>(objectName);
}

QList<QQuickItem *> AppSession::shownItems(const QString &objectName, QQuickItem *below) const
{
    QList<QQuickItem *> all;
    collect(below ? below : (m_window ? m_window->contentItem() : nullptr), objectName, all);
    all.erase(std::remove_if(all.begin(), all.end(), [this](QQuickItem *item) { return !isOnScreen(item); }),
              all.end());
    return all;
}

bool AppSession::isOnScreen(QQuickItem *item) const
{
    if (!item || !m_window || !shownChain(item) || item->width() <= 0 || item->height() <= 0)
        return false;
    const QRectF own = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!own.intersects(QRectF(QPointF(0, 0), m_window->size())))
        return false;
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip() && !own.intersects(at->mapRectToScene(QRectF(0, 0, at->width(), at->height()))))
            return false;
    }
    return true;
}

bool AppSession::click(QQuickItem *item)
{
    if (!item || !m_window || !isOnScreen(item))
        return false;
    // A page just pushed may still slide in: click where the item settles.
    QQuickTest::qWaitForPolish(m_window, 1000);
    QPointer<QQuickItem> guard(item);
    const auto centre = [&guard] {
        return guard->mapToScene(QPointF(guard->width() / 2, guard->height() / 2)).toPoint();
    };
    QPoint at = centre();
    for (int i = 0; i < 100 && guard; ++i) {
        QTest::qWait(5);
        if (!guard)
            return false;
        const QPoint now = centre();
        if (now == at)
            break;
        at = now;
    }
    if (!guard || !isOnScreen(guard))
        return false;
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

bool AppSession::rightClick(QQuickItem *item, Deadline deadline)
{
    QPointer<QQuickItem> guard(item);
    const auto wholly = [this, &guard] {
        if (!guard || !isOnScreen(guard))
            return false;
        const QRectF own = guard->mapRectToScene(QRectF(0, 0, guard->width(), guard->height()));
        if (!QRectF(QPointF(0, 0), m_window->size()).contains(own))
            return false;
        for (const QQuickItem *at = guard->parentItem(); at; at = at->parentItem()) {
            if (at->clip() && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).contains(own))
                return false;
        }
        return true;
    };
    if (!m_window || !waitUntil(wholly, QStringLiteral("the item wholly on screen"), deadline))
        return false;
    const QPointF at = guard->mapToScene(QPointF(guard->width() / 2, guard->height() / 2));
    QTest::mouseClick(m_window, Qt::RightButton, Qt::NoModifier, at.toPoint());
    return true;
}

QQuickItem *AppSession::shownText(const QString &text, QQuickItem *below) const
{
    QQuickItem *found = nullptr;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item || found || !item->isVisible())
            return;
        if (qstrncmp(item->metaObject()->className(), "QQuickText", 10) == 0
            && item->metaObject()->indexOfProperty("text") >= 0 && plainText(item).trimmed() == text
            && isOnScreen(item)) {
            found = item;
            return;
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(below ? below : (m_window ? m_window->contentItem() : nullptr));
    return found;
}

bool AppSession::clickText(const QString &text, QQuickItem *below)
{
    return click(shownText(text, below));
}

void AppSession::type(const QString &text)
{
    if (!m_window)
        return;
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QGuiApplication::sendEvent(m_window, &press);
        QGuiApplication::sendEvent(m_window, &release);
    }
}

void AppSession::press(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    if (m_window)
        QTest::keyClick(m_window, key, modifiers);
}

void AppSession::wheel(QQuickItem *item, int steps)
{
    if (!item || !m_window)
        return;
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent event(at, m_window->mapToGlobal(at), QPoint(0, 0), QPoint(0, 120 * steps), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(m_window, &event);
}

void AppSession::drag(QQuickItem *item, int dy)
{
    if (!item || !m_window)
        return;
    const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2 - dy / 2)).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
    constexpr int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        QTest::mouseMove(m_window, from + QPoint(0, dy * i / steps), 8);
    }
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy), 8);
}

::testing::AssertionResult AppSession::waitUntil(const std::function<bool()> &holds, const QString &what,
                                                 Deadline deadline)
{
    if (QTest::qWaitFor(holds, int(deadline.count())))
        return ::testing::AssertionSuccess();
    return failure(QStringLiteral("waited %1 ms for %2").arg(deadline.count()).arg(what));
}

QQuickItem *AppSession::waitShown(const QString &objectName, Deadline deadline)
{
    QQuickItem *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            const QList<QQuickItem *> items = shownItems(objectName);
            found = items.isEmpty() ? nullptr : items.first();
            return found != nullptr;
        },
        int(deadline.count()));
    return found;
}

::testing::AssertionResult AppSession::waitText(const QString &text, Deadline deadline)
{
    return waitUntil(
        [&] {
            const QStringList texts = shownTexts();
            return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(text); });
        },
        QStringLiteral("the text \"%1\"").arg(text), deadline);
}

QString AppSession::plainText(QQuickItem *textItem)
{
    const QString text = textItem->property("text").toString();
    const QVariant format = textItem->property("textFormat");
    // Text.RichText (1) and Text.StyledText (4), or markup that AutoText
    // would render as rich text: what is drawn is the document's text.
    const int kind = format.isValid() ? format.toInt() : 0;
    if (kind == 1 || kind == 4 || ((kind == 2) && Qt::mightBeRichText(text))) {
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
    return text;
}

QStringList AppSession::shownTexts(QQuickItem *below) const
{
    QList<std::pair<QPointF, QString>> found;
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item || !item->isVisible())
            return;
        const char *type = item->metaObject()->className();
        if ((qstrncmp(type, "QQuickText", 10) == 0) && item->metaObject()->indexOfProperty("text") >= 0
            && isOnScreen(item)) {
            const QString text = plainText(item).trimmed();
            if (!text.isEmpty())
                found.append({item->mapToScene(QPointF(0, 0)), text});
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(below ? below : (m_window ? m_window->contentItem() : nullptr));
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    QStringList out;
    for (const auto &[at, text] : std::as_const(found))
        out << text;
    return out;
}

QString AppSession::screenshot(const QString &name)
{
    if (!m_window)
        return {};
    QString dir = qEnvironmentVariable("QUELT_TEST_OUTPUT_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    dir += QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    m_window->grabWindow().save(path);
    return path;
}

::testing::AssertionResult AppSession::importWalletPhrase(const QString &phrase, const QString &password,
                                                      Deadline home)
{
    if (!click(waitShown(QStringLiteral("walletOnboardingImport"), std::chrono::seconds(60))))
        return failure(QStringLiteral("no Import on the onboarding"));
    if (!waitShown(QStringLiteral("walletAddSeedPaste")))
        return failure(QStringLiteral("the import popup shows no Paste"));
    QGuiApplication::clipboard()->setText(phrase);
    if (!click(QStringLiteral("walletAddSeedPaste")) || !click(QStringLiteral("walletAddSeedContinue")))
        return failure(QStringLiteral("the phrase could not be entered"));
    QQuickItem *field = waitShown(QStringLiteral("walletPasswordField"));
    if (!field || !click(field))
        return failure(QStringLiteral("no password field"));
    type(password);
    if (!click(QStringLiteral("walletPasswordContinue")))
        return failure(QStringLiteral("no Continue under the password"));
    if (!waitShown(QStringLiteral("walletEverCoins"), home))
        return failure(QStringLiteral("no wallet home after the import"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppSession::failure(const QString &what)
{
    QString name = QStringLiteral("e2e-failed");
    if (const auto *test = ::testing::UnitTest::GetInstance()->current_test_info())
        name += QLatin1Char('-') + QString::fromLatin1(test->test_suite_name()) + QLatin1Char('-')
            + QString::fromLatin1(test->name());
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    const QString shot = screenshot(name);
    return ::testing::AssertionFailure() << what.toStdString() << "; on screen: "
                                         << shownTexts().join(QStringLiteral(" | ")).toStdString() << " (" << shot.toStdString()
                                         << ")";
}

QStringList AppSession::qmlWarnings() const
{
    WarningLog &log = warningLog();
    QMutexLocker lock(&log.mutex);
    return log.lines;
}

::testing::AssertionResult AppSession::signIn(const QUrl &server, const QString &userId, const QString &password)
{
    QQuickItem *search = waitShown(QStringLiteral("welcomeSearch"), 60s);
    if (!search)
        return failure(QStringLiteral("no server search on the first screen"));
    if (!click(findBelow(search, QStringLiteral("searchField"))))
        return failure(QStringLiteral("the server search takes no click"));
    type(server.toString());
    QQuickItem *row = nullptr;
    if (auto found = waitUntil(
            [&] {
                QQuickItem *remote = find(QStringLiteral("welcomeRemoteServers"));
                QQuickItem *container = remote ? remote->parentItem() : nullptr;
                const QList<QQuickItem *> rows = shownItems(QStringLiteral("serverRow"), container);
                // The remote result comes after the preset rows that match.
                row = nullptr;
                for (QQuickItem *candidate : rows) {
                    QQuickItem *delegate = candidate->parentItem();
                    const QVariantMap model = delegate ? delegate->property("server").toMap() : QVariantMap();
                    if (QUrl(model.value(QStringLiteral("url")).toString()).port() == server.port())
                        row = candidate;
                }
                return row != nullptr;
            },
            QStringLiteral("the typed server among the results"), 30s);
        !found)
        return found;
    if (!click(row))
        return failure(QStringLiteral("the server row takes no click"));
    QQuickItem *signInButton = waitShown(QStringLiteral("signInButton"));
    if (!click(signInButton))
        return failure(QStringLiteral("no \"Sign in\" for the server"));
    // A server that offers more than a password asks how to sign in first.
    QQuickItem *user = nullptr;
    if (auto asked = waitUntil(
            [&] {
                user = shownItems(QStringLiteral("loginUserName")).value(0);
                return user || !shownItems(QStringLiteral("loginFormPassword")).isEmpty();
            },
            QStringLiteral("the sign-in form"));
        !asked)
        return asked;
    if (!user) {
        if (!click(waitShown(QStringLiteral("loginFormPassword"))))
            return failure(QStringLiteral("no sign-in with a password"));
        user = waitShown(QStringLiteral("loginUserName"));
    }
    if (!click(user))
        return failure(QStringLiteral("the user name field takes no click"));
    type(localpartOf(userId));
    if (!click(waitShown(QStringLiteral("loginPassword"))))
        return failure(QStringLiteral("the password field takes no click"));
    type(password);
    if (!click(waitShown(QStringLiteral("loginAction"))))
        return failure(QStringLiteral("the sign-in button takes no click"));
    if (!waitShown(QStringLiteral("homeScreen"), 90s))
        return failure(QStringLiteral("the signed-in home did not show"));
    return ::testing::AssertionSuccess();
}

QObject *AppSession::findObjectOfClass(const char *className) const
{
    if (!m_window)
        return nullptr;
    const QList<QObject *> all = m_window->findChildren<QObject *>();
    for (QObject *object : all)
        if (qstrcmp(object->metaObject()->className(), className) == 0)
            return object;
    return nullptr;
}

::testing::AssertionResult AppSession::waitChatListSettled(Deadline deadline)
{
    return waitUntil(
        [this] {
            QObject *chats = findObjectOfClass("quelt::ChatMainViewModel");
            return chats && !chats->property("isLoading").toBool();
        },
        QStringLiteral("the chat list to settle"), deadline);
}

QList<std::pair<QString, QString>> AppSession::chatRows() const
{
    QList<std::pair<qreal, std::pair<QString, QString>>> rows;
    const QString prefix = QStringLiteral("chatRoomItem_");
    const std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item)
            return;
        if (item->objectName().startsWith(prefix) && isOnScreen(item)) {
            QQuickItem *name = findBelow(item, QStringLiteral("chatRoomItemName"));
            rows.append({item->mapToScene(QPointF(0, 0)).y(),
                         {item->objectName().mid(prefix.size()), name ? plainText(name) : QString()}});
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(m_window ? m_window->contentItem() : nullptr);
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<std::pair<QString, QString>> out;
    for (const auto &row : std::as_const(rows))
        out << row.second;
    return out;
}

::testing::AssertionResult AppSession::openChat(const QString &roomId)
{
    QQuickItem *row = waitShown(QStringLiteral("chatRoomItem_") + roomId, 60s);
    if (!row)
        return failure(QStringLiteral("the chat %1 is not in the list").arg(roomId));
    if (!click(row))
        return failure(QStringLiteral("the chat's row takes no click"));
    if (!waitShown(QStringLiteral("messageInputTextField")))
        return failure(QStringLiteral("the chat did not open"));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppSession::sendText(const QString &text)
{
    if (!click(waitShown(QStringLiteral("messageInputTextField"))))
        return failure(QStringLiteral("the composer takes no click"));
    type(text);
    if (!click(waitShown(QStringLiteral("messageInputSendButton"))))
        return failure(QStringLiteral("no send button"));
    return ::testing::AssertionSuccess();
}

} // namespace quelt::test
