// Whole batches on the FAT and exFAT volumes of cameras' cards, mounted through FUSE: names
// changed in letter case only, both ways; swaps that change letter case too; a name that
// another file of the batch vacates in another case; a clash with another file refused; the
// history's fingerprints taken as the volume leaves the moved files, so that undo goes through.
#include "engine/apply/local_file_system.h"
#include "engine/apply/local_preview_disk.h"
#include "engine/apply/rename_executor.h"
#include "engine/model/rule.h"
#include "engine/model/uuid.h"
#include "engine/pipeline/rename_pipeline.h"
#include "tests/support/removable_volumes.h"
#include "tests/support/temporary_folder.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::readFile;
    using testing::RemovableKind;
    using testing::RemovableVolume;
    namespace fs = std::filesystem;
    using Contents = std::map<std::string, std::string>;

    // Each instance owns a volume of the parameter's kind, FAT or exFAT, for the whole test. The
    // executor works through a LocalFileSystem, so every move lands on the card itself.
    class ExecutorOnACard : public ::testing::TestWithParam<RemovableKind> {
    protected:
        void SetUp() override
        {
            // A non-empty reason means no volume is available here. The test is skipped, not
            // failed, and folder stays empty.
            if (!volume.whyNot().empty())
                GTEST_SKIP() << volume.whyNot();
            folder = volume.folder();
        }

        /// A fresh folder for the next case: a FUSE driver answers for a name it met a moment
        /// ago, in whatever spelling, as it was then.
        void nextFolder()
        {
            // m_cases starts at 0, so the cases go to case1, case2, and so on. No name from an
            // earlier case is ever in the folder.
            folder = volume.folder() / ("case" + std::to_string(++m_cases));
            fs::create_directories(folder);
        }

        void createFiles(const std::vector<std::string>& names) const
        {
            // Each file holds its own name. After a move, the content tells which source a file
            // came from: "IMG_0001.JPG" holding "img_0001.jpg" was img_0001.jpg.
            for (const auto& name : names)
                std::ofstream(folder / name) << name;
        }

        /// The names in the folder as a listing spells them, with their contents.
        Contents contents() const
        {
            Contents found;
            // A listing, because on these case-insensitive volumes a lookup of "IMG_0001.JPG" also
            // finds img_0001.jpg. Only the listing shows which spelling is stored.
            for (const auto& entry : fs::directory_iterator(folder))
                found[entry.path().filename().string()] = readFile(entry.path());
            return found;
        }

        // Pairs keep their order and become absolute URLs in the current folder. The result is one
        // batch for a single execute or apply call.
        std::vector<RenameMove> moves(
            const std::vector<std::pair<std::string, std::string>>& names) const
        {
            std::vector<RenameMove> result;
            for (const auto& [from, to] : names)
                result.push_back(
                    { FileURL((folder / from).string()), FileURL((folder / to).string()) });
            return result;
        }

        // volume is declared first, so it exists before folder is set from it. fileSystem is
        // declared before executor, which takes a reference to it.
        RemovableVolume volume { GetParam() };
        fs::path folder;
        LocalFileSystem fileSystem;
        RenameExecutor executor { fileSystem };

    private:
        int m_cases = 0;
    };

    struct CardBatch {
        std::string what;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, std::string>> moves;
        /// What the folder holds afterwards, or nothing when the batch is refused.
        std::optional<Contents> after;
    };

    TEST_P(ExecutorOnACard, BatchesThatChangeLetterCaseGoThroughAndClashesAreRefused)
    {
        // In each row, files are made and the moves are handed over as one batch. In "a name
        // vacated in another case", A.jpg is taken by a.jpg until a.jpg leaves, so the batch has
        // to move a.jpg first. In "clash with a file the batch leaves", b.jpg stays, and B.JPG
        // names the same entry on these volumes.
        const std::vector<CardBatch> batches {
            { "case only, upper", { "img_0001.jpg" }, { { "img_0001.jpg", "IMG_0001.JPG" } },
                Contents { { "IMG_0001.JPG", "img_0001.jpg" } } },
            { "case only, lower extension", { "IMG_0002.JPG" },
                { { "IMG_0002.JPG", "IMG_0002.jpg" } },
                Contents { { "IMG_0002.jpg", "IMG_0002.JPG" } } },
            { "swap changing case", { "x.jpg", "y.jpg" },
                { { "x.jpg", "Y.jpg" }, { "y.jpg", "X.jpg" } },
                Contents { { "X.jpg", "y.jpg" }, { "Y.jpg", "x.jpg" } } },
            { "a name vacated in another case", { "a.jpg", "b.jpg" },
                { { "a.jpg", "c.jpg" }, { "b.jpg", "A.jpg" } },
                Contents { { "A.jpg", "b.jpg" }, { "c.jpg", "a.jpg" } } },
            { "clash with another file", { "a.jpg", "b.jpg" }, { { "a.jpg", "B.jpg" } },
                std::nullopt },
            { "clash with a file the batch leaves", { "a.jpg", "b.jpg", "c.jpg" },
                { { "a.jpg", "B.JPG" }, { "c.jpg", "d.jpg" } }, std::nullopt },
            { "a character the volume refuses", { "a.jpg", "b.jpg" },
                { { "a.jpg", "c.jpg" }, { "b.jpg", "what?.jpg" } }, std::nullopt },
            { "a trailing dot", { "a.jpg" }, { { "a.jpg", "a.jpg." } }, std::nullopt },
            { "a subfolder the volume refuses", { "a.jpg", "b.jpg" },
                { { "a.jpg", "c.jpg" }, { "b.jpg", "sub|dir/b.jpg" } }, std::nullopt },
        };
        for (const auto& batch : batches) {
            SCOPED_TRACE(batch.what);
            nextFolder();
            createFiles(batch.files);
            // Taken so that a refused batch can be checked to leave the folder untouched. The
            // valid moves in the same batch, such as a.jpg to c.jpg, must not go through either.
            auto before = contents();
            if (batch.after) {
                // Only the final listing matters here: spellings and contents, with no other name
                // left over.
                EXPECT_NO_THROW(executor.execute(moves(batch.moves)));
                EXPECT_EQ(contents(), *batch.after);
            } else {
                EXPECT_THROW(executor.execute(moves(batch.moves)), RenameExecutionError);
                EXPECT_EQ(contents(), before);
            }
        }
    }

    TEST_P(ExecutorOnACard, ThePreviewShowsReadyWhatTheExecutorRenamesAndRefusesTheRest)
    {
        struct Case {
            std::string what;
            std::vector<std::string> files;
            std::vector<Rule> rules;
            std::vector<RenameStatus::Kind> statuses;
        };
        using Kind = RenameStatus::Kind;
        const std::vector<Case> cases {
            { "upper case", { "img_0001.jpg", "img_0002.jpg" },
                { Rule(CaseConfig { CaseStyle::upper }) }, { Kind::ready, Kind::ready } },
            { "lower-case extension", { "IMG_0001.JPG" },
                { Rule(ExtConfig { ExtMode::lower, "" }) }, { Kind::ready } },
            { "swap changing case", { "x.jpg", "y.jpg" }, { Rule(ListConfig { "Y\nX", false }) },
                { Kind::ready, Kind::ready } },
            { "a name vacated in another case", { "a.jpg", "b.jpg" },
                { Rule(ListConfig { "c\nA", false }) }, { Kind::ready, Kind::ready } },
            { "clash with another file", { "a.jpg" }, { Rule(ListConfig { "B", false }) },
                { Kind::conflict } },
            { "a subfolder FAT refuses", { "a.jpg" }, { Rule(OrganizeConfig { "sub?dir" }) },
                { Kind::invalid } },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.what);
            nextFolder();
            createFiles(each.files);
            // Made in every case after the case's own files, so "clash with another file" has
            // something to collide with. b.jpg is not in items unless a case lists it, so the
            // preview never renames it.
            createFiles({ "b.jpg" });
            std::vector<FileItem> items;
            for (const auto& name : each.files)
                items.emplace_back(FileURL((folder / name).string()), true, Date::now(),
                    Date::now(), name.size(), 0);
            LocalPreviewDisk disk(items);
            // LocalPreviewDisk looks at the same folder the executor will work in, so the preview
            // is judged against what is really on the card.
            auto rows
                = RenamePipeline::preview(items, each.rules, {}, Date::now(), disk.questions());
            std::vector<RenameStatus::Kind> statuses;
            std::vector<RenameMove> ready;
            for (const auto& row : rows) {
                statuses.push_back(row.status.kind);
                if (row.status.kind == Kind::ready)
                    ready.push_back({ row.item.url, row.targetURL });
            }
            EXPECT_EQ(statuses, each.statuses);
            // When no row is ready, there is nothing to execute and the case ends with its
            // statuses checked.
            if (std::find(statuses.begin(), statuses.end(), Kind::ready) == statuses.end())
                continue;
            EXPECT_NO_THROW(executor.execute(ready));
            for (const auto& move : ready)
                EXPECT_EQ(readFile(move.to.path), move.from.lastPathComponent());
        }
    }

    TEST_P(ExecutorOnACard, TheVolumeIsKnownToTakeWindowsNamesAndToChangeFileNumbers)
    {
        // Both FAT and exFAT must give VolumeFacts { false, true } for the card's folder.
        EXPECT_EQ(LocalFileSystem::volumeFactsAt(FileURL(volume.folder().string(), true)),
            (VolumeFacts { false, true }));
        createFiles({ "a.jpg" });
        try {
            // The asterisk is one of the characters the expected message lists, so the batch must
            // be refused before any move.
            executor.execute(moves({ { "a.jpg", "a*.jpg" } }));
            ADD_FAILURE() << "the batch went through";
        } catch (const RenameExecutionError& error) {
            EXPECT_TRUE(std::string(error.what())
                            .starts_with(
                                "Name contains \\ * ? \" < > or |, which this volume can't hold: "))
                << error.what();
        }
        // The refused batch left a.jpg as it was.
        EXPECT_EQ(contents(), (Contents { { "a.jpg", "a.jpg" } }));
    }

    TEST_P(ExecutorOnACard, TheHistoryRecordMatchesTheFilesAsTheyAreLeftSoUndoGoesThrough)
    {
        std::vector<std::pair<std::string, std::string>> names;
        std::vector<std::string> files;
        // Twenty case-only renames, from img_1000.jpg to IMG_1000.JPG through img_1019.jpg to
        // IMG_1019.JPG.
        for (int index = 0; index < 20; ++index) {
            auto name = "img_" + std::to_string(1000 + index) + ".jpg";
            files.push_back(name);
            names.push_back({ name, "IMG_" + std::to_string(1000 + index) + ".JPG" });
        }
        createFiles(files);
        // Files dated long ago, as a camera leaves them: a move stamps them anew on FAT.
        for (const auto& name : files)
            fs::last_write_time(
                folder / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        auto batch = moves(names);
        auto id = Uuid::random();
        BatchOptions options;
        options.recordId = id;
        // A journal is opened and left unfinished. finish then closes it, and recordOf builds the
        // history record with the id given in options.
        auto applied = executor.apply(batch, options);
        applied.journal.finish();
        auto record = recordOf(id, batch, applied, std::nullopt);
        // Each destination's recorded fingerprint must equal one taken now, so the record matches
        // the files as the volume left them after the moves.
        for (const auto& move : batch)
            EXPECT_EQ(record.fingerprints.at(move.to.path), FileFingerprint(move.to))
                << move.to.path;

        // The card taken out and put back: every file gets a new number, and is still the
        // file the batch left.
        volume.unmount();
        // ASSERT, not EXPECT: with no volume mounted, the undo below could not run.
        ASSERT_TRUE(volume.mountAgain()) << volume.lastError();
        // Checks the record against the files now on the card and returns the moves that take them
        // back.
        auto back = record.validateForUndo();
        executor.execute(back);
        Contents original;
        // After undo, every original name is back and holds itself, which is the content
        // createFiles wrote.
        for (const auto& name : files)
            original[name] = name;
        EXPECT_EQ(contents(), original);
    }

    INSTANTIATE_TEST_SUITE_P(Cards, ExecutorOnACard,
        ::testing::Values(RemovableKind::fat, RemovableKind::exfat),
        [](const ::testing::TestParamInfo<RemovableKind>& kind) {
            // nameOf supplies the suffix that tells the FAT run from the exFAT run in test names.
            return testing::nameOf(kind.param);
        });

} // namespace
} // namespace sorvik
