#include "app/automation/command_line.h"

#include "app/automation/automation_error.h"
#include "app/automation/automation_runner.h"
#include "app/automation/stop_signals.h"
#include "app/store/batch_recovery.h"
#include "app/store/file_error.h"
#include "app/store/folder_access_manager.h"
#include "app/store/json_files.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"
#include "engine/model/preset.h"
#include "engine/model/uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <exception>
#include <functional>
#include <stop_token>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sorvik::CommandLine {

namespace {

    /// A name as a message built here quotes it: on one line, as it is printed alone.
    std::string oneLine(std::string_view name)
    {
        return TerminalText::escaped(name, TerminalText::Lines::escaped);
    }

    /// Turns a stop signal into a stop request for a rename's planning, whose metadata and AI
    /// stages honour one: a request may take locks, which a signal handler must not, so a
    /// thread of its own waits on the signals' pipe. A signal that came before it started is
    /// seen at once.
    class StopRequests {
    public:
        StopRequests()
        {
            if (StopSignals::descriptor() < 0 || ::pipe2(m_ending, O_CLOEXEC | O_NONBLOCK) != 0)
                return;
            m_watcher = std::jthread([this] { watch(); });
        }

        ~StopRequests()
        {
            if (!m_watcher.joinable())
                return;
            unsigned char wake = 0;
            [[maybe_unused]] auto written = ::write(m_ending[1], &wake, 1);
            m_watcher.join();
            ::close(m_ending[0]);
            ::close(m_ending[1]);
        }

        StopRequests(const StopRequests&) = delete;
        StopRequests& operator=(const StopRequests&) = delete;

        /// Asked to stop once a signal has come.
        std::stop_token token() const { return m_stop.get_token(); }

    private:
        void watch()
        {
            std::array<pollfd, 2> readable { { { StopSignals::descriptor(), POLLIN, 0 },
                { m_ending[0], POLLIN, 0 } } };
            while (::poll(readable.data(), readable.size(), -1) < 0) {
                if (errno != EINTR)
                    return;
            }
            if (readable[0].revents & POLLIN)
                m_stop.request_stop();
        }

        int m_ending[2] = { -1, -1 };
        std::stop_source m_stop;
        std::jthread m_watcher;
    };

    /// What a stop signal did to a command, in the words of its report: the command had not
    /// begun, finished first, or failed on its own.
    struct StopOutcomes {
        std::string_view notBegun;
        std::string_view finished;
        std::string_view failed;
    };

    constexpr StopOutcomes renameOutcomes { "no file was renamed.",
        "the rename was finished first: every file has its new name.",
        "the rename did not go through." };
    constexpr StopOutcomes commandOutcomes { "nothing was done.", "the command was finished first.",
        "the command did not go through." };

    /// Says on `err`, after whatever the command printed, which signal stopped it and what
    /// became of it. The command's status: 128 + the signal's number.
    int reportStopSignal(int signal, std::string_view outcome, TerminalStream& err)
    {
        err << "sorvik: stopped by " << StopSignals::name(signal) << "; " << outcome << '\n';
        return 128 + signal;
    }

    /// The point of no return of `rename --apply`, just before the first file moves: a batch
    /// that a stop signal came for before it is dropped. A signal after it finds the batch
    /// moving, and lets it finish.
    void dropBatchOnStopSignal()
    {
        if (StopSignals::received() != 0)
            throw CancellationError();
    }

    /// A command line that cannot be understood; `what()` says why.
    class UsageError : public Error {
    public:
        using Error::Error;
    };

    /// Asked for the usage text.
    struct HelpRequest { };

    /// No saved preset has the id or name a rename was given.
    class UnknownPreset : public AutomationError {
    public:
        UnknownPreset()
            : AutomationError(AutomationError::presetNotFound)
        {
        }
    };

    enum class Option { preset, apply, json };

    struct Command {
        std::string_view name;
        std::vector<Option> options;
        /// How many operands the command takes: none, or one and more.
        bool takesOperands = false;
    };

    const std::vector<Command>& commands()
    {
        static const std::vector<Command> all {
            { "rename", { Option::preset, Option::apply, Option::json }, true },
            { "presets", { Option::json }, false },
            { "grant", {}, true },
            { "grants", {}, false },
        };
        return all;
    }

    struct Invocation {
        std::string command;
        std::optional<std::string> preset;
        bool apply = false;
        bool json = false;
        std::vector<std::string> operands;
    };

    std::optional<Option> optionNamed(std::string_view name)
    {
        if (name == "--preset")
            return Option::preset;
        if (name == "--apply")
            return Option::apply;
        if (name == "--json")
            return Option::json;
        return std::nullopt;
    }

