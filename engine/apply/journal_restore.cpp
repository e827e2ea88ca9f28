#include "engine/apply/journal_restore.h"

#include "engine/apply/batch_checks.h"
#include "engine/apply/granted_folders.h"
#include "engine/apply/rename_move.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvik::JournalRecovery {

namespace {

    /// One entry's places, in open folders.
    struct Places {
        const OpenFolder* fromFolder = nullptr;
        const OpenFolder* toFolder = nullptr;
        std::string fromName;
        std::string tempName;
        std::string toName;
    };

    /// The items of the folder at `folder` by file number, one name each; empty when it
    /// cannot be read. Items on another file system (mount points) are left out.
    std::unordered_map<std::uint64_t, std::string> namesByInode(const FileURL& folder)
    {
        std::unordered_map<std::uint64_t, std::string> names;
        DIR* directory = ::opendir(folder.path.c_str());
        if (!directory)
            return names;
        struct stat own { };
        if (::fstat(::dirfd(directory), &own) == 0) {
            while (const dirent* entry = ::readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                struct stat status { };
                if (::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
                    && status.st_dev == own.st_dev)
                    names.emplace(static_cast<std::uint64_t>(status.st_ino), entry->d_name);
            }
        }
        ::closedir(directory);
        return names;
    }

    /// Puts one trusted, unfinished batch back. Every folder is opened and checked against the
    /// grants before anything moves.
    class Restore {
    public:
        Restore(FileSystem& fileSystem, const RenameJournalContents& journal,
            GrantedFolders* grants, const std::function<bool()>& markRestoring)
            : m_fileSystem(fileSystem)
            , m_batch(journal.batch)
            , m_stage(journal.stage)
            , m_markRestoring(markRestoring)
            , m_grants(grants)
            , m_open(fileSystem)
            , m_atTemp(journal.batch.entries.size(), false)
            , m_home(journal.batch.entries.size(), false)
            , m_wasPlaced(journal.batch.entries.size(), false)
        {
        }

        /// The files left away from their sources, each where it is found. Throws `Unsound`
        /// before any move.
        Restored run()
        {
            openFolders();
            if (m_stage && !keepsFileNumbers())
                return runByNames();
            // Without a file at a temporary name the batch either never began or finished
            // moving, and its files are where they belong; unless some are home and others at
            // their destination, as an earlier recovery that could not finish leaves them.
            if (!findStagedFiles() && !partlyPlaced() && seesEveryTemporaryName()) {
                Restored restored;
                restored.finished = m_stage == RenameJournalStage::placing;
                return restored;
            }
            // File numbers tell where each file is whatever the journal says: the mark only
            // keeps it true for a start that reads the batch by names.
            markPuttingBack();
            bringPlacedFilesBack();
            takeHome();
            Restored left;
            for (std::size_t index = m_batch.entries.size(); index-- > 0;) {
                const auto& entry = m_batch.entries[index];
                if (m_atTemp[index]) {
                    left.stranded.push_back({ entry.temp, entry.from });
                    continue;
                }
                if (m_home[index]
                    || holds(m_places[index].fromFolder, m_places[index].fromName, index))
                    continue;
                if (auto place = foundPlace(index))
                    left.stranded.push_back({ *place, entry.from });
                else
                    left.missing.push_back({ lastPlace(index), entry.from });
            }
            return left;
        }

    private:
        /// Whether every temporary name could be looked for: its folder was opened, or is gone
        /// because the batch moves it (at or below a source), or the file is known to be at
        /// its destination. A folder that cannot be opened, on a volume not mounted now, tells
        /// nothing of where the batch left its files: the journal must wait for it.
        bool seesEveryTemporaryName()
        {
            std::unordered_set<std::string> sources;
            for (std::size_t index = 0; index < m_places.size(); ++index) {
                if (m_places[index].fromFolder || isKnownToBePlaced(index))
                    continue;
                if (sources.empty()) {
                    for (const auto& other : m_batch.entries)
                        sources.insert(comparisonKey(other.from));
                }
                bool movedByTheBatch = false;
                for (FileURL current = m_batch.entries[index].from.deletingLastPathComponent();;) {
                    if (sources.contains(comparisonKey(current))) {
                        movedByTheBatch = true;
                        break;
                    }
                    auto above = current.deletingLastPathComponent();
                    if (above.path == current.path)
                        break;
                    current = above;
                }
                if (!movedByTheBatch)
                    return false;
            }
            return true;
        }

