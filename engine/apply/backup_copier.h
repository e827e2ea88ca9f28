#pragma once

#include <filesystem>

// The copy of one item in a backup is a true copy, so that putting it back gives back what was
// there: its content, its access and modification times, its extended attributes
// ("user.xdg.tags", "user.xdg.origin.url"…) and its ACL, and its permission bits without the
// set-user-ID and set-group-ID bits. The copy belongs to whoever runs sorvik, so a set-ID
// program of another user's must not become one of theirs: as `cp -p` does when it cannot
// keep the owner, and sorvik never tries to. For the same reason nothing of the "security."
// namespace is copied (file capabilities grant privilege; labels are the system's to give by a
// file's place).
//
// A copy is never more readable than its original, at any moment: it is made with no access
// for others (whatever the umask, and masking any ACL its folder passes on), and its own ACL
// and mode are set only once its content and attributes are in. Where the backup's volume
// cannot keep extended attributes, the copy keeps what it can; where it cannot keep an ACL,
// the copy's group bits are only what the ACL gave the owning group.
//
// The content is copied by the kernel: a reflink clone where the volume has one (btrfs, xfs),
// so that a backup of a large file costs neither time nor space; else `copy_file_range`; else
// reads and writes. Which one served is nobody's business but the disk's; what the backup
// folder's volume cannot do is learnt once per backup, not asked again for every file.
namespace sorvik {

class BackupCopier {
public:
    /// Copies into the backup folder `folder`, which exists.
    explicit BackupCopier(const std::filesystem::path& folder);

    /// Copies `source` (a regular file, a symbolic link as a link, a folder with everything in
    /// it) to `copy` in the backup folder, where nothing may exist yet. Fails with
    /// `FileSystemError` ("Couldn't copy …" and the system's reason); what was made of the copy
    /// by then stays, for the caller to remove.
    void copyItem(const std::filesystem::path& source, const std::filesystem::path& copy);

private:
    void copyFile(const std::filesystem::path& source, const std::filesystem::path& copy);
    void copyFolder(const std::filesystem::path& source, const std::filesystem::path& copy);
    /// Copies the bytes of `in` to `out`; the system's error number on failure, else 0.
    int copyContent(int in, int out);

    /// False once the volume has said it cannot clone at all.
    bool m_canClone = true;
    /// Whether what is made in the folder gets an ACL from it (its default ACL), which a copy
    /// of an original without one must lose.
    bool m_passesACLs = true;
};

} // namespace sorvik
