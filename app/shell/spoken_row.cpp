/*
 * Turns one preview row into words for a screen reader. The row's status kind picks a short status
 * and its meaning; the file's name, its new name and its status are then joined into one sentence.
 */
#include "app/shell/spoken_row.h"

#include "engine/model/file_url.h"
#include "engine/model/text.h"

namespace sorvik {

SpokenRow spokenRow(const PreviewRow& row)
{
    SpokenRow spoken;
    // Unchanged and skipped rows read as the name and status only, with no new name.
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

    spoken.sentence = row.item.url.lastPathComponent();
    // An empty new name (a problem of its own) is not read as one.
    if (renamed && !row.newName.empty()) {
        spoken.sentence += ", renamed to " + row.newName;
        // A file that moves gets " in " plus its target folder's path; a file that stays in its
        // folder does not.
        auto target = folderPathOf(row.targetURL.path);
        if (target != folderPathOf(row.item.url.path))
            spoken.sentence += " in " + std::string(target);
    }
    spoken.sentence += ", " + text::lowercased(spoken.status);
    // A row whose status counts as a problem ends with its reason, as in "a.jpg, renamed to b.jpg,
    // conflict: " followed by that reason.
    if (row.status.isProblem() && !row.status.reason.empty())
        spoken.sentence += ": " + row.status.reason;
    return spoken;
}

} // namespace sorvik