        /// Whether the file of an entry is at its destination: its number there, or by names,
        /// its destination taken while the batch was placing, when no source was home.
        bool isKnownToBePlaced(std::size_t index)
        {
            const auto& places = m_places[index];
            if (m_byNames)
                return m_stage == RenameJournalStage::placing
                    && status(places.toFolder, places.toName).has_value();
            return m_batch.entries[index].inode != 0
                && holds(places.toFolder, places.toName, index);
        }

        /// Whether every folder of the batch is on a volume whose file numbers can be trusted
        /// to tell its files.
        bool keepsFileNumbers()
        {
            for (const auto& [path, open] : m_folders) {
                if (open && !m_fileSystem.volumeFacts(*open).keepsFileNumbers)
                    return false;
            }
            return true;
        }

        /// The batch put back by the names its journal recorded, where file numbers cannot
        /// tell its files: a file at its temporary name is there; the stage the journal reached
        /// tells whether the others are home or at their destination, and where a failure
        /// while placing was being undone, the names that are taken, and else the order in
        /// which the executor moves and moves back, tell it.
        Restored runByNames()
        {
            m_byNames = true;
            bool anyStaged = false;
            for (std::size_t index = 0; index < m_places.size(); ++index) {
                const auto& places = m_places[index];
                m_atTemp[index] = status(places.fromFolder, places.tempName).has_value();
                anyStaged = anyStaged || m_atTemp[index];
            }
            auto stage = *m_stage;
            if (!anyStaged && stage != RenameJournalStage::restoring && seesEveryTemporaryName()) {
                // Nothing between two names: every file is home, or the batch had placed them
                // all and only its last mark was missing.
                Restored restored;
                restored.finished = stage == RenameJournalStage::placing;
                return restored;
            }
            std::size_t lastStaged = 0;
            for (std::size_t index = 0; index < m_places.size(); ++index) {
                if (m_atTemp[index])
                    lastStaged = index;
            }
            for (std::size_t index = 0; index < m_places.size(); ++index) {
                if (m_atTemp[index] || stage == RenameJournalStage::staging)
                    continue;
                m_wasPlaced[index] = stage == RenameJournalStage::placing
                    || isPlacedWhileRestoring(index, anyStaged && index < lastStaged);
            }
            Restored left;
            // Here the journal's stage is all that tells a file at home from one at its
            // destination: a file moved home under a journal that still says `placing` would
            // be taken by the next start for one at its destination. Where the journal cannot
            // say otherwise, nothing moves, and it waits, as for a file that cannot be seen.
            left.leftAsFound = !markPuttingBack();
            if (!left.leftAsFound) {
                for (std::size_t index = m_places.size(); index-- > 0;) {
                    const auto& places = m_places[index];
                    if (m_wasPlaced[index]
                        && moveToFreeName(places.toFolder, places.toName, places.fromFolder,
                            places.tempName, places.fromName))
                        m_atTemp[index] = true;
                }
                takeHome();
            }
            for (std::size_t index = m_batch.entries.size(); index-- > 0;) {
                const auto& entry = m_batch.entries[index];
                const auto& places = m_places[index];
                if (m_atTemp[index])
                    left.stranded.push_back({ entry.temp, entry.from });
                else if (m_home[index]
                    || (!m_wasPlaced[index] && status(places.fromFolder, places.fromName)))
                    continue;
                else if (m_wasPlaced[index] && status(places.toFolder, places.toName))
                    left.stranded.push_back({ entry.to, entry.from });
                else
                    left.missing.push_back(
                        { m_wasPlaced[index] ? entry.to : entry.from, entry.from });
            }
            return left;
        }

        /// Records, before anything moves back, that a batch that was placing is being put
        /// back: moving back to the temporary names from the last placed file to the first,
        /// then home from the last to the first, as the executor's rollback does. A batch
        /// still staging needs no mark, its files only coming home from their temporary
        /// names. Whether the journal tells the truth now.
        bool markPuttingBack()
        {
            if (m_stage != RenameJournalStage::placing)
                return true;
            if (!m_markRestoring || !m_markRestoring())
                return false;
            m_stage = RenameJournalStage::restoring;
            return true;
        }

        /// Every file at its temporary name home, once the folders the batch made are out
        /// of the way; then the folders that only now stand empty.
        void takeHome()
        {
            removePlannedFolders();
            moveHome();
            removePlannedFolders();
        }

