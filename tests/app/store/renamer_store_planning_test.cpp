/*
 * Drives RenamerStore through setItems and setRules against FakeServices and checks how its
 * background planning publishes preview rows, metadata and AI progress. Each test sets inputs,
 * waits with settle until isPlanning turns false, then reads rawPreviews, metadataValues,
 * aiProgress or the calls the fake services recorded. Several tests wait until the services report
 * a call waiting, so that a newer request overlaps a running one; this checks that only the newest
 * request publishes, that older ones end stopped, and that the store's destructor waits for its
 * task. The last two tests check that a failing or pathologically slow plan still ends in rows
 * with a status.
 */
#include "app/store/renamer_store.h"

#include "app/store/preview_planner.h"
#include "engine/pipeline/row_blockers.h"
#include "tests/app/store/store_test_support.h"
#include "tests/support/temporary_folder.h"

#include <QThread>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::aiRule;
    using testing::FakeServices;
    using testing::IsolatedHome;
    using testing::patternRule;
    using testing::replaceRule;
    using testing::waitUntil;

    // Builds items under a folder that does not exist, with order numbers counting up from 0 in
    // the sequence given; for example, {"a.txt", "b.txt"} gives orders 0 and 1.
    std::vector<FileItem> itemsNamed(std::initializer_list<std::string_view> names)
    {
        std::vector<FileItem> items;
        std::int64_t order = 0;
        for (auto name : names)
            items.emplace_back(FileURL("/nowhere/sorvik-store/" + std::string(name)), true, Date {},
                Date {}, 0, order++);
        return items;
    }

    // Keeps only the new name of each published row, in row order, so a test can compare a whole
    // plan with one vector.
    std::vector<std::string> newNames(const RenamerStore& store)
    {
        std::vector<std::string> names;
        for (const auto& row : store.rawPreviews())
            names.push_back(row.newName);
        return names;
    }

    // Every test starts from a store that has already finished whatever planning its construction
    // started, so later waits see only the test's own requests.
    class StorePlanning : public ::testing::Test {
    protected:
        void SetUp() override
        {
            store = std::make_unique<RenamerStore>(services);
            ASSERT_TRUE(settle());
        }

        // Returns false if planning has not ended within waitUntil's limit; callers wrap it in
        // ASSERT_TRUE so a test stops instead of reading rows that are still being planned.
        bool settle()
        {
            return waitUntil([&] { return !store->isPlanning(); });
        }

        // Members are destroyed in reverse order, so the store goes first and the isolated home
        // outlives it and the services.
        IsolatedHome home;
        std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
        std::unique_ptr<RenamerStore> store;
    };

    TEST_F(StorePlanning, PublishesRowsForTheCurrentItemsAndRules)
    {
        int published = 0;
        // Counts each rawPreviewsChanged emission, so the test can tell how many requests actually
        // published.
        QObject::connect(store.get(), &RenamerStore::rawPreviewsChanged, [&] { ++published; });
        store->setItems(itemsNamed({ "a.txt", "b.txt" }));
        store->setRules({ replaceRule("a", "z") });
        // Planning is already reported right after setRules returns, before any event has run.
        EXPECT_TRUE(store->isPlanning());
        ASSERT_TRUE(settle());
        EXPECT_EQ(newNames(*store), (std::vector<std::string> { "z.txt", "b.txt" }));
        EXPECT_FALSE(store->aiProgress());
        // The first request was replaced before it could publish.
        EXPECT_EQ(published, 1);
    }

    TEST_F(StorePlanning, RequestThatIsNoLongerCurrentNeverPublishes)
    {
        int published = 0;
        QObject::connect(store.get(), &RenamerStore::rawPreviewsChanged, [&] { ++published; });
        store->setItems(itemsNamed({ "a.txt" }));
        // Let the task finish its pipeline and post its rows before a newer request comes.
        QThread::msleep(300);
        // This second request comes after the first task had time to post its rows, yet the count
        // below stays at 1.
        store->setRules({ replaceRule("a", "y") });
        ASSERT_TRUE(settle());
        // The single publication belongs to the newest request; the rows posted by the replaced
        // one were dropped.
        EXPECT_EQ(published, 1);
        EXPECT_EQ(newNames(*store), std::vector<std::string> { "y.txt" });
    }

    TEST_F(StorePlanning, NewRequestCancelsTheRunningTask)
    {
        store->setItems(itemsNamed({ "a.jpg" }));
        ASSERT_TRUE(settle());
        // With one call held, the test waits below until the services report it waiting, so the
        // second setRules arrives while the first task is inside its metadata call.
        services->holdNextCalls(1);
        store->setRules({ patternRule("{exif.date|first}") });
        ASSERT_TRUE(waitUntil([&] { return services->isWaiting(); }));
        store->setRules({ patternRule("{exif.date|second}") });
        ASSERT_TRUE(settle());
        // The cancelled task records its call when it gets back, which may be after the
        // newest one published.
        ASSERT_TRUE(waitUntil([&] { return services->metadataCalls().size() == 2; }));
        auto calls = services->metadataCalls();
        // Exactly one of the two calls was stopped; the newest ran through and published its
        // fallback text "second.jpg", since the item has no date.
        ASSERT_EQ(calls.size(), 2u);
        // The two tasks ran side by side, so their calls may end in either order.
        EXPECT_NE(calls[0].wasStopped, calls[1].wasStopped);
        EXPECT_EQ(newNames(*store), std::vector<std::string> { "second.jpg" });
    }

    TEST_F(StorePlanning, CancelledTaskLeavesPlanningOnUntilTheNewestPublishes)
    {
        store->setItems(itemsNamed({ "a.jpg" }));
        // Both calls are held: the first task is cancelled out of its wait, while the second stays
        // inside its metadata call until release.
        services->holdNextCalls(2);
        store->setRules({ patternRule("{exif.date|one}") });
        ASSERT_TRUE(waitUntil([&] { return services->isWaiting(); }));
        store->setRules({ patternRule("{exif.date|two}") });
        // The first task ends cancelled; the second waits in its metadata call.
        ASSERT_TRUE(waitUntil([&] { return services->metadataCalls().size() == 1; }));
        // Events run for a while to show that the cancelled task's end does not clear isPlanning;
        // only the newest request's publication after release does.
        testing::runEvents(50);
        EXPECT_TRUE(store->isPlanning());
        services->release();
        ASSERT_TRUE(settle());
        EXPECT_EQ(newNames(*store), std::vector<std::string> { "two.jpg" });
    }

    TEST_F(StorePlanning, RulesWithoutMetadataTokensPublishEmptyMetadata)
    {
        store->setItems(itemsNamed({ "a.jpg" }));
        // A pattern of only name and counter tokens asks for neither metadata nor AI, and
        // publishes an empty metadata map.
        store->setRules({ patternRule("{name}_{#}") });
        ASSERT_TRUE(settle());
        EXPECT_TRUE(services->metadataCalls().empty());
        EXPECT_TRUE(services->aiCalls().empty());
        EXPECT_TRUE(store->metadataValues().empty());
    }

    TEST_F(StorePlanning, PlaceLookupOnlyWhenAllowedAndNamed)
    {
        store->setItems(itemsNamed({ "a.jpg" }));
        store->setRules({ patternRule("{gps.city|x}") });
        ASSERT_TRUE(settle());
        store->setOnlinePlaces(false);
        ASSERT_TRUE(settle());
        store->setRules({ patternRule("{gps.city|x}", false) });
        ASSERT_TRUE(settle());
        // Three plans but two recorded metadata calls; only the first asked for place lookup, so
        // once online places are turned off the lookup is no longer asked.
        auto calls = services->metadataCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_TRUE(calls[0].lookUpPlaces);
        EXPECT_FALSE(calls[1].lookUpPlaces);
    }

    TEST_F(StorePlanning, MetadataIsPublishedWithTheRows)
    {
        auto items = itemsNamed({ "a.jpg" });
        // The fake answers with a date string for the first item's id only.
        services->metadataAnswer = [](const std::vector<FileItem>& asked) {
            MetadataMap answer;
            answer[asked[0].id] = { { "exif.date", "2024-05-06T10:00:00Z" } };
            return answer;
        };
        store->setItems(items);
        store->setRules({ patternRule("{exif.date:yyyy|none}") });
        ASSERT_TRUE(settle());
        // The raw string is kept unchanged in metadataValues, while the row formats it with yyyy,
        // giving "2024.jpg".
        EXPECT_EQ(store->metadataValues().at(items[0].id).at("exif.date"), "2024-05-06T10:00:00Z");
        EXPECT_EQ(newNames(*store), std::vector<std::string> { "2024.jpg" });
    }

    TEST_F(StorePlanning, AIProgressCountsUpAndIsClearedOnPublish)
    {
        auto items = itemsNamed({ "a.pdf", "b.pdf", "c.pdf", "d.pdf", "e.pdf" });
        // Two of five items are excluded, so AI is asked three times, yet each progress text
        // counts against 5, the length of the whole list.
        items[3].included = false;
        items[4].included = false;
        std::vector<std::optional<std::string>> seen;
        QObject::connect(store.get(), &RenamerStore::aiProgressChanged,
            [&] { seen.push_back(store->aiProgress()); });
        store->setItems(items);
        store->setRules({ aiRule() });
        ASSERT_TRUE(settle());
        EXPECT_EQ(services->aiCalls().size(), 3u);
        EXPECT_EQ(seen,
            (std::vector<std::optional<std::string>> { "AI naming 1/5\xE2\x80\xA6",
                "AI naming 2/5\xE2\x80\xA6", "AI naming 3/5\xE2\x80\xA6", std::nullopt }));
        EXPECT_EQ(store->metadataValues().at(items[0].id).at("ai.title"), "a");
    }

    TEST_F(StorePlanning, ProgressOfAReplacedTaskDoesNotOutliveTheNewRows)
    {
        store->setItems(itemsNamed({ "a.pdf", "b.pdf" }));
        services->holdNextCalls(1);
        store->setRules({ aiRule() });
        ASSERT_TRUE(waitUntil([&] { return services->isWaiting(); }));
        // The AI task is still held in its call when a plain replace rule takes its place.
        store->setRules({ replaceRule("a", "b") });
        ASSERT_TRUE(settle());
        // Further events run so that any progress posted late by the replaced task would show up;
        // none may remain.
        testing::runEvents(50);
        EXPECT_FALSE(store->aiProgress());
    }

    TEST_F(StorePlanning, DestroyingTheStoreCancelsAndWaitsForItsTask)
    {
        store->setItems(itemsNamed({ "a.pdf" }));
        ASSERT_TRUE(settle());
        services->holdNextCalls(1);
        store->setRules({ aiRule() });
        ASSERT_TRUE(waitUntil([&] { return services->isWaiting(); }));
        // Destroys the store while the AI call is still held.
        store.reset();
        // The destructor waited: the held call has ended, cancelled.
        auto calls = services->aiCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].wasStopped);
        // Delivers any events still queued from the finished task after the store is gone.
        testing::runEvents(50);
    }

    TEST_F(StorePlanning, ManyQuickRequestsOnALargeListPlanOnce)
    {
        std::vector<FileItem> items;
        // 2001 items, followed by five rule changes in quick succession.
        for (int index = 0; index < 2001; ++index)
            items.emplace_back(FileURL("/nowhere/sorvik-large/f" + std::to_string(index) + ".jpg"),
                true, Date {}, Date {}, 0, index);
        store->setItems(items);
        for (int index = 0; index < 5; ++index)
            store->setRules({ patternRule("{exif.date|" + std::to_string(index) + "}") });
        ASSERT_TRUE(settle());
        // Every request but the last was cancelled while it waited.
        EXPECT_EQ(services->metadataCalls().size(), 1u);
        // The first row shows the fallback of the fifth request, "4", since the items have no
        // date.
        EXPECT_EQ(store->rawPreviews().front().newName, "4.jpg");
    }

    TEST_F(StorePlanning, APlanThatFailsIsAMessageAndRowsThatRenameNothing)
    {
        // What a preset asks can make a plan need more memory than there is; a failure of
        // any kind ends the plan, not the program.
        services->metadataAnswer
            = [](const std::vector<FileItem>&) -> MetadataMap { throw std::bad_alloc(); };
        auto items = itemsNamed({ "a.txt", "b.txt" });
        // The second item is excluded, so the failed plan marks it skipped while the included one
        // is invalid.
        items[1].included = false;
        store->setItems(items);
        store->setRules({ patternRule("{exif.date}_{name}") });
        ASSERT_TRUE(settle());
        // The message joins the planner's unplannedReason with a sentence for the memory failure
        // that bad_alloc raised.
        EXPECT_EQ(store->message(),
            std::string(PreviewPlanner::unplannedReason) + ". There isn\u2019t enough memory.");
        const auto& rows = store->rawPreviews();
        ASSERT_EQ(rows.size(), 2u);
        // A failed plan keeps the item's current name.
        EXPECT_EQ(rows[0].newName, "a.txt");
        EXPECT_EQ(
            rows[0].status, RenameStatus::invalid(std::string(PreviewPlanner::unplannedReason)));
        EXPECT_EQ(rows[1].status, RenameStatus::skipped());

        // The next plan that works replaces them.
        services->metadataAnswer = nullptr;
        store->setRules({ patternRule("{name}_x") });
        ASSERT_TRUE(settle());
        // "b.txt" is still excluded, so its name does not change.
        EXPECT_EQ(newNames(*store), (std::vector<std::string> { "a_x.txt", "b.txt" }));
    }

    TEST_F(StorePlanning, AStackOfCatastrophicExpressionsEndsInRowsThatSaySo)
    {
        store->setItems(itemsNamed({ "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab.txt" }));
        std::vector<Rule> rules;
        // 200 regex rules, each of which backtracks heavily on the long run of a's that ends in b
        // and never in c.
        for (int index = 0; index < 200; ++index) {
            Rule rule = replaceRule("(a|aa)*c", "X");
            std::get<ReplaceConfig>(rule.kind.config).regex = true;
            rules.push_back(rule);
        }
        store->setRules(rules);
        ASSERT_TRUE(settle());
        ASSERT_EQ(store->rawPreviews().size(), 1u);
        // The single row ends invalid with slowPatternReason; the plan does not run until every
        // rule has finished.
        EXPECT_EQ(store->rawPreviews()[0].status,
            RenameStatus::invalid(std::string(RenamePipeline::slowPatternReason)));
    }

} // namespace
} // namespace sorvik
