/*
 * Does the disk work of adding files. collect walks the given URLs and scans each plain folder for
 * its regular files, sorted by path. It drops .DS_Store files and duplicates using one set of
 * standardized paths, filled first from the listed items. Only then does it read all accepted
 * files into items in one call. The stop token is checked between URLs and around that read, so a
 * cancelled request yields nothing rather than a part.
 */
#include "app/store/file_adding.h"

#include "app/store/item_order.h"

#include <algorithm>
#include <unordered_set>

namespace sorvik::FileAdding {

namespace {

    std::unordered_set<std::string> pathsOf(const std::vector<FileItem>& items)
    {
        std::unordered_set<std::string> paths;
        paths.reserve(items.size());
        for (const auto& item : items)
            paths.insert(standardPath(item.url));
        return paths;
    }

} // namespace

std::string standardPath(const FileURL& url)
{
    // Standardizes only when the URL is not standardized already.
    return url.isStandardized() ? url.path : url.standardized().path;
}

bool isDSStore(std::string_view path)
{
    constexpr std::string_view name = ".DS_Store";
    // For example, "a/.DS_Store" matches; "a/x.DS_Store" does not, since the character before the
    // name is 'x'; ".DS_Store" alone matches by its size.
    return path.ends_with(name)
        && (path.size() == name.size() || path[path.size() - name.size() - 1] == '/');
}

std::optional<Found> collect(const Request& request, std::stop_token stop)
{
    // An empty list used when the request has none, so pathsOf always has a list to read.
    static const std::vector<FileItem> nothingListed;
    auto known = pathsOf(request.listed ? *request.listed : nothingListed);

    Found found;
    // The URLs to add, in order; their files are read once the whole call is known.
    std::vector<FileURL> accepted;
    auto accept = [&](FileURL url) {
        // insert fails for a path already listed or met earlier in this call, so the first one met
        // is the one kept.
        if (isDSStore(url.path) || !known.insert(standardPath(url)).second)
            return;
        accepted.push_back(std::move(url));
    };
    for (const auto& url : request.urls) {
        if (stop.stop_requested())
            return std::nullopt;
        // Anything that cannot be read as a plain folder is one item: a file, a link, a path
        // that cannot be read. A path where nothing is becomes none (see `makeItems`).
        if (request.renameFolders || !FileScan::isPlainFolder(url)) {
            accept(url);
            continue;
        }
        found.scannedFolders.push_back(url);
        auto files = ItemOrder::sortURLsByPath(
            FileScan::regularFiles(url, request.options, stop, &found.unreadFolders));
        known.reserve(known.size() + files.size());
        accepted.reserve(accepted.size() + files.size());
        for (auto& file : files)
            accept(std::move(file));
    }
    if (stop.stop_requested())
        return std::nullopt;
    // Items are numbered from 0 here; the store numbers them for its list.
    found.items = FileScan::makeItems(accepted, 0, stop);
    if (stop.stop_requested())
        return std::nullopt;
    return found;
}

std::optional<std::string> unreadMessage(const std::vector<FileScan::UnreadFolder>& folders)
{
    if (folders.empty())
        return std::nullopt;
    std::string text = "Some files were not added.";
    // For example, with 13 folders, 10 lines are listed and then "…and 3 more folders."
    auto listed = std::min(folders.size(), unreadListed);
    for (std::size_t index = 0; index < listed; ++index)
        text += "\n" + FileScan::describe(folders[index]);
    if (auto more = folders.size() - listed; more > 0)
        text += "\n\u2026and " + std::to_string(more)
            + (more == 1 ? " more folder." : " more folders.");
    return text;
}

std::vector<FileItem> withoutListed(
    std::vector<FileItem> found, const std::vector<FileItem>& listed)
{
    auto known = pathsOf(listed);
    std::erase_if(
        found, [&](const FileItem& item) { return known.contains(standardPath(item.url)); });
    return found;
}

} // namespace sorvik::FileAdding
