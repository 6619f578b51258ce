#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace quelt::json {

// One flat JSON object kept in memory and mirrored to "<name>.gs" in the
// store's folder. Reads and writes act on memory at once; every change made
// during one turn of the event loop leads to a single file write after that
// turn. The file is written aside, flushed to disk and renamed over the old
// one, whose content stays as "<name>.bak": a crash leaves the old or the
// new file, never a part of one. A failed write keeps memory, is logged and
// is tried again at the next change.
class JsonContainer : public QObject {
    Q_OBJECT
public:
    // Absent keys read as null.
    QJsonValue read(const QString &key) const;
    void write(const QString &key, const QJsonValue &value);
    void remove(const QString &key);
    void erase();
    // Keys and values in the same order.
    QStringList keys() const { return m_order; }
    QList<QJsonValue> values() const;
    // A copy of every entry; later changes do not reach it.
    std::map<QString, QJsonValue> entries() const;
    void save() { scheduleWrite(); }

    const QString &name() const { return m_name; }
    QString filePath() const;
    QString backupPath() const;
    // Writes what is pending now on the calling thread (after the write in
    // progress, if any), without waiting for the event loop. True when the
    // files hold the memory content.
    bool flush();
    // A change not yet on disk, or a write still running.
    bool writePending() const { return m_dirty || m_inFlight; }

    // Called between the steps of a file write ("aside", "backup"), on the
    // thread that writes, so that tests can stop a write at each step.
    void setWriteStepHook(std::function<void(const char *)> hook) { m_stepHook = std::move(hook); }

    // The compact JSON text of the object, keys in order.
    QByteArray encoded() const;

    ~JsonContainer() override;

signals:
    // A file write finished; `ok` is false when it failed.
    void written(bool ok);

private:
    friend class JsonContainerStore;
    // What one file write needs, copied from the container so that the
    // encoding and the disk work run on a worker.
    struct Snapshot {
        QStringList order;
        QHash<QString, QJsonValue> values;
        QString path;
        QString backupPath;
        QString folder;
        QString name;
        bool mainGood;
        std::function<void(const char *)> stepHook;
    };

    JsonContainer(QString folder, QString name);
    void load();
    void adopt(const QJsonObject &object, const QStringList &order);
    void scheduleWrite();
    Snapshot snapshot() const;
    void startBackgroundWrite();
    void finishWrite(bool ok);
    static bool writeSnapshot(const Snapshot &snapshot);
    static QByteArray encode(const QStringList &order, const QHash<QString, QJsonValue> &values);

    QString m_folder;
    QString m_name;
    QStringList m_order;
    QHash<QString, QJsonValue> m_values;
    bool m_loaded = false;
    // The main file on disk is a complete copy written by us.
    bool m_mainGood = false;
    bool m_dirty = false;
    bool m_scheduled = false;
    // The last write failed; the next change tries again.
    bool m_failed = false;
    QFutureWatcher<bool> *m_inFlight = nullptr;
    std::function<void(const char *)> m_stepHook;
};

// The container's keys as texts.
inline QStringList getStringKeys(const JsonContainer &container) { return container.keys(); }
// Every key with its value, in the container's order, keys and values
// paired by position; later writes to the container do not change it.
inline std::vector<std::pair<QString, QJsonValue>> getEntries(const JsonContainer &container)
{
    const QStringList keys = getStringKeys(container);
    const QList<QJsonValue> values = container.values();
    std::vector<std::pair<QString, QJsonValue>> out;
    out.reserve(std::size_t(keys.size()));
    for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i)
        out.emplace_back(keys.at(i), values.at(i));
    return out;
}

// The containers of one folder (the per-user application data folder of the
// wallet, owner-only): one object per name for the life of the store.
class JsonContainerStore {
public:
    explicit JsonContainerStore(QString folder);
    ~JsonContainerStore();

    // The container of that name, loaded from its file on the first call.
    // The same object every time.
    JsonContainer &open(const QString &name);
    // The default container, which holds the storage schema version.
    JsonContainer &openDefault() { return open(QStringLiteral("default")); }
    // Writes every pending change now (before the program ends).
    void flushAll();
    const QString &folder() const { return m_folder; }

private:
    QString m_folder;
    std::map<QString, std::unique_ptr<JsonContainer>> m_containers;
};

} // namespace quelt::json
