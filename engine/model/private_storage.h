#pragma once

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/types.h>

// What sorvik keeps about the user's files (the paths of every file ever renamed, names made
// from the text of private documents, backed-up copies) is the user's alone. So every folder
// sorvik makes for itself is 0700 and every file it writes there 0600, whatever the umask
// (which may grant more, or leave the user unable to write their own file), and whatever
// default ACL a parent passes on: a mode without group bits masks every inherited entry. A
// folder made on the way to sorvik's own (an XDG_DATA_HOME that does not exist yet) is made
// the same way, as the XDG base directory rules ask; one that exists keeps its mode, since it
// is the user's, not sorvik's. Folders and files that earlier versions left readable are
// tightened, never loosened, and only where the user owns them.
namespace sorvik::private_storage {

/// The mode of every folder sorvik makes for itself.
inline constexpr mode_t folderMode = 0700;
/// The mode of every file sorvik writes into its folders.
inline constexpr mode_t fileMode = 0600;

/// Creates `folder` and each missing folder above it, every one 0700; folders that exist keep
/// their mode. `error` tells why not (`ENOTDIR` when something else stands in the way), and is
/// cleared when `folder` is a folder afterwards.
void createFolders(const std::filesystem::path& folder, std::error_code& error);

/// Opens the file at `path` with `flags` (`O_CREAT` is added), making it 0600 when it is
/// created, and also when it exists as the user's own regular file with another mode. The
/// descriptor, or -1 with `errno` set; with `status`, what the open file is then.
int openFile(const std::filesystem::path& path, int flags, struct stat* status = nullptr);

/// Gives the open regular file `descriptor`, when it is the user's own, the mode 0600; for a
/// file made another way than `openFile` (one without a name yet). With `status`, what the
/// file is then.
void makePrivate(int descriptor, struct stat* status = nullptr);

/// Takes group and other access away from the folder or regular file `name` in the open
/// folder `folder` (`AT_FDCWD` and a path do too), when the user owns it and it has any;
/// the owner's own bits stay. Symbolic links, other kinds of file and what cannot be changed
/// are left as they are: this only ever narrows.
void tighten(int folder, const char* name);
/// `tighten` on the open folder or file `descriptor`.
void tighten(int descriptor);

} // namespace sorvik::private_storage
