#pragma once

#include "engine/apply/file_system.h"
#include "engine/apply/rename_execution_error.h"
#include "engine/apply/rename_journal.h"

#include <functional>
#include <string>
#include <vector>

namespace sorvik {
class GrantedFolders;
}

// Putting back the batch of a trusted journal whose process ended before the batch finished
// moving (see `JournalRecovery`).
namespace sorvik::JournalRecovery {

/// A journal that must not be acted on, and why.
struct Unsound {
    std::string reason;
};

/// What putting a batch back left undone.
struct Restored {
    /// Files that could not be put back, each where it is found now.
    std::vector<StrandedFile> stranded;
    /// Files found nowhere, each with the place the batch left it at.
    std::vector<StrandedFile> missing;
    /// The batch had in fact finished moving, and only its last mark was not written: it is
    /// recorded rather than put back.
    bool finished = false;
    /// Nothing was moved, because the journal could not be told that the batch is being put
    /// back; every file is reported where it is.
    bool leftAsFound = false;

    bool empty() const { return stranded.empty() && missing.empty(); }
};

/// Puts the batch of `journal` back, inside `grants` when given. Names left twice by an
/// interrupted `link` + `unlink` lose their extra name, files that reached their destination
/// return to their temporary name, the folders the batch made are removed where empty, and
/// every temporary name returns to its source; a name is removed only while the file keeps
/// another one. Where the volume keeps file numbers, they tell a file of the batch at its
/// destination, or under another name beside it; elsewhere (FAT, exFAT, FUSE), where a file
/// gets a new number when its volume is mounted again, only the names the journal recorded
/// and the stage it reached do. Where a folder that holds temporary names cannot be opened (its
/// volume not mounted now), the batch is never taken as not begun or finished: those files
/// are left missing, and the journal waits for them. Before the first file of a batch that
/// was placing moves back, `markRestoring` records in its journal that the batch is being
/// put back, so that a later start reads what is true of the files this one moves; where it
/// cannot (it returns false), a batch put back by names is left as it is found. Throws
/// `Unsound` before any move.
Restored restore(FileSystem& fileSystem, const RenameJournalContents& journal,
    GrantedFolders* grants, const std::function<bool()>& markRestoring);

/// `text` in curly quotes, as recovery's messages quote paths.
std::string curlyQuoted(const std::string& text);

} // namespace sorvik::JournalRecovery