    Invocation parse(const std::vector<std::string>& arguments)
    {
        if (arguments.empty())
            throw UsageError("No command given.");
        const auto& name = arguments.front();
        if (name == "help" || name == "--help" || name == "-h")
            throw HelpRequest {};
        auto command = std::find_if(commands().begin(), commands().end(),
            [&](const Command& candidate) { return candidate.name == name; });
        if (command == commands().end())
            throw UsageError("Unknown command: " + name);

        Invocation invocation;
        invocation.command = name;
        bool optionsEnded = false;
        for (std::size_t index = 1; index < arguments.size(); ++index) {
            const auto& argument = arguments[index];
            if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
                invocation.operands.push_back(argument);
                continue;
            }
            if (argument == "--") {
                optionsEnded = true;
                continue;
            }
            if (argument == "--help" || argument == "-h")
                throw HelpRequest {};
            auto equals = argument.find('=');
            std::string_view optionName = std::string_view(argument).substr(0, equals);
            auto option = optionNamed(optionName);
            if (!option
                || std::find(command->options.begin(), command->options.end(), *option)
                    == command->options.end())
                throw UsageError("Unknown option for " + name + ": " + std::string(optionName));
            if (*option != Option::preset) {
                if (equals != std::string::npos)
                    throw UsageError(std::string(optionName) + " takes no value.");
                (*option == Option::apply ? invocation.apply : invocation.json) = true;
                continue;
            }
            if (invocation.preset)
                throw UsageError("--preset is given more than once.");
            if (equals != std::string::npos) {
                invocation.preset = argument.substr(equals + 1);
            } else {
                if (index + 1 == arguments.size())
                    throw UsageError("--preset needs the id or the name of a preset.");
                invocation.preset = arguments[++index];
            }
        }