        /// While a failure in placing was being undone, whether the file of an entry that is
        /// not at its temporary name is at its destination: where only one of its two names is
        /// taken, that one tells; where both are, the order tells, since the files were moved
        /// back to their temporary names from the last placed to the first, and home from the
        /// last to the first: one before a file still at its temporary name was not yet moved
        /// back. Where the two names are spellings of one entry, its spelling tells.
        bool isPlacedWhileRestoring(std::size_t index, bool isBeforeAStagedFile)
        {
            const auto& places = m_places[index];
            bool atDestination = status(places.toFolder, places.toName).has_value();
            bool atSource = status(places.fromFolder, places.fromName).has_value();
            if (atDestination != atSource)
                return atDestination;
            const auto& entry = m_batch.entries[index];
            if (atDestination && places.fromFolder && places.fromFolder == places.toFolder
                && comparisonKey(entry.from) == comparisonKey(entry.to)) {
                if (auto names = m_fileSystem.folderNames(*places.fromFolder, SIZE_MAX / 4)) {
                    bool spelledAsDestination
                        = std::find(names->begin(), names->end(), places.toName) != names->end();
                    bool spelledAsSource
                        = std::find(names->begin(), names->end(), places.fromName) != names->end();
                    if (spelledAsDestination != spelledAsSource)
                        return spelledAsDestination;
                }
            }
            return isBeforeAStagedFile;
        }

