#include "JsonContainer.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <utility>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcContainers, "quelt.wallet.containers")

namespace quelt::json {

namespace {

// The object of a file, or nothing when it is missing, empty or not a JSON
// object.
// The keys of a JSON object's text in the order they appear (the parsed
// object sorts them). `text` is known to hold a valid object.
QStringList keysInOrder(const QByteArray &text)
{
    QStringList keys;
    int depth = 0;
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '"') {
            const qsizetype start = i;
            for (++i; i < text.size() && text.at(i) != '"'; ++i)
                if (text.at(i) == '\\')
                    ++i;
            if (depth == 1 && expectKey) {
                const QJsonDocument key = QJsonDocument::fromJson("[" + text.mid(start, i - start + 1) + "]");
                keys.append(key.array().at(0).toString());
                expectKey = false;
            }
        } else if (c == '{' || c == '[') {
            ++depth;
            expectKey = depth == 1 && c == '{';
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            expectKey = true;
        }
    }
    return keys;
}

struct ReadObject {
    QJsonObject object;
    QStringList order;
};

std::optional<ReadObject> readObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return ReadObject{document.object(), keysInOrder(text)};
}

// The JSON text of one value, without a surrounding array.
QByteArray encodeValue(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

bool syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Makes `to` a second name of `from`'s content, replacing `to` in one step.
bool replaceWithLink(const QString &from, const QString &to)
{
    const QByteArray staging = QFile::encodeName(to + QStringLiteral(".new"));
    ::unlink(staging.constData());
    if (::link(QFile::encodeName(from).constData(), staging.constData()) != 0) {
        // Folders that refuse hard links get a copy instead.
        QFile::remove(QString::fromLocal8Bit(staging));
        if (!QFile::copy(from, QString::fromLocal8Bit(staging)))
            return false;
        PrivateFiles::restrictFile(QString::fromLocal8Bit(staging));
    }
    return ::rename(staging.constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

JsonContainer::JsonContainer(QString folder, QString name) : m_folder(std::move(folder)), m_name(std::move(name)) {}

QString JsonContainer::filePath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".gs"); }
QString JsonContainer::backupPath() const { return m_folder + QLatin1Char('/') + m_name + QStringLiteral(".bak"); }

QJsonValue JsonContainer::read(const QString &key) const { return m_values.value(key, QJsonValue(QJsonValue::Null)); }

void JsonContainer::write(const QString &key, const QJsonValue &value)
{
    if (!m_values.contains(key))
        m_order.append(key);
    m_values.insert(key, value);
    scheduleWrite();
}

void JsonContainer::remove(const QString &key)
{
    if (m_values.remove(key) > 0)
        m_order.removeOne(key);
    scheduleWrite();
}

void JsonContainer::erase()
{
    m_values.clear();
    m_order.clear();
    scheduleWrite();
}

QList<QJsonValue> JsonContainer::values() const
{
    QList<QJsonValue> out;
    out.reserve(m_order.size());
    for (const QString &key : m_order)
        out.append(m_values.value(key));
    return out;
}

std::map<QString, QJsonValue> JsonContainer::entries() const
{
    std::map<QString, QJsonValue> out;
    for (const QString &key : m_order)
        out.emplace(key, m_values.value(key));
    return out;
}

QByteArray JsonContainer::encoded() const { return encode(m_order, m_values); }

QByteArray JsonContainer::encode(const QStringList &order, const QHash<QString, QJsonValue> &values)
{
    QByteArray out;
    out.reserve(64 * order.size() + 2);
    out.append('{');
    bool first = true;
    for (const QString &key : order) {
        if (!first)
            out.append(',');
        first = false;
        out.append(encodeValue(QJsonValue(key)));
        out.append(':');
        out.append(encodeValue(values.value(key)));
    }
    out.append('}');
    return out;
}

void JsonContainer::adopt(const QJsonObject &object, const QStringList &order)
{
    // A key named twice (a hand edit) counts once, with the parser's value.
    for (const QString &key : order)
        if (!m_values.contains(key) && object.contains(key)) {
            m_order.append(key);
            m_values.insert(key, object.value(key));
        }
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!m_values.contains(it.key())) {
            m_order.append(it.key());
            m_values.insert(it.key(), it.value());
        }
}