        if (name == "rename" && !invocation.preset)
            throw UsageError("rename needs --preset.");
        if (command->takesOperands && invocation.operands.empty())
            throw UsageError(name + (name == "grant" ? " needs a folder." : " needs a file."));
        if (!command->takesOperands && !invocation.operands.empty())
            throw UsageError(name + " takes no files or folders.");
        return invocation;
    }

    /// The first stored preset with the id `key` names, else the first named exactly `key`.
    std::optional<Preset> findPreset(const std::vector<Preset>& presets, const std::string& key)
    {
        if (auto id = Uuid::parse(key)) {
            for (const auto& preset : presets) {
                if (preset.id == *id)
                    return preset;
            }
        }
        for (const auto& preset : presets) {
            if (preset.name == key)
                return preset;
        }
        return std::nullopt;
    }

    std::vector<Preset> savedPresets()
    {
        auto saved = JSONFiles::load<SavedPresets>(SavedPresets::fileName);
        if (!saved)
            return {};
        return std::move(saved->presets);
    }

    std::vector<FileURL> localURLs(
        const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder)
    {
        std::vector<FileURL> urls;
        urls.reserve(arguments.size());
        for (const auto& argument : arguments) {
            auto url = fileURL(argument, currentFolder);
            if (!url)
                throw AutomationError(AutomationError::localURLRequired);
            urls.push_back(std::move(*url));
        }
        return urls;
    }

    nlohmann::json urlTexts(const std::vector<FileURL>& urls)
    {
        auto list = nlohmann::json::array();
        for (const auto& url : urls)
            list.push_back(url.text());
        return list;
    }

    int rename(Invocation& invocation, const std::filesystem::path& currentFolder,
        TerminalStream& out, std::stop_token stop = {})
    {
        auto preset = findPreset(savedPresets(), *invocation.preset);
        if (!preset)
            throw UnknownPreset();
        auto urls = localURLs(invocation.operands, currentFolder);
        // A batch may name many files: the arguments are not kept beside their URLs.
        std::vector<std::string>().swap(invocation.operands);
        // Grants that could not be read are the reason, not a folder that is not granted.
        if (const auto& error = RenamerStore::shared().folderAccess().storageError())
            throw Error(*error);
        bool dryRun = !invocation.apply;
        // Only a preview's JSON lists the files as given; otherwise the run takes them over.
        std::vector<FileURL> given;
        if (dryRun && invocation.json)
            given = urls;
        auto result = runPresetAutomation(std::move(urls), preset->rules, dryRun, std::move(stop),
            dryRun ? std::function<void()>() : dropBatchOnStopSignal);
        // A preview that a stop signal came for while it was planned is dropped as a batch is.
        if (dryRun && StopSignals::received() != 0)
            throw CancellationError();

        if (invocation.json) {
            // The files as they now are: where they were in a preview, at their targets
            // after a rename.
            nlohmann::json document;
            document["files"] = urlTexts(dryRun ? given : result);
            document["targets"] = urlTexts(result);
            out.printJSON(document);
            return success;
        }
        auto count = std::min(result.size(), listedNameLimit);
        for (std::size_t index = 0; index < count; ++index)
            out << OneLine { result[index].lastPathComponent() } << '\n';
        return success;
    }

    int presets(const Invocation& invocation, TerminalStream& out, TerminalStream& err)
    {
        auto presets = savedPresets();
        if (presets.empty())
            err << savingPresetsText << '\n';
        if (invocation.json) {
            auto list = nlohmann::json::array();
            for (const auto& preset : presets)
                list.push_back({ { "id", preset.id.text() }, { "name", preset.name } });
            out.printJSON(list);
            return success;
        }
        for (const auto& preset : presets)
            out << preset.id.text() << '\t' << OneLine { preset.name } << '\n';
        return success;
    }

    // The grant commands need only the grants: no store, so no session or presets are read.
    int grant(const Invocation& invocation, const std::filesystem::path& currentFolder)
    {
        auto urls = localURLs(invocation.operands, currentFolder);
        FolderAccessManager access;
        for (const auto& url : urls) {
            try {
                access.grant(FileURL(url.path, true));
            } catch (const FileError& error) {
                if (error.code() != FileError::Code::fileReadUnsupportedScheme)
                    throw;
                throw Error(oneLine(url.path) + " is not a folder. grant needs a folder.");
            }
        }
        return success;
    }

    /// The granted folders that can be renamed in, one per line; what start-up could not open
    /// (a folder not found, a damaged grant) is named on `err`, and the listing still counts.
    int grants(TerminalStream& out, TerminalStream& err)
    {
        FolderAccessManager access;
        if (const auto& error = access.storageError())
            throw Error(*error);
        for (const auto& folder : access.folders())
            out << OneLine { folder.path } << '\n';
        if (const auto& problem = access.errorMessage())
            err << *problem << '\n';
        return success;
    }

    void recoverBatches(TerminalStream& err)
    {
        try {
            if (auto report
                = recoverInterruptedBatches([](const std::string& path) { return oneLine(path); }))
                err << *report << '\n';
        } catch (const std::exception& error) {
            err << error.what() << '\n';
        }
    }

    /// The refusal, then one line per blocked row: its name, the name it would get, and why
    /// it cannot (a reason may quote a name too).
    void reportBlockedBatch(const BlockedBatchError& error, TerminalStream& err)
    {
        const auto& rows = error.rows();
        err << AutomationError::filenameProblem << OneLine { rows.front().url.lastPathComponent() }
            << '\n';
        for (const auto& row : rows)
            err << OneLine { row.url.lastPathComponent() } << " -> " << OneLine { row.newName }
                << ": " << OneLine { row.reason } << '\n';
    }

} // namespace

std::string usage()
{
    return "Usage:\n"
           "  sorvik [FILE\u2026]\n"
           "  sorvik --background-watch\n"
           "  sorvik open [FILE\u2026]\n"
           "  sorvik rename --preset PRESET [--apply] [--json] FILE\u2026\n"
           "  sorvik presets [--json]\n"
           "  sorvik grant FOLDER\u2026\n"
           "  sorvik grants\n"
           "  sorvik --version\n"
           "\n"
           "  Without a command sorvik opens its window; preset files (.twpreset) given are\n"
           "  imported, all other files are added to the list.\n"
           "  --background-watch  Watch the watch folders without showing the window.\n"
           "  open     Open in sorvik: add the files to the window.\n"
           "  rename   Rename files with preset. Lists the new names; renames only with "
           "--apply.\n"
           "           PRESET is a preset's id or its name.\n"
           "  presets  Get rename presets: the id and name of each saved preset.\n"
           "  grant    Allow sorvik to rename files inside the folders.\n"
           "  grants   List the folders sorvik may rename files in.\n"
           "  --version  Print the version of sorvik.\n"
           "\n"
           "  rename, presets, grant, grants and --version work without a display.\n";
}

bool isCommand(std::string_view name)
{
    if (name == "help" || name == "--help" || name == "-h")
        return true;
    return std::any_of(commands().begin(), commands().end(),
        [&](const Command& command) { return command.name == name; });
}

int reportUsageError(std::string_view problem, TerminalStream& err)
{
    err << "sorvik: " << problem << "\n\n" << usage();
    return usageError;
}

