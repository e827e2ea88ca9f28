#include "app/store/stored_folders.h"

#include "app/store/json_files.h"
#include "app/store/user_defaults.h"
#include "engine/model/file_descriptor.h"
#include "engine/model/private_storage.h"
#include "engine/model/uuid.h"

#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace sorvik::StoredFolders {

namespace {

    constexpr const char* backupsName = "Backups";
    constexpr const char* manifestName = "manifest.json";

    /// The folder `name` in the open folder `parent`, opened without following a link.
    int openFolder(int parent, const char* name)
    {
        return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    std::vector<std::string> entryNames(int folder)
    {
        std::vector<std::string> names;
        int listed = ::dup(folder);
        DIR* directory = listed < 0 ? nullptr : ::fdopendir(listed);
        if (!directory) {
            if (listed >= 0)
                ::close(listed);
            return names;
        }
        while (const dirent* entry = ::readdir(directory)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(std::move(name));
        }
        ::closedir(directory);
        return names;
    }

    /// Each batch's folder and manifest; its copies keep their originals' modes.
    void tightenBackups(int dataFolder)
    {
        FileDescriptor backups(openFolder(dataFolder, backupsName));
        if (backups.get() < 0)
            return;
        for (const auto& name : entryNames(backups.get())) {
            if (!Uuid::parse(name))
                continue;
            private_storage::tighten(backups.get(), name.c_str());
            FileDescriptor batch(openFolder(backups.get(), name.c_str()));
            if (batch.get() >= 0)
                private_storage::tighten(batch.get(), manifestName);
        }
    }

    /// Tightens the folder at `path` and every entry in it: the open folder, or -1. The
    /// folder may be a link to where the user keeps it.
    int tightenFolder(const std::filesystem::path& path)
    {
        int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return -1;
        private_storage::tighten(folder);
        for (const auto& name : entryNames(folder))
            private_storage::tighten(folder, name.c_str());
        return folder;
    }

} // namespace

void tighten()
{
    FileDescriptor data(tightenFolder(JSONFiles::applicationFolder()));
    if (data.get() >= 0)
        tightenBackups(data.get());
    FileDescriptor settings(tightenFolder(
        std::filesystem::path(UserDefaults::path().toLocal8Bit().toStdString()).parent_path()));
}

} // namespace sorvik::StoredFolders
