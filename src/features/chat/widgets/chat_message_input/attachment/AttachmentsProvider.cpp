#include "AttachmentsProvider.h"

namespace quelt::chat {

AttachmentsProvider::AttachmentsProvider(QObject *parent)
    : QObject(parent)
{
}

void AttachmentsProvider::add(AttachmentFile file)
{
    m_files << std::move(file);
    emit changed();
}

void AttachmentsProvider::clean()
{
    if (m_files.isEmpty())
        return;
    m_files.clear();
    emit changed();
}

QCoro::Task<> AttachmentsProvider::onAttach()
{
    clean();
    co_return;
}

} // namespace quelt::chat