std::vector<FileURL> openFiles(
    const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder)
{
    std::vector<FileURL> files;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument != "-" && argument.starts_with('-'))
            throw Error("Unknown option for open: " + argument.substr(0, argument.find('=')));
        // A file URL that no file can have names no local file either.
        std::optional<FileURL> url;
        try {
            url = fileURL(argument, currentFolder);
        } catch (const Error&) {
            continue;
        }
        if (url)
            files.push_back(std::move(*url));
    }
    return files;
}

std::optional<FileURL> fileURL(
    std::string_view argument, const std::filesystem::path& currentFolder)
{
    if (argument.empty())
        return std::nullopt;
    // A URL is a scheme (a letter, then letters, digits, "+", "-" or ".") and "://"; any
    // other text is a path, however many colons it holds.
    auto isSchemeCharacter = [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '+' || character == '-'
            || character == '.';
    };
    auto colon = argument.find("://");
    bool isURL = colon != std::string_view::npos && colon > 0
        && std::isalpha(static_cast<unsigned char>(argument.front()))
        && std::all_of(argument.begin(), argument.begin() + colon, isSchemeCharacter);
    if (isURL) {
        std::string reason;
        auto url = FileURL::parse(argument, &reason);
        if (!url && !reason.empty())
            throw Error(oneLine(argument) + ": " + reason);
        return url;
    }

    bool isDirectory = argument.ends_with('/');
    if (argument.starts_with('/'))
        return FileURL(argument, isDirectory);
    const std::string& folder = currentFolder.native();
    std::string path;
    path.reserve(folder.size() + 1 + argument.size());
    path += folder;
    if (!path.ends_with('/'))
        path += '/';
    path += argument;
    return FileURL(path, isDirectory);
}

int run(const std::vector<std::string>& arguments, const std::filesystem::path& currentFolder,
    TerminalStream& out, TerminalStream& err)
{
    return run(std::vector<std::string>(arguments), currentFolder, out, err);
}

int run(std::vector<std::string>&& arguments, const std::filesystem::path& currentFolder,
    TerminalStream& out, TerminalStream& err)
{
    Invocation invocation;
    try {
        invocation = parse(arguments);
    } catch (const HelpRequest&) {
        out << usage();
        return success;
    } catch (const UsageError& error) {
        return reportUsageError(error.what(), err);
    }
    // The invocation holds what a command needs: a batch's many names are not kept twice.
    std::vector<std::string>().swap(arguments);

    // A stop signal never cuts a command short in the middle of a step, and neither does a
    // second one: a rename is dropped up to its first move and finishes after it (a batch cut
    // in the middle would leave files at temporary names, as SIGKILL still does); any other
    // command stops before it begins or finishes. Putting back the files of a killed rename
    // always ends first.
    bool isRename = invocation.command == "rename";
    const StopOutcomes& outcomes = isRename && invocation.apply ? renameOutcomes : commandOutcomes;
    std::optional<StopRequests> stopRequests;
    if (isRename)
        stopRequests.emplace();
    recoverBatches(err);
    auto stopped = [&](std::string_view outcome) {
        out.flush();
        return reportStopSignal(StopSignals::received(), outcome, err);
    };
    if (StopSignals::received() != 0)
        return stopped(outcomes.notBegun);
    try {
        int status = success;
        if (isRename)
            status = rename(invocation, currentFolder, out, stopRequests->token());
        else if (invocation.command == "presets")
            status = presets(invocation, out, err);
        else if (invocation.command == "grant")
            status = grant(invocation, currentFolder);
        else
            status = grants(out, err);
        if (StopSignals::received() != 0)
            return stopped(outcomes.finished);
        return status;
    } catch (const CancellationError&) {
        if (StopSignals::received() != 0)
            return stopped(outcomes.notBegun);
        out.flush();
        err << CancellationError::text << '\n';
        return failure;
    } catch (const UnknownPreset& error) {
        out.flush();
        err << error.what() << '\n' << savingPresetsText << '\n';
        return StopSignals::received() != 0 ? stopped(outcomes.failed) : failure;
    } catch (const BlockedBatchError& error) {
        out.flush();
        reportBlockedBatch(error, err);
        return StopSignals::received() != 0 ? stopped(outcomes.notBegun) : failure;
    } catch (const std::exception& error) {
        out.flush();
        err << error.what() << '\n';
        // The failure said what became of the command.
        return StopSignals::received() != 0 ? stopped(outcomes.failed) : failure;
    }
}

} // namespace sorvik::CommandLine
