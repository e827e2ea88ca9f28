/*
 * Supplies the default answers of the optional `FileSystem` operations, each of which tells
 * nothing or falls back on a required operation, along with the message of `FileSystemError` and
 * the holder that closes the folders a batch opened. Implementations override the defaults where
 * they can answer faster or more fully.
 */
#include "engine/apply/file_system.h"

#include <cerrno>
#include <system_error>

namespace sorvik {

FileSystemError::FileSystemError(const std::string& context, int code)
    : Error(context + ": " + std::generic_category().message(code))
    , m_code(code)
{
}

std::vector<bool> FileSystem::itemsExist(const std::vector<FileURL>& urls)
{
    std::vector<bool> answers;
    answers.reserve(urls.size());
    for (const auto& url : urls)
        answers.push_back(itemExists(url));
    return answers;
}

// Without an override, no reading of the folder is offered, so callers get no answer at all rather
// than an empty list of names.
std::optional<std::vector<std::optional<std::uint64_t>>> FileSystem::findNames(
    const OpenFolder&, const std::vector<std::string_view>&, std::size_t)
{
    return std::nullopt;
}

std::optional<std::vector<std::string>> FileSystem::folderNames(const OpenFolder&, std::size_t)
{
    return std::nullopt;
}

VolumeFacts FileSystem::volumeFacts(const OpenFolder&) { return {}; }

void FileSystem::moveToNewName(const OpenFolder& source, std::string_view sourceName,
    const OpenFolder& destination, std::string_view newName)
{
    moveItem(source, sourceName, destination, newName);
}

OpenFolders::~OpenFolders()
{
    for (const auto& folder : m_folders)
        m_fileSystem.closeFolder(folder);
}

const OpenFolder& OpenFolders::keep(OpenFolder folder)
{
    // If storing the folder fails, for instance when allocation throws, the folder is closed
    // before the error goes on, so a folder never stays open unheld.
    try {
        return m_folders.emplace_back(std::move(folder));
    } catch (...) {
        m_fileSystem.closeFolder(folder);
        throw;
    }
}

void throwSystemError(std::string_view action, std::string_view path)
{
    // `errno` is taken before the text is built, because the allocations below could change it.
    int code = errno;
    std::string context(action);
    context += " \"";
    context += path;
    context += "\"";
    throw FileSystemError(context, code);
}

} // namespace sorvik
