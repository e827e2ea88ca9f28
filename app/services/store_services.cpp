#include "app/services/store_services.h"

#include "app/services/ai_service.h"
#include "app/services/media_readers.h"
#include "app/services/metadata_service.h"
#include "app/store/renamer_store.h"

#include <QCoreApplication>

#include <memory>
#include <ostream>

namespace sorvik {

MetadataMap StoreServices::metadata(
    const std::vector<FileItem>& items, bool lookUpPlaces, std::stop_token stop)
{
    return MetadataService::shared().metadata(items, lookUpPlaces, std::move(stop));
}

MetadataDictionary StoreServices::aiMetadata(const FileItem& item, AIMode mode,
    std::int64_t maxWords, bool includeDate, std::stop_token stop)
{
    return AIService::shared().metadata(item, mode, maxWords, includeDate, std::move(stop));
}

void StoreServices::install(TerminalStream& errors, bool showInWindow)
{
    // Before the store exists: its first preview may be what needs the readers.
    MediaReaders::setFailureReporter([&errors, showInWindow](const std::string& failure) {
        reportFailure(failure, errors, showInWindow);
    });
    RenamerStore::setDefaultPreviewServices(std::make_shared<StoreServices>());
}

void StoreServices::reportFailure(
    const std::string& failure, TerminalStream& errors, bool showInWindow)
{
    errors << "sorvik: " << failure << '\n';
    errors.flush();
    auto* application = QCoreApplication::instance();
    if (!showInWindow || !application)
        return;
    // The store lives on the application's thread; a planning thread may be the one that
    // found the failure.
    QMetaObject::invokeMethod(
        application, [failure] { RenamerStore::shared().addMessage(failure); },
        Qt::QueuedConnection);
}

} // namespace sorvik
