// Stop signals sent to the `sorvik` program at known moments of its commands.
#include "app/store/history_file.h"
#include "app/store/json_files.h"
#include "app/store/user_defaults.h"
#include "engine/apply/rename_journal.h"
#include "tests/app/automation/program_run.h"
#include "tests/app/automation/sorvik_program_fixture.h"
#include "tests/support/fanotify_gate.h"
#include "tests/support/temporary_folder.h"

#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::SorvikProgram;
    namespace fs = std::filesystem;

    class StopSignal : public SorvikProgram, public ::testing::WithParamInterface<int> { };

    TEST_P(StopSignal, ABatchThatHasBegunFinishesAndTheCommandSaysWhichSignalStoppedIt)
    {
        const int signal = GetParam();
        constexpr int fileCount = 6;
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        auto dataFolder = JSONFiles::applicationFolder();
        for (auto phase : { testing::BatchPhase::staging, testing::BatchPhase::placing }) {
            SCOPED_TRACE(nameOf(phase));
            // Each phase renames files of its own.
            const std::string prefix = phase == testing::BatchPhase::staging ? "s" : "p";
            QStringList arguments { "rename", "--apply", "--preset", "Suffix" };
            for (int index = 0; index < fileCount; ++index) {
                auto name = prefix + std::to_string(index) + ".txt";
                files.createFile(name);
                arguments.push_back(QString::fromStdString(name));
            }

            // Held as it is about to move its third file of the phase, the thread that moves
            // the files is sent the signal there. It interrupts that rename: once the rename is
            // asked for again, the handler has run, and only then does the batch go on.
            testing::RenameGate gate(testing::atFile(3, phase));
            QProcess process;
            prepare(process, arguments);
            auto start = testing::startHeld(process, gate);
            if (!start.whyNot.empty())
                GTEST_SKIP() << start.whyNot;
            ASSERT_TRUE(start.isStarted);
            bool isHeld = start.isHeld;
            bool isHandled = isHeld
                && ::tgkill(static_cast<pid_t>(process.processId()), gate.held().thread, signal)
                    == 0
                && gate.waitUntilAskedAgain();
            gate.release();
            ASSERT_TRUE(process.waitForFinished(120'000));
            ASSERT_TRUE(isHeld) << "the batch ended before it was held";
            ASSERT_TRUE(isHandled) << "the signal did not interrupt the held rename";

            std::string err = process.readAllStandardError().toStdString();
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 128 + signal) << err;
            EXPECT_EQ(err,
                "sorvik: stopped by "
                    + std::string(signal == SIGINT ? "SIGINT"
                            : signal == SIGTERM    ? "SIGTERM"
                                                   : "SIGHUP")
                    + "; the rename was finished first: every file has its new name.\n");
            std::vector<std::string> renamed;
            for (const auto& name : names()) {
                if (name.starts_with(prefix))
                    renamed.push_back(name);
            }
            EXPECT_EQ(renamed.size(), std::size_t { fileCount });
            EXPECT_TRUE(std::all_of(renamed.begin(), renamed.end(),
                [](const std::string& name) { return name.ends_with("-x.txt"); }));
            for (const auto& entry : fs::directory_iterator(dataFolder))
                EXPECT_FALSE(
                    entry.path().filename().string().starts_with(RenameJournal::fileNamePrefix))
                    << entry.path();
            auto history = HistoryFile::load();
            ASSERT_EQ(history.size(), phase == testing::BatchPhase::staging ? 1u : 2u);
            EXPECT_EQ(history[0].moves.size(), std::size_t { fileCount });
        }
    }

    /// The name of a stop signal as sorvik's messages give it.
    std::string signalName(int signal)
    {
        return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
    }

    /// Whether `signal`, sent to the process `pid`, still waits to be taken by one of its
    /// threads ("ShdPnd" of its status): once taken, its handler is running.
    bool isPending(pid_t pid, int signal)
    {
        auto status = testing::readFile("/proc/" + std::to_string(pid) + "/status");
        auto line = status.find("\nShdPnd:");
        if (line == std::string::npos)
            return false;
        auto mask = std::stoull(
            status.substr(line + 8, status.find('\n', line + 1) - line - 8), nullptr, 16);
        return (mask >> (signal - 1)) & 1;
    }

    /// Holds every opening of a file in `folder` until it is let through, as fanotify lets a
    /// privileged process do, so that a program that reads those files waits at a known step:
    /// at the first opening the gate sends `signal` to the process that opened the file and
    /// lets it through once the signal has reached it; every later one goes through at once.
    class SignalAtFirstOpening {
    public:
        SignalAtFirstOpening(const fs::path& folder, int signal)
            : m_signal(signal)
            , m_gate(folder, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, [this](pid_t process) {
                if (!m_signalled && process != ::getpid())
                    this->signal(process);
            })
        {
        }

        /// Why the gate cannot hold anything (fanotify needs CAP_SYS_ADMIN); empty when it can.
        const std::string& unavailable() const { return m_gate.unavailable(); }
        /// Whether a process was held and sent the signal.
        bool signalled() const { return m_signalled; }

    private:
        void signal(pid_t process)
        {
            ::kill(process, m_signal);
            m_signalled = true;
            // Taken by one of its threads, the signal's handler is running. One that stays
            // pending went to a thread held here, which runs the handler as soon as it is let
            // through, before anything else it does.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (isPending(process, m_signal) && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }

        int m_signal;
        std::atomic<bool> m_signalled { false };
        testing::FanotifyGate m_gate;
    };

    TEST_P(StopSignal, ABatchStoppedBeforeItsFirstMoveIsDroppedWithNothingRenamed)
    {
        const int signal = GetParam();
        grantFiles();
        photosByDate();
        savePreset("Suffix", { pattern("{name}-x") });
        QStringList fileArguments;
        for (int index = 0; index < 50; ++index) {
            auto name = "f" + std::to_string(100 + index) + ".txt";
            files.createFile(name, name);
            fileArguments << QString::fromStdString(name);
        }
        auto before = names();
        auto backups = JSONFiles::applicationFolder() / "Backups";

        // The program is held at the first file it opens, until the signal has reached it:
        // while it plans, when the preset reads every file's metadata; or, after planning
        // and every check, when it copies the files into the batch's backup.
        struct Case {
            std::string stage;
            QString preset;
            bool backup;
        };
        for (const auto& each : { Case { "planning", "Photos by Date", false },
                 Case { "backing up", "Suffix", true } }) {
            UserDefaults::setBool(UserDefaults::backupEnabledKey, each.backup);
            SignalAtFirstOpening gate(files.path(), signal);
            if (!gate.unavailable().empty())
                GTEST_SKIP() << "a program cannot be held at a step here: " << gate.unavailable();
            auto result = sorvik(
                QStringList { "rename", "--apply", "--preset", each.preset } + fileArguments);
            EXPECT_TRUE(gate.signalled()) << each.stage;
            EXPECT_EQ(result.status, 128 + signal) << each.stage;
            EXPECT_EQ(result.out, "") << each.stage;
            EXPECT_EQ(
                result.err, "sorvik: stopped by " + signalName(signal) + "; no file was renamed.\n")
                << each.stage;
            EXPECT_EQ(names(), before) << each.stage;
            EXPECT_FALSE(historyFileExists()) << each.stage;
            for (const auto& entry : fs::directory_iterator(JSONFiles::applicationFolder()))
                EXPECT_FALSE(
                    entry.path().filename().string().starts_with(RenameJournal::fileNamePrefix))
                    << each.stage << ": " << entry.path();
            EXPECT_TRUE(!fs::exists(backups) || fs::is_empty(backups)) << each.stage;
        }
    }

    TEST_P(StopSignal, ASignalThatCameBeforeTheProgramRanStopsEveryCommandBeforeItBegins)
    {
        const int signal = GetParam();
        grantFiles();
        savePreset("Suffix", { pattern("{name}-x") });
        files.createFile("a.txt");
        auto other = files.createFolder("other");
        auto grantsBefore = sorvik({ "grants" }).out;
        // Blocked in the child, the signal waits through the start of the program for the
        // first moment it is let through.
        auto pendingSignal = [signal] {
            sigset_t held;
            sigemptyset(&held);
            sigaddset(&held, signal);
            ::sigprocmask(SIG_BLOCK, &held, nullptr);
            ::kill(::getpid(), signal);
        };
        struct Case {
            QStringList arguments;
            std::string outcome;
        };
        for (const auto& each : std::vector<Case> {
                 { { "rename", "--apply", "--preset", "Suffix", "a.txt" }, "no file was renamed." },
                 { { "rename", "--preset", "Suffix", "a.txt" }, "nothing was done." },
                 { { "presets" }, "nothing was done." },
                 { { "grant", QString::fromStdString(other.string()) }, "nothing was done." },
                 { { "grants" }, "nothing was done." },
             }) {
            auto label = each.arguments.join(' ').toStdString();
            auto result = sorvik(
                each.arguments, {}, QProcessEnvironment::systemEnvironment(), pendingSignal);
            EXPECT_EQ(result.status, 128 + signal) << label;
            EXPECT_EQ(result.out, "") << label;
            EXPECT_EQ(
                result.err, "sorvik: stopped by " + signalName(signal) + "; " + each.outcome + "\n")
                << label;
        }
        EXPECT_EQ(names(), (std::vector<std::string> { "a.txt", "other" }));
        EXPECT_FALSE(historyFileExists());
        EXPECT_EQ(sorvik({ "grants" }).out, grantsBefore);
    }

    TEST_P(StopSignal, ACommandThatASignalFindsRunningFinishesFirst)
    {
        const int signal = GetParam();
        auto preset = savePreset("Suffix", { pattern("{name}-x") });
        grantFiles();
        // Held as each reads its stored file: the presets, or the grants.
        struct Case {
            QString command;
            std::string out;
        };
        for (const auto& each : { Case { "presets", preset.id.text() + "\tSuffix\n" },
                 Case { "grants", files.path().string() + "\n" } }) {
            SignalAtFirstOpening gate(JSONFiles::applicationFolder(), signal);
            if (!gate.unavailable().empty())
                GTEST_SKIP() << "a program cannot be held at a step here: " << gate.unavailable();
            auto result = sorvik({ each.command });
            auto label = each.command.toStdString();
            EXPECT_TRUE(gate.signalled()) << label;
            EXPECT_EQ(result.status, 128 + signal) << label;
            EXPECT_EQ(result.out, each.out) << label;
            EXPECT_EQ(result.err,
                "sorvik: stopped by " + signalName(signal) + "; the command was finished first.\n")
                << label;
        }
    }

    /// The processor time the process `pid` has used so far, in seconds; -1 once it is gone.
    double processorSeconds(pid_t pid)
    {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // After the command's name, in parentheses, come the state and eleven fields more, then
        // the user and system times in clock ticks.
        auto end = text.rfind(')');
        if (end == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        for (int index = 0; index < 11; ++index)
            fields >> field;
        double user = 0;
        double system = 0;
        fields >> user >> system;
        return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    TEST_P(StopSignal, ABatchBeingPlannedIsDroppedWithoutWaitingForItsPlan)
    {
        const int signal = GetParam();
        grantFiles();
        // Every file's name makes every rule backtrack: each takes its whole budget, so the
        // plan of these files takes longer than any test waits.
        std::vector<Rule> rules;
        for (int index = 0; index < 1000; ++index)
            rules.push_back(
                Rule(RuleKind(ReplaceConfig { "(a|aa)*b{" + std::to_string(2 + index % 64) + "}",
                    "X", true, true, ReplaceScope::name, Occurrence::all })));
        savePreset("Catastrophic", rules);
        QStringList arguments { "rename", "--apply", "--preset", "Catastrophic" };
        for (int index = 0; index < 500; ++index) {
            auto name = std::to_string(index) + std::string(200, 'a') + "bc.txt";
            files.createFile(name);
            arguments.push_back(QString::fromStdString(name));
        }

        QProcess process;
        prepare(process, arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        auto pid = static_cast<pid_t>(process.processId());
        // Far more than starting and reading the files takes: it is planning by then.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool hasEnded = false;
        while (processorSeconds(pid) < 1 && std::chrono::steady_clock::now() < deadline
            && !(hasEnded = process.waitForFinished(20))) { }
        ASSERT_FALSE(hasEnded) << process.readAllStandardError().toStdString();
        ::kill(pid, signal);
        ASSERT_TRUE(process.waitForFinished(60'000)) << "the plan was not dropped";

        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + signal);
        EXPECT_EQ(process.readAllStandardError().toStdString(),
            "sorvik: stopped by " + signalName(signal) + "; no file was renamed.\n");
        EXPECT_EQ(process.readAllStandardOutput().toStdString(), "");
        EXPECT_EQ(names().size(), 500u);
        EXPECT_EQ(names().front(), "0" + std::string(200, 'a') + "bc.txt");
        EXPECT_FALSE(historyFileExists());
    }

    INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
        [](const ::testing::TestParamInfo<int>& signal) {
            return signal.param == SIGINT ? "SIGINT"
                : signal.param == SIGTERM ? "SIGTERM"
                                          : "SIGHUP";
        });

} // namespace
} // namespace sorvik
