#include "AttachmentsGalleryController.h"

namespace quelt::chat {

AttachmentsGalleryController::AttachmentsGalleryController(QObject *parent)
    : QObject(parent)
{
}

void AttachmentsGalleryController::setProvider(AttachmentsProvider *provider)
{
    if (provider == m_provider)
        return;
    m_provider = provider;
    emit providerChanged();
}

void AttachmentsGalleryController::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void AttachmentsGalleryController::pickFromGallery()
{
    pick(true);
}

void AttachmentsGalleryController::pickFromStorage()
{
    pick(false);
}

QCoro::Task<> AttachmentsGalleryController::pick(bool gallery)
{
    QPointer<AttachmentsProvider> provider = m_provider;
    if (!provider)
        co_return;
    QPointer<AttachmentsGalleryController> self(this);
    bool picked = false;
    if (gallery)
        picked = co_await provider->pickFromGallery();
    else
        picked = co_await provider->pickFromStorage();
    // Built while the popup stays open, unless it closed meanwhile.
    if (picked && self && provider)
        provider->buildAttachments();
}

void AttachmentsGalleryController::tapRecent(int row)
{
    if (m_busy || !m_provider)
        return;
    const AttachmentsRecentFile *record = m_provider->recentModel()->recordAt(row);
    if (!record)
        return;
    toggleRecent(*record);
}

QCoro::Task<> AttachmentsGalleryController::toggleRecent(AttachmentsRecentFile record)
{
    QPointer<AttachmentsProvider> provider = m_provider;
    QPointer<AttachmentsGalleryController> self(this);
    setBusy(true);
    const bool read = co_await provider->selectRecentFile(std::move(record));
    if (!self)
        co_return;
    if (!read)
        emit fileReadError();
    setBusy(false);
}

void AttachmentsGalleryController::attach()
{
    buildThenClose();
}

QCoro::Task<> AttachmentsGalleryController::buildThenClose()
{
    QPointer<AttachmentsProvider> provider = m_provider;
    QPointer<AttachmentsGalleryController> self(this);
    if (provider && provider->selectedCount() > 0)
        co_await provider->buildAttachments();
    if (self)
        emit attachDone();
}

} // namespace quelt::chat
