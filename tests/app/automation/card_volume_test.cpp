// The `sorvik` program renaming on a camera's card: FAT32 through fusefat and exFAT through
// exfat-fuse, both made by the test in image files. Names changed in letter case only, both
// ways, and taken back through the history; swaps that change letter case; a subfolder the
// volume cannot hold refused before anything moves; a batch killed in either phase, and a card
// pulled out in either phase and put back, are put back whole by the next start.
#include "app/store/history_file.h"
#include "tests/app/automation/program_on_a_volume.h"
#include "tests/app/automation/program_run.h"
#include "tests/support/removable_volumes.h"
#include "tests/support/temporary_folder.h"

#include <QProcess>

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
    using testing::RemovableKind;
    using testing::RemovableVolume;
    namespace fs = std::filesystem;
    using Contents = testing::VolumeContents;

    class SorvikOnACard : public testing::ProgramOnAVolume<RemovableVolume, RemovableKind> {
    protected:
        void createFiles(const std::vector<std::string>& names) const
        {
            for (const auto& name : names)
                std::ofstream(volume.folder() / name) << name;
        }

        /// Every file on the card, by its path as the card spells it, with its content.
        Contents contents() const { return testing::filesBelow(volume.folder()); }
    };

    TEST_P(SorvikOnACard, NamesChangeInLetterCaseOnlyBothWaysAndAreTakenBack)
    {
        testing::savePreset("Upper", Rule(RuleKind(CaseConfig { CaseStyle::upper })));
        testing::savePreset("Web", Rule(RuleKind(ExtConfig { ExtMode::lower, "" })));
        createFiles({ "img_0001.jpg", "img_0002.jpg" });
        auto result
            = sorvik({ "rename", "--apply", "--preset", "Upper", "img_0001.jpg", "img_0002.jpg" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "IMG_0001.jpg\nIMG_0002.jpg\n");
        EXPECT_EQ(contents(),
            (Contents { { "IMG_0001.jpg", "img_0001.jpg" }, { "IMG_0002.jpg", "img_0002.jpg" } }));
        ASSERT_TRUE(testing::revertNewestBatch());
        EXPECT_EQ(contents(),
            (Contents { { "img_0001.jpg", "img_0001.jpg" }, { "img_0002.jpg", "img_0002.jpg" } }));

        fs::remove(volume.folder() / "img_0001.jpg");
        fs::remove(volume.folder() / "img_0002.jpg");
        fs::create_directory(volume.folder() / "camera");
        std::ofstream(volume.folder() / "camera" / "DSC_0001.JPG") << "dsc";
        result = sorvik({ "rename", "--apply", "--preset", "Web", "camera/DSC_0001.JPG" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contents(), (Contents { { "camera/DSC_0001.jpg", "dsc" } }));
        ASSERT_TRUE(testing::revertNewestBatch());
        EXPECT_EQ(contents(), (Contents { { "camera/DSC_0001.JPG", "dsc" } }));
        EXPECT_FALSE(testing::hasRenameJournal());
    }

    TEST_P(SorvikOnACard, SwapsThatChangeLetterCaseGoThroughAndAreTakenBack)
    {
        testing::savePreset("Swap", Rule(RuleKind(ListConfig { "Y\nX", false })));
        testing::savePreset("Vacate", Rule(RuleKind(ListConfig { "c\nA", false })));
        createFiles({ "x.jpg", "y.jpg" });
        auto result = sorvik({ "rename", "--apply", "--preset", "Swap", "x.jpg", "y.jpg" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contents(), (Contents { { "X.jpg", "y.jpg" }, { "Y.jpg", "x.jpg" } }));
        ASSERT_TRUE(testing::revertNewestBatch());
        EXPECT_EQ(contents(), (Contents { { "x.jpg", "x.jpg" }, { "y.jpg", "y.jpg" } }));

        fs::remove(volume.folder() / "x.jpg");
        fs::remove(volume.folder() / "y.jpg");
        createFiles({ "a.jpg", "b.jpg" });
        result = sorvik({ "rename", "--apply", "--preset", "Vacate", "a.jpg", "b.jpg" });
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(contents(), (Contents { { "A.jpg", "b.jpg" }, { "c.jpg", "a.jpg" } }));
        // The card taken out and put back: its files have new numbers, and are still the
        // files the batch left.
        volume.unmount();
        ASSERT_TRUE(volume.mountAgain()) << volume.lastError();
        ASSERT_TRUE(testing::revertNewestBatch());
        EXPECT_EQ(contents(), (Contents { { "a.jpg", "a.jpg" }, { "b.jpg", "b.jpg" } }));
    }

    TEST_P(SorvikOnACard, ANameTheCardCannotHoldIsRefusedBeforeAnythingMoves)
    {
        testing::savePreset("Odd folder", Rule(RuleKind(OrganizeConfig { "sub?dir" })));
        testing::savePreset("Clash", Rule(RuleKind(ListConfig { "B", false })));
        createFiles({ "a.jpg", "b.jpg" });
        auto result = sorvik({ "rename", "--apply", "--preset", "Odd folder", "a.jpg" });
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("Subfolder name contains"), std::string::npos) << result.err;
        result = sorvik({ "rename", "--apply", "--preset", "Clash", "a.jpg" });
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.err.find("File already exists"), std::string::npos) << result.err;
        EXPECT_EQ(contents(), (Contents { { "a.jpg", "a.jpg" }, { "b.jpg", "b.jpg" } }));
        EXPECT_TRUE(HistoryFile::load().empty());
    }

    /// How a batch is cut short: sorvik killed, or the card's driver ended, as a pulled card
    /// ends it.
    enum class Cut { killed, pulled };

    class CutShortOnACard : public SorvikOnACard {
    protected:
        static constexpr int fileCount = 6;
        /// The file, in the order each phase moves them, that the batch is cut short moving.
        static constexpr int cutAt = 3;

        /// How many files on the card have a name that ends with `suffix`.
        std::size_t countEndingWith(std::string_view suffix) const
        {
            std::size_t count = 0;
            for (const auto& entry : fs::directory_iterator(volume.folder()))
                count += entry.path().filename().string().ends_with(suffix) ? 1 : 0;
            return count;
        }

        /// Starts a batch over every file and cuts it short in `phase`, as it is about to move
        /// the file `cutAt`; the card is then mounted again where it was pulled out.
        void cutShort(const QStringList& arguments, testing::BatchPhase phase, Cut cut)
        {
            testing::RenameGate gate(testing::atFile(cutAt, phase));
            QProcess process;
            prepare(process, arguments);
            auto start = testing::startHeld(process, gate);
            if (!start.whyNot.empty())
                GTEST_SKIP() << start.whyNot;
            ASSERT_TRUE(start.isStarted);
            bool isHeld = start.isHeld;
            // The files before the held one have moved in the phase; the rest have not.
            std::size_t moved = cutAt - 1;
            if (isHeld && phase == testing::BatchPhase::staging) {
                EXPECT_EQ(countEndingWith(".twtmp"), moved);
            } else if (isHeld) {
                EXPECT_EQ(countEndingWith("-x.jpg"), moved);
                EXPECT_EQ(countEndingWith(".twtmp"), fileCount - moved);
            }
            // Pulled out while the move waits: the move goes on to a card that is gone.
            if (isHeld && cut == Cut::pulled) {
                EXPECT_TRUE(volume.endDriver());
                gate.release();
            }
            if (isHeld && cut == Cut::killed)
                ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            ASSERT_TRUE(process.waitForFinished(120'000));
            ASSERT_TRUE(isHeld) << "the batch ended before it was held";
            if (cut == Cut::killed)
                EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
            else
                EXPECT_NE(process.exitCode(), 0);
            EXPECT_TRUE(testing::hasRenameJournal());
            if (cut == Cut::pulled) {
                ASSERT_TRUE(volume.mountAgain()) << volume.lastError();
            }
        }
    };

    TEST_P(CutShortOnACard, ABatchCutShortInEitherPhaseIsPutBackWholeByTheNextStart)
    {
        testing::savePreset("Suffix", Rule(RuleKind(PatternConfig { "{name}-x" })));
        QStringList arguments { "rename", "--apply", "--preset", "Suffix" };
        Contents original;
        for (int index = 0; index < fileCount; ++index) {
            char name[16];
            std::snprintf(name, sizeof name, "f%04d.jpg", index);
            std::ofstream(volume.folder() / name) << name;
            original[name] = name;
            arguments.push_back(QString::fromLatin1(name));
        }
        for (auto cut : { Cut::killed, Cut::pulled }) {
            // fusefat ended in the middle of a rename can lose that file on the card itself
            // (its rename is not one write): a card pulled out is played on exFAT, whose
            // driver writes a rename whole.
            if (cut == Cut::pulled && GetParam() == RemovableKind::fat)
                continue;
            for (auto phase : { testing::BatchPhase::staging, testing::BatchPhase::placing }) {
                SCOPED_TRACE(
                    std::string(cut == Cut::killed ? "killed " : "pulled ") + nameOf(phase));
                cutShort(arguments, phase, cut);
                if (HasFatalFailure() || IsSkipped())
                    return;
                auto next = sorvik({ "presets" });
                EXPECT_EQ(next.status, 0);
                EXPECT_EQ(next.err, "");
                EXPECT_EQ(contents(), original);
                EXPECT_FALSE(testing::hasRenameJournal());
                EXPECT_TRUE(HistoryFile::load().empty());
            }
        }
    }

    auto cardName
        = [](const ::testing::TestParamInfo<RemovableKind>& kind) { return nameOf(kind.param); };
    INSTANTIATE_TEST_SUITE_P(Cards, SorvikOnACard,
        ::testing::Values(RemovableKind::fat, RemovableKind::exfat), cardName);
    INSTANTIATE_TEST_SUITE_P(Cards, CutShortOnACard,
        ::testing::Values(RemovableKind::fat, RemovableKind::exfat), cardName);

} // namespace
} // namespace sorvik
