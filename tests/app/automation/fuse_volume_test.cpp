// The `sorvik` program renaming on a FUSE mount, which refuses the flags of renameat2 as
// network shares, sshfs and the file manager's mounts do; and on one that has no hard links
// either, as an SMB share, where the program runs under a kernel filter that refuses them.
// Files and folders are renamed, names swapped, files organized into new folders; a batch
// killed half way is put back by the next start; a batch is taken back by the history.
#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"
#include "engine/apply/rename_journal.h"
#include "engine/model/preset.h"
#include "tests/app/automation/program_on_a_volume.h"
#include "tests/app/automation/program_run.h"
#include "tests/app/store/fake_dialogs.h"
#include "tests/app/store/store_test_support.h"
#include "tests/support/network_volumes.h"
#include "tests/support/temporary_folder.h"

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::readFile;
    using testing::TestVolume;
    using testing::VolumeKind;
    namespace fs = std::filesystem;
    using Contents = std::map<std::string, std::string>;

    class SorvikOnAVolume : public testing::ProgramOnAVolume<TestVolume, VolumeKind> {
    protected:
        /// Where the volume has no hard links, the program runs under a filter that refuses
        /// them, as such a share does.
        void prepare(QProcess& process, const QStringList& arguments) const override
        {
            ProgramOnAVolume::prepare(process, arguments);
            if (volume.refusesHardLinks())
                process.setChildProcessModifier([] {
                    if (!testing::refuseRenameFlagsAndHardLinks())
                        ::_exit(125);
                });
        }

        static void savePreset(std::string name, Rule rule)
        {
            testing::savePreset(std::move(name), std::move(rule));
        }

        void createFile(const std::string& relative, const std::string& content) const
        {
            fs::create_directories((volume.local() / relative).parent_path());
            std::ofstream(volume.local() / relative) << content;
        }

        /// Every file on the disk beneath the volume, by relative path, with its content.
        Contents contents() const { return testing::filesBelow(volume.local()); }

        bool hasJournal() const { return testing::hasRenameJournal(); }

        /// Takes the newest batch of the history back, as the history sheet's Revert does;
        /// whether that went without a message. It runs in this process, outside the filter
        /// that takes hard links away (the engine's tests take batches back under it).
        static bool revertNewestBatch() { return testing::revertNewestBatch(); }
    };

    TEST_P(SorvikOnAVolume, FoldersAndFilesAreRenamed)
    {
        savePreset("Year", Rule(RuleKind(PatternConfig { "{name} 2024" })));
        createFile("albumA/beach.jpg", "beach");
        createFile("albumB/hills.jpg", "hills");
        createFile("notes.txt", "notes");
        auto result
            = sorvik({ "rename", "--apply", "--preset", "Year", "albumA", "albumB", "notes.txt" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "albumA 2024\nalbumB 2024\nnotes 2024.txt\n");
        EXPECT_EQ(contents(),
            (Contents { { "albumA 2024/beach.jpg", "beach" }, { "albumB 2024/hills.jpg", "hills" },
                { "notes 2024.txt", "notes" } }));
        auto history = HistoryFile::load();
        ASSERT_EQ(history.size(), 1U);
        EXPECT_EQ(history[0].moves.size(), 3U);
        EXPECT_FALSE(hasJournal());
    }

    TEST_P(SorvikOnAVolume, TwoNamesAreSwappedAndTheSwapIsTakenBack)
    {
        savePreset("Swap", Rule(RuleKind(ListConfig { "b\na", false })));
        createFile("a.txt", "alpha");
        createFile("b.txt", "beta");
        auto result = sorvik({ "rename", "--apply", "--preset", "Swap", "a.txt", "b.txt" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "b.txt\na.txt\n");
        EXPECT_EQ(contents(), (Contents { { "a.txt", "beta" }, { "b.txt", "alpha" } }));

        ASSERT_TRUE(revertNewestBatch());
        EXPECT_EQ(contents(), (Contents { { "a.txt", "alpha" }, { "b.txt", "beta" } }));
    }

    TEST_P(SorvikOnAVolume, FilesAreOrganizedIntoNewFoldersAndPutBackByTheHistory)
    {
        savePreset("By kind", Rule(RuleKind(OrganizeConfig { "{ext}" })));
        createFile("a.jpg", "a");
        createFile("b.txt", "b");
        createFile("c.jpg", "c");
        auto result
            = sorvik({ "rename", "--apply", "--preset", "By kind", "a.jpg", "b.txt", "c.jpg" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contents(),
            (Contents { { "jpg/a.jpg", "a" }, { "txt/b.txt", "b" }, { "jpg/c.jpg", "c" } }));
        auto history = HistoryFile::load();
        ASSERT_EQ(history.size(), 1U);
        ASSERT_TRUE(history[0].createdDirectories);
        EXPECT_EQ(history[0].createdDirectories->size(), 2U);

        ASSERT_TRUE(revertNewestBatch());
        EXPECT_EQ(contents(), (Contents { { "a.jpg", "a" }, { "b.txt", "b" }, { "c.jpg", "c" } }));
        EXPECT_FALSE(fs::exists(volume.local() / "jpg"));
        EXPECT_FALSE(fs::exists(volume.local() / "txt"));
    }

    class KilledOnAVolume : public SorvikOnAVolume {
    protected:
        static constexpr int fileCount = 6;
        /// The file, in the order each phase moves them, that the batch is killed moving.
        static constexpr int killedAt = 3;

        /// How many of the files beneath the volume have a name that ends with `suffix`.
        std::size_t countEndingWith(std::string_view suffix) const
        {
            auto left = contents();
            return static_cast<std::size_t>(std::count_if(left.begin(), left.end(),
                [suffix](const auto& file) { return file.first.ends_with(suffix); }));
        }
    };

    TEST_P(KilledOnAVolume, ABatchKilledHalfWayIsPutBackByTheNextStart)
    {
        savePreset("Suffix", Rule(RuleKind(PatternConfig { "{name}-x" })));
        QStringList arguments { "rename", "--apply", "--preset", "Suffix" };
        Contents original;
        for (int index = 0; index < fileCount; ++index) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d.txt", index);
            createFile(name, name);
            original[name] = name;
            arguments.push_back(QString::fromLatin1(name));
        }
        for (auto phase : { testing::BatchPhase::staging, testing::BatchPhase::placing }) {
            SCOPED_TRACE(nameOf(phase));
            // Held as it is about to move a file, and killed there.
            testing::RenameGate gate(testing::atFile(killedAt, phase));
            QProcess process;
            prepare(process, arguments);
            auto start = testing::startHeld(process, gate);
            if (!start.whyNot.empty())
                GTEST_SKIP() << start.whyNot;
            ASSERT_TRUE(start.isStarted);
            bool isHeld = start.isHeld;
            if (isHeld)
                ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            ASSERT_TRUE(process.waitForFinished(120'000));
            ASSERT_TRUE(isHeld) << "the batch ended before it was held";
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            // The files before the held one have moved in the phase; the rest have not.
            std::size_t moved = killedAt - 1;
            if (phase == testing::BatchPhase::staging) {
                EXPECT_EQ(countEndingWith(".twtmp"), moved);
            } else {
                EXPECT_EQ(countEndingWith("-x.txt"), moved);
                EXPECT_EQ(countEndingWith(".twtmp"), fileCount - moved);
            }
            EXPECT_TRUE(hasJournal());

            auto next = sorvik({ "presets" });
            EXPECT_EQ(next.status, 0);
            EXPECT_EQ(next.err, "");
            EXPECT_EQ(contents(), original);
            EXPECT_FALSE(hasJournal());
            EXPECT_TRUE(HistoryFile::load().empty());
        }

        // And the batch goes through whole on the volume afterwards.
        auto result = sorvik(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        auto renamed = contents();
        EXPECT_EQ(renamed.size(), std::size_t { fileCount });
        EXPECT_EQ(renamed.begin()->first, "f0000-x.txt");
        EXPECT_EQ(renamed.rbegin()->first, "f0005-x.txt");
    }

    auto volumeName
        = [](const ::testing::TestParamInfo<VolumeKind>& kind) { return nameOf(kind.param); };
    INSTANTIATE_TEST_SUITE_P(Volumes, SorvikOnAVolume,
        ::testing::Values(VolumeKind::fuse, VolumeKind::fuseWithoutHardLinks), volumeName);
    INSTANTIATE_TEST_SUITE_P(Volumes, KilledOnAVolume,
        ::testing::Values(VolumeKind::fuse, VolumeKind::fuseWithoutHardLinks), volumeName);

} // namespace
} // namespace sorvik
