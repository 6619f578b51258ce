#include "LogsViewModel.h"

#include <ViewModelFactories.h>

#include <QFile>
#include <QLoggingCategory>
#include <QSaveFile>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcLogs, "quelt.logs", QtWarningMsg)

} // namespace

void LogsViewModel::registerFactory(ViewModelFactories &factories)
{
    factories.add(factoryName, [](Resolver &resolver) -> std::unique_ptr<QObject> {
        auto storage = resolver.resolveOrNull<LoggerStorage>();
        auto texts = resolver.resolveOrNull<TextLookup>();
        LoggerStorage &chosen = storage ? *storage : LoggerStorage::instance();
        TextLookup lookup = texts ? *texts : TextLookup([](const QString &key) { return key; });
        return std::make_unique<LogsViewModel>(chosen, std::move(lookup));
    });
}

LogsViewModel::LogsViewModel(LoggerStorage &storage, TextLookup texts, QObject *parent)
    : CustomWidgetModel(parent), m_storage(storage), m_texts(std::move(texts))
{
    rebuild();
}

void LogsViewModel::rebuild()
{
    m_entries = m_storage.logs();
    emit entriesChanged();
    const bool enabled = m_storage.isEnabled();
    if (enabled != m_savingEnabled) {
        m_savingEnabled = enabled;
        emit savingEnabledChanged();
    }
}

void LogsViewModel::toggleSaving()
{
    if (m_storage.isEnabled())
        m_storage.disable();
    else
        m_storage.enable();
    if (!isDisposed())
        rebuild();
}

void LogsViewModel::cleanLogFile() { m_storage.clean(); }

bool LogsViewModel::saveLogAs(const QUrl &target)
{
    const auto bytes = m_storage.readFile();
    if (!bytes)
        return false;
    if (!target.isLocalFile()) {
        qCWarning(lcLogs).noquote() << "Log not saved, not a local file:" << target.toString();
        return false;
    }
    QSaveFile file(target.toLocalFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
        qCWarning(lcLogs).noquote() << "Log not saved:" << file.errorString();
        return false;
    }
    return true;
}

} // namespace quelt
