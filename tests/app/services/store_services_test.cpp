/*
 * Tests the services the store uses to answer preview questions. Installing them makes them the
 * RenamerStore's process-wide default, so that test clears the default preview services and the
 * MediaReaders failure reporter afterwards, which keeps later tests in the same process
 * unaffected. A failure report is written at once to the given terminal stream, with a "sorvik: "
 * prefix. When asked from another thread, the report reaches the shared store's message only once
 * the event loop runs. The last test checks that empty metadata input gives an empty answer and
 * that an AI request for a missing file gives an error key but no title.
 */
#include "app/services/store_services.h"

#include "app/services/media_readers.h"
#include "app/store/renamer_store.h"
#include "tests/support/temporary_folder.h"

#include <QCoreApplication>

#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::IsolatedHome;

    TEST(StoreServices, InstallingMakesThemTheStoresDefault)
    {
        StoreServices::install(TerminalStream::errors());
        auto installed = RenamerStore::defaultPreviewServices();
        EXPECT_NE(dynamic_cast<StoreServices*>(installed.get()), nullptr);
        RenamerStore::setDefaultPreviewServices(nullptr);
        MediaReaders::setFailureReporter(nullptr);
    }

    TEST(StoreServices, AFailureIsSaidOnStandardErrorAndInTheWindowsMessage)
    {
        std::ostringstream errors;
        TerminalStream stream(errors);
        StoreServices::reportFailure("The readers cannot be loaded.", stream, false);
        EXPECT_EQ(errors.str(), "sorvik: The readers cannot be loaded.\n");
        // Handles anything the first report queued before the message is set, so the later checks
        // see only the second report.
        QCoreApplication::processEvents();

        auto& store = RenamerStore::shared();
        store.setMessage("Shown already.");
        // Empties the captured text so the next check sees only the report made on the worker
        // thread.
        errors.str({});
        // Told from a planning thread as from any other: the store hears of it on its own.
        std::thread([&] {
            StoreServices::reportFailure("The readers cannot be loaded.", stream, true);
        }).join();
        EXPECT_EQ(errors.str(), "sorvik: The readers cannot be loaded.\n");
        // The store is not changed from the worker thread; the report reaches it through a queued
        // event.
        EXPECT_EQ(store.message(), "Shown already.");
        QCoreApplication::processEvents();
        // Once the event runs, the report is added on a new line after the message already shown.
        EXPECT_EQ(store.message(), "Shown already.\nThe readers cannot be loaded.");
        store.setMessage(std::nullopt);
    }

    TEST(StoreServices, AnswersComeFromTheProcessWideServices)
    {
        IsolatedHome home;
        StoreServices services;
        EXPECT_TRUE(services.metadata({}, false, {}).empty());

        FileItem missing(FileURL("/nowhere/sorvik-store-services/missing.pdf"), true, {}, {}, 0, 0);
        auto answer = services.aiMetadata(missing, AIMode::documents, 6, true, {});
        EXPECT_TRUE(answer.contains("ai.error"));
        EXPECT_FALSE(answer.contains("ai.title"));
    }

} // namespace
} // namespace sorvik