void JsonContainer::load()
{
    m_loaded = true;
    if (auto read = readObject(filePath())) {
        adopt(read->object, read->order);
        m_mainGood = true;
        return;
    }
    const bool mainPresent = QFileInfo::exists(filePath());
    if (auto read = readObject(backupPath())) {
        if (mainPresent)
            qCWarning(lcContainers) << "container" << m_name << "does not read; its backup is used";
        adopt(read->object, read->order);
    } else if (mainPresent && QFileInfo(filePath()).size() > 0) {
        qCWarning(lcContainers) << "container" << m_name << "and its backup do not read; it starts empty";
    }
    // The main file does not hold what memory holds: write both files now.
    m_dirty = true;
    flush();
}

void JsonContainer::scheduleWrite()
{
    m_dirty = true;
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scheduled = false;
            startBackgroundWrite();
        },
        Qt::QueuedConnection);
}

JsonContainer::Snapshot JsonContainer::snapshot() const
{
    return Snapshot{m_order, m_values, filePath(), backupPath(), m_folder, m_name, m_mainGood, m_stepHook};
}

void JsonContainer::startBackgroundWrite()
{
    if (!m_dirty || m_inFlight)
        return;
    m_dirty = false;
    auto *watcher = new QFutureWatcher<bool>(this);
    m_inFlight = watcher;
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        if (m_inFlight != watcher)
            return; // already taken up by flush()
        m_inFlight = nullptr;
        watcher->deleteLater();
        finishWrite(watcher->result());
        if (m_dirty && !m_failed)
            startBackgroundWrite();
    });
    watcher->setFuture(QtConcurrent::run(&JsonContainer::writeSnapshot, snapshot()));
}

void JsonContainer::finishWrite(bool ok)
{
    m_failed = !ok;
    if (ok) {
        m_mainGood = true;
    } else {
        // What was being written stays pending and goes with the next change.
        m_dirty = true;
        qCWarning(lcContainers) << "container" << m_name << "could not be written; kept in memory until the next change";
    }
    emit written(ok);
}

bool JsonContainer::flush()
{
    if (QFutureWatcher<bool> *watcher = std::exchange(m_inFlight, nullptr)) {
        watcher->waitForFinished();
        const bool ok = watcher->result();
        watcher->deleteLater();
        finishWrite(ok);
    }
    if (!m_dirty)
        return !m_failed;
    m_dirty = false;
    finishWrite(writeSnapshot(snapshot()));
    return !m_failed;
}

bool JsonContainer::writeSnapshot(const Snapshot &snapshot)
{
    const QByteArray text = encode(snapshot.order, snapshot.values);
    const QString &main = snapshot.path;
    const QString aside = main + QStringLiteral(".tmp");

    QFile::remove(aside);
    if (!PrivateFiles::ensureFile(aside))
        return false;
    {
        QFile file(aside);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        if (file.write(text) != text.size() || !file.flush() || ::fsync(file.handle()) != 0) {
            file.close();
            QFile::remove(aside);
            return false;
        }
    }
    if (snapshot.stepHook)
        snapshot.stepHook("aside");
    // The previous main file becomes the backup only when it is a good copy.
    if (snapshot.mainGood && !replaceWithLink(main, snapshot.backupPath))
        qCWarning(lcContainers) << "container" << snapshot.name << "backup could not be refreshed";
    if (snapshot.stepHook)
        snapshot.stepHook("backup");
    if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(main).constData()) != 0) {
        qCWarning(lcContainers) << "container" << snapshot.name << "rename failed:" << std::strerror(errno);
        QFile::remove(aside);
        return false;
    }
    if (!snapshot.mainGood)
        replaceWithLink(main, snapshot.backupPath);
    syncFolder(snapshot.folder);
    return true;
}

JsonContainer::~JsonContainer()
{
    if (m_inFlight)
        m_inFlight->waitForFinished();
}

JsonContainerStore::JsonContainerStore(QString folder) : m_folder(std::move(folder))
{
    PrivateFiles::makeDirectory(m_folder);
}

JsonContainerStore::~JsonContainerStore() { flushAll(); }

JsonContainer &JsonContainerStore::open(const QString &name)
{
    auto &slot = m_containers[name];
    if (!slot) {
        slot.reset(new JsonContainer(m_folder, name));
        slot->load();
    }
    return *slot;
}

void JsonContainerStore::flushAll()
{
    for (auto &[name, container] : m_containers)
        container->flush();
}

} // namespace quelt::json
