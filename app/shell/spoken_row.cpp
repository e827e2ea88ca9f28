#include "app/shell/spoken_row.h"

#include "engine/model/text.h"

namespace sorvik {

namespace {

    std::string_view nameOf(std::string_view path)
    {
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos || path.size() == 1)
            return path;
        return path.substr(slash + 1);
    }

    std::string_view folderOf(std::string_view path)
    {
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return {};
        return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    }

} // namespace

SpokenRow spokenRow(const PreviewRow& row)
{
    SpokenRow spoken;
    bool renamed = true;
    switch (row.status.kind) {
    case RenameStatus::Kind::ready:
        spoken.status = "Ready";
        spoken.statusDetail = "Renamed when you press Rename";
        break;
    case RenameStatus::Kind::needsAccess:
        spoken.status = "Needs folder access";
        spoken.statusDetail = "Grant folder access to rename";
        break;
    case RenameStatus::Kind::conflict:
        spoken.status = "Conflict";
        spoken.statusDetail = row.status.reason;
        break;
    case RenameStatus::Kind::invalid:
        spoken.status = "Invalid name";
        spoken.statusDetail = row.status.reason;
        break;
    case RenameStatus::Kind::unchanged:
        spoken.status = "Unchanged";
        spoken.statusDetail = "The rules leave this name as it is";
        renamed = false;
        break;
    case RenameStatus::Kind::skipped:
        spoken.status = "Skipped";
        spoken.statusDetail = "Not included in the rename";
        renamed = false;
        break;
    }

    const auto& from = row.item.url.path;
    spoken.sentence = std::string(nameOf(from));
    // An empty new name (a problem of its own) is not read as one.
    if (renamed && !row.newName.empty()) {
        spoken.sentence += ", renamed to " + row.newName;
        auto target = folderOf(row.targetURL.path);
        if (target != folderOf(from))
            spoken.sentence += " in " + std::string(target);
    }
    spoken.sentence += ", " + text::lowercased(spoken.status);
    if (row.status.isProblem() && !row.status.reason.empty())
        spoken.sentence += ": " + row.status.reason;
    return spoken;
}

} // namespace sorvik
