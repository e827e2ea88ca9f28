#pragma once

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::testing {

/// A chain of folders below `root`, each named `name`, `depth` of them, made through folder
/// descriptors so that it may reach deeper than the longest path the system takes (which no
/// path can then name, and `std::filesystem` cannot remove). Removed with all it holds when
/// the object goes.
class DeepFolders {
public:
    DeepFolders(std::filesystem::path root, std::string name, std::size_t depth)
        : m_root(std::move(root))
        , m_name(std::move(name))
        , m_depth(depth)
    {
        int folder = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t level = 1; folder >= 0 && level <= depth; ++level) {
            int child = -1;
            if (::mkdirat(folder, m_name.c_str(), 0755) == 0 || errno == EEXIST)
                child = ::openat(folder, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = child;
        }
        if (folder < 0)
            throw std::runtime_error("cannot make the folders: " + std::string(strerror(errno)));
        ::close(folder);
    }

    ~DeepFolders()
    {
        int root = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return;
        removeAll(root, m_name.c_str());
        ::close(root);
    }

    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    std::size_t depth() const { return m_depth; }

    /// The path of the folder at `level`: 0 is the root, 1 the first folder below it.
    std::string folder(std::size_t level) const
    {
        std::string path = m_root.string();
        for (std::size_t each = 0; each < level; ++each)
            path += "/" + m_name;
        return path;
    }

    /// Writes `data` into a new file `fileName` in the folder at `level`; its path.
    std::string createFile(
        std::size_t level, std::string_view fileName, std::string_view data = {}) const
    {
        int folder = open(level);
        std::string name(fileName);
        int file = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::close(folder);
        if (file < 0
            || ::write(file, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
            if (file >= 0)
                ::close(file);
            throw std::runtime_error("cannot write " + name);
        }
        ::close(file);
        return this->folder(level) + "/" + name;
    }

    /// Makes the folder `folderName` in the folder at `level`; its path.
    std::string createFolder(std::size_t level, std::string_view folderName) const
    {
        int folder = open(level);
        std::string name(folderName);
        int made = ::mkdirat(folder, name.c_str(), 0755);
        ::close(folder);
        if (made != 0)
            throw std::runtime_error("cannot make " + name);
        return this->folder(level) + "/" + name;
    }

    /// Whether the file `fileName` is in the folder at `level`.
    bool holds(std::size_t level, std::string_view fileName) const
    {
        int folder = open(level);
        struct stat status { };
        bool found
            = ::fstatat(folder, std::string(fileName).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
        ::close(folder);
        return found;
    }

private:
    /// The folder at `level`, open; reached one name at a time.
    int open(std::size_t level) const
    {
        int folder = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t each = 0; folder >= 0 && each < level; ++each) {
            int child = ::openat(folder, m_name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = child;
        }
        if (folder < 0)
            throw std::runtime_error("cannot open a folder at level " + std::to_string(level));
        return folder;
    }

    /// Removes `name` in the folder open as `parent`, and all it holds.
    static void removeAll(int parent, const char* name)
    {
        int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (folder < 0) {
            ::unlinkat(parent, name, 0);
            return;
        }
        ::fchmod(folder, 0700);
        if (DIR* entries = ::fdopendir(folder)) {
            // Named first, removed after: a folder is not changed while it is read.
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(entries)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    names.emplace_back(entry->d_name);
            }
            for (const auto& each : names)
                removeAll(::dirfd(entries), each.c_str());
            ::closedir(entries);
        } else {
            ::close(folder);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    }

    std::filesystem::path m_root;
    std::string m_name;
    std::size_t m_depth;
};

} // namespace sorvik::testing
