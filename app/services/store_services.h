#pragma once

#include "app/store/preview_services.h"
#include "app/store/terminal_stream.h"

#include <string>

namespace sorvik {

/// What the state store's preview planning asks of the process-wide `MetadataService` and
/// `AIService`. Both are reached lazily, on the first call that needs them.
class StoreServices : public PreviewServices {
public:
    MetadataMap metadata(
        const std::vector<FileItem>& items, bool lookUpPlaces, std::stop_token stop) override;
    MetadataDictionary aiMetadata(const FileItem& item, AIMode mode, std::int64_t maxWords,
        bool includeDate, std::stop_token stop) override;

    /// Makes these the services of every store made without its own, `RenamerStore::shared()`
    /// included. Program start-up calls it before anything touches the shared store. A part
    /// of them that cannot be loaded (the media readers) is then said once, as
    /// `reportFailure` says it.
    static void install(TerminalStream& errors, bool showInWindow = false);

    /// Says `failure`: as "sorvik: " + `failure` on `errors`, and with `showInWindow` in the
    /// shared store's `message` too, after what it shows, on the application's thread.
    static void reportFailure(
        const std::string& failure, TerminalStream& errors, bool showInWindow);
};

} // namespace sorvik