        /// Moves a file to `toName` in `toFolder`; where the volume answers for that name as
        /// taken although the folder holds no name of its key (a spelling of a name just
        /// moved away, `otherName`, which a FUSE driver may still answer for), it moves it
        /// there all the same. Whether it moved.
        bool moveToFreeName(const OpenFolder* fromFolder, const std::string& fromName,
            const OpenFolder* toFolder, const std::string& toName, const std::string& otherName)
        {
            if (move(fromFolder, fromName, toFolder, toName))
                return true;
            if (!fromFolder || !toFolder
                || comparisonKey(FileURL("/" + toName)) != comparisonKey(FileURL("/" + otherName)))
                return false;
            BatchChecks::Spellings now(m_fileSystem);
            if (now.alike(*toFolder, toName) != 0U)
                return false;
            try {
                m_fileSystem.moveToNewName(*fromFolder, fromName, *toFolder, toName);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }

        const OpenFolder* folder(const FileURL& url)
        {
            auto found = m_folders.find(url.path);
            if (found != m_folders.end())
                return found->second;
            const OpenFolder* opened = nullptr;
            try {
                opened = &m_open.keep(m_fileSystem.openFolder(url, true));
            } catch (const std::exception&) {
            }
            if (m_grants) {
                bool inside = opened ? m_grants->contain(*opened) : m_grants->containPath(url);
                if (!inside)
                    throw Unsound { curlyQuoted(url.path) + " is not inside a granted folder" };
            }
            m_folders.emplace(url.path, opened);
            return opened;
        }

        void openFolders()
        {
            std::unordered_set<std::uint64_t> inodes;
            for (const auto& entry : m_batch.entries) {
                if (entry.inode != 0 && !inodes.insert(entry.inode).second)
                    m_sharedInodes.insert(entry.inode);
            }
            m_places.reserve(m_batch.entries.size());
            for (const auto& entry : m_batch.entries) {
                Places places;
                places.fromFolder = folder(entry.from.deletingLastPathComponent());
                places.toFolder = folder(entry.to.deletingLastPathComponent());
                places.fromName = entry.from.lastPathComponent();
                places.tempName = entry.temp.lastPathComponent();
                places.toName = entry.to.lastPathComponent();
                m_places.push_back(std::move(places));
            }
            if (m_grants) {
                for (const auto& planned : m_batch.plannedFolders) {
                    if (!m_grants->containPath(planned))
                        throw Unsound { curlyQuoted(planned.path)
                            + " is not inside a granted folder" };
                }
            }
        }

        std::optional<ItemStatus> status(const OpenFolder* in, const std::string& name)
        {
            if (!in)
                return std::nullopt;
            return m_fileSystem.itemStatus(*in, name);
        }

        bool move(const OpenFolder* fromFolder, const std::string& fromName,
            const OpenFolder* toFolder, const std::string& toName)
        {
            if (!fromFolder || !toFolder)
                return false;
            try {
                m_fileSystem.moveItem(*fromFolder, fromName, *toFolder, toName);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }

        // Drops `name` when it and `other` are two names of one file that keeps both. Where
        // the batch itself renames two names of the file (hard links), the other name may be
        // one of those: no name of such a file is dropped.
        bool dropSecondName(const OpenFolder* in, const std::string& name,
            const std::optional<ItemStatus>& named, const std::optional<ItemStatus>& other)
        {
            if (!in || !named || !other || !named->isSameItem(*other) || named->isDirectory
                || named->linkCount < 2 || m_sharedInodes.contains(named->inode))
                return false;
            try {
                m_fileSystem.removeName(*in, name);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }

        /// Whether any file is at its temporary name; a batch without one had either not
        /// begun or finished moving.
        bool findStagedFiles()
        {
            bool any = false;
            for (std::size_t index = 0; index < m_places.size(); ++index) {
                const auto& places = m_places[index];
                auto temp = status(places.fromFolder, places.tempName);
                if (!temp)
                    continue;
                // A `link` + `unlink` move cut short leaves one file under two names.
                if (dropSecondName(places.fromFolder, places.tempName, temp,
                        status(places.fromFolder, places.fromName))) {
                    m_home[index] = true;
                    continue;
                }
                dropSecondName(
                    places.toFolder, places.toName, status(places.toFolder, places.toName), temp);
                m_atTemp[index] = true;
                any = true;
            }
            return any;
        }

        /// Whether the file of entry `index` is the one named `name` in `in`: the same file
        /// number, or, where the journal has none, any item at all.
        bool holds(const OpenFolder* in, const std::string& name, std::size_t index)
        {
            auto found = status(in, name);
            auto inode = m_batch.entries[index].inode;
            return found && (inode == 0 || found->inode == inode);
        }

        /// Whether some files of the batch are at their destination and others at their
        /// source (told by file number).
        bool partlyPlaced()
        {
            bool anyPlaced = false;
            bool anyHome = false;
            for (std::size_t index = 0; index < m_places.size() && !(anyPlaced && anyHome);
                 ++index) {
                if (m_batch.entries[index].inode == 0)
                    continue;
                const auto& places = m_places[index];
                if (holds(places.toFolder, places.toName, index))
                    anyPlaced = true;
                else if (holds(places.fromFolder, places.fromName, index))
                    anyHome = true;
            }
            return anyPlaced && anyHome;
        }

        /// Where the file of an entry that did not come home is found now: at its destination,
        /// or under any other name beside its source or its destination (renamed by hand or by
        /// another program meanwhile), told by file number. Nothing when it is not found there.
        std::optional<FileURL> foundPlace(std::size_t index)
        {
            const auto& entry = m_batch.entries[index];
            const auto& places = m_places[index];
            if (entry.inode == 0) {
                // Without a file number a file at the destination cannot be told from
                // another; it is reported only when nothing is at its source.
                if (status(places.toFolder, places.toName))
                    return entry.to;
                return std::nullopt;
            }
            if (holds(places.toFolder, places.toName, index))
                return entry.to;
            // Several entries of one file (hard links) cannot be told apart by its number.
            if (m_sharedInodes.contains(entry.inode))
                return std::nullopt;
            for (const FileURL& folder :
                { entry.from.deletingLastPathComponent(), entry.to.deletingLastPathComponent() }) {
                if (auto name = nameOf(folder, entry.inode))
                    return folder.appending(*name);
            }
            return std::nullopt;
        }

        /// Where the batch last left the file of an entry: at its destination when a later
        /// move of the batch had been placed, else at its temporary name.
        FileURL lastPlace(std::size_t index) const
        {
            const auto& entry = m_batch.entries[index];
            bool laterPlaced
                = std::any_of(m_wasPlaced.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                    m_wasPlaced.end(), [](bool placed) { return placed; });
            return laterPlaced ? entry.to : entry.temp;
        }

        /// The name under which the file with `inode` is in `folder`, by one reading of the
        /// folder (kept for the other entries); nothing when none is.
        std::optional<std::string> nameOf(const FileURL& folder, std::uint64_t inode)
        {
            auto listed = m_namesByInode.find(folder.path);
            if (listed == m_namesByInode.end())
                listed = m_namesByInode.emplace(folder.path, namesByInode(folder)).first;
            auto found = listed->second.find(inode);
            if (found == listed->second.end())
                return std::nullopt;
            return found->second;
        }

        void bringPlacedFilesBack()
        {
            for (std::size_t index = m_places.size(); index-- > 0;) {
                const auto& entry = m_batch.entries[index];
                const auto& places = m_places[index];
                if (m_atTemp[index] || m_home[index] || entry.inode == 0)
                    continue;
                auto placed = status(places.toFolder, places.toName);
                if (!placed || placed->inode != entry.inode)
                    continue;
                m_wasPlaced[index] = true;
                auto source = status(places.fromFolder, places.fromName);
                if (source && source->inode == entry.inode)
                    continue;
                // Left where it is on failure; its source may still be free for the others.
                if (move(places.toFolder, places.toName, places.fromFolder, places.tempName))
                    m_atTemp[index] = true;
            }
        }

        /// The folders the batch may have made, deepest first, where they are empty. One at or
        /// below a source whose file is not at its temporary name may be that very file (or
        /// inside it), and stays.
        void removePlannedFolders()
        {
            if (m_batch.plannedFolders.empty())
                return;
            std::unordered_map<std::string, std::size_t> sources;
            for (std::size_t index = 0; index < m_batch.entries.size(); ++index)
                sources.emplace(comparisonKey(m_batch.entries[index].from), index);
            std::vector<FileURL> folders = m_batch.plannedFolders;
            std::sort(
                folders.begin(), folders.end(), [](const FileURL& left, const FileURL& right) {
                    return left.pathComponents().size() > right.pathComponents().size();
                });
            for (const auto& planned : folders) {
                bool mayBeOriginal = false;
                for (FileURL current = planned;;) {
                    auto source = sources.find(comparisonKey(current));
                    if (source != sources.end()) {
                        mayBeOriginal = !m_atTemp[source->second];
                        break;
                    }
                    auto above = current.deletingLastPathComponent();
                    if (above.path == current.path)
                        break;
                    current = above;
                }
                if (mayBeOriginal)
                    continue;
                const OpenFolder* parent = folder(planned.deletingLastPathComponent());
                if (!parent)
                    continue;
                try {
                    m_fileSystem.removeEmptyDirectory(*parent, planned.lastPathComponent());
                } catch (const std::exception&) {
                    // Not empty, or gone already.
                }
            }
        }

        void moveHome()
        {
            std::unordered_map<std::string, std::size_t> byDestination;
            for (std::size_t index = 0; index < m_batch.entries.size(); ++index)
                byDestination.emplace(comparisonKey(m_batch.entries[index].to), index);
            for (bool progress = true; progress;) {
                progress = false;
                for (std::size_t index = m_places.size(); index-- > 0;) {
                    if (!m_atTemp[index])
                        continue;
                    const auto& places = m_places[index];
                    if (moveToFreeName(places.fromFolder, places.tempName, places.fromFolder,
                            places.fromName, places.toName)) {
                        m_atTemp[index] = false;
                        m_home[index] = true;
                        progress = true;
                        continue;
                    }
                    // The source may be taken by another file of the batch that reached its
                    // destination without being recognised: move that one aside first.
                    auto blocker = byDestination.find(comparisonKey(m_batch.entries[index].from));
                    if (blocker == byDestination.end())
                        continue;
                    std::size_t other = blocker->second;
                    if (other == index || m_atTemp[other] || m_home[other])
                        continue;
                    // By names, only a file known to be at its destination is the batch's.
                    if (m_byNames && !m_wasPlaced[other])
                        continue;
                    const auto& otherPlaces = m_places[other];
                    if (move(otherPlaces.toFolder, otherPlaces.toName, otherPlaces.fromFolder,
                            otherPlaces.tempName)) {
                        m_atTemp[other] = true;
                        progress = true;
                    }
                }
            }
        }

        FileSystem& m_fileSystem;
        const RenameJournalBatch& m_batch;
        std::optional<RenameJournalStage> m_stage;
        const std::function<bool()>& m_markRestoring;
        /// The batch is put back by names (see `runByNames`).
        bool m_byNames = false;
        GrantedFolders* m_grants;
        OpenFolders m_open;
        std::unordered_map<std::string, const OpenFolder*> m_folders;
        std::vector<Places> m_places;
        std::vector<bool> m_atTemp;
        std::vector<bool> m_home;
        /// Entries found at their destination when recovery began.
        std::vector<bool> m_wasPlaced;
        /// Per folder path, the names of its items by file number, once read.
        std::unordered_map<std::string, std::unordered_map<std::uint64_t, std::string>>
            m_namesByInode;
        /// File numbers that more than one entry of the batch holds.
        std::unordered_set<std::uint64_t> m_sharedInodes;
    };

} // namespace

std::string curlyQuoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

Restored restore(FileSystem& fileSystem, const RenameJournalContents& journal,
    GrantedFolders* grants, const std::function<bool()>& markRestoring)
{
    return Restore(fileSystem, journal, grants, markRestoring).run();
}

} // namespace sorvik::JournalRecovery
