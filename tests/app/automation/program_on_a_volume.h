#pragma once

// What the tests of the `sorvik` program on a volume of its own (FUSE mounts, cards) share:
// the program run in a folder on the volume, presets saved for it, the files it left, its
// journal, and a batch taken back through the history as the history sheet takes it back.

#include "app/store/json_files.h"
#include "app/store/renamer_store.h"
#include "app/store/saved_session.h"
#include "engine/apply/rename_journal.h"
#include "engine/model/preset.h"
#include "tests/app/automation/program_run.h"
#include "tests/app/store/fake_dialogs.h"
#include "tests/app/store/store_test_support.h"
#include "tests/support/temporary_folder.h"

#include <QProcess>
#include <QStringList>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik::testing {

/// Every file below `folder`, by its path from there, with its content.
using VolumeContents = std::map<std::string, std::string>;

/// Adds a preset of one rule to the saved presets.
inline void savePreset(std::string name, Rule rule)
{
    auto saved = JSONFiles::load<SavedPresets>(SavedPresets::fileName).value_or(SavedPresets {});
    saved.presets.push_back(
        Preset(std::move(name), "folder", "3478F6", std::vector<Rule> { std::move(rule) }));
    JSONFiles::save(saved, SavedPresets::fileName);
}

inline VolumeContents filesBelow(const std::filesystem::path& folder)
{
    VolumeContents found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            found[entry.path().lexically_relative(folder).string()] = readFile(entry.path());
    }
    return found;
}

/// Whether a rename journal is in the data folder.
inline bool hasRenameJournal()
{
    for (const auto& entry : std::filesystem::directory_iterator(JSONFiles::applicationFolder())) {
        if (entry.path().filename().string().starts_with(RenameJournal::fileNamePrefix))
            return true;
    }
    return false;
}

/// Takes the newest batch of the history back, as the history sheet's Revert does, in this
/// process; whether that went without a message.
inline bool revertNewestBatch()
{
    FakeDialogs dialogs;
    RenamerStore store { std::make_shared<FakeServices>() };
    store.setDialogs(&dialogs);
    if (!waitUntil([&] { return !store.isPlanning(); }))
        return false;
    store.loadHistory();
    if (store.history().empty())
        return false;
    store.revert(store.history().front().id);
    if (store.message()) {
        ADD_FAILURE() << *store.message();
        return false;
    }
    return true;
}

/// A test of the program in a folder of `Volume`, one made for each `Kind` the suite is given
/// (skipped, saying why, where the volume cannot be made). The folder is granted before the
/// test begins.
template <typename Volume, typename Kind>
class ProgramOnAVolume : public ::testing::TestWithParam<Kind> {
protected:
    using Result = ProgramResult;

    void SetUp() override
    {
        if (!volume.whyNot().empty())
            GTEST_SKIP() << volume.whyNot();
        auto granted = sorvik({ "grant", QString::fromStdString(volume.folder().string()) });
        ASSERT_EQ(granted.status, 0) << granted.err;
    }

    /// The program, in the folder on the volume, as it runs there.
    virtual void prepare(QProcess& process, const QStringList& arguments) const
    {
        process.setProgram(QStringLiteral(SORVIK_PROGRAM));
        process.setArguments(arguments);
        process.setWorkingDirectory(QString::fromStdString(volume.folder().string()));
    }

    Result sorvik(const QStringList& arguments) const
    {
        QProcess process;
        prepare(process, arguments);
        return runToEnd(process);
    }

    IsolatedHome home;
    Volume volume { this->GetParam() };
};

} // namespace sorvik::testing
