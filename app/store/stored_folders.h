#pragma once

// sorvik's own folders: the data folder (`JSONFiles::applicationFolder`) with its stored files,
// locks and journals, its "Backups" with one folder and manifest per backed-up batch, and the
// settings folder with "sorvik.conf". sorvik makes them the user's alone (`private_storage`);
// earlier versions made them as the umask allowed, readable by every local user. Backup copies
// keep the modes of their originals, behind their private folders.
namespace sorvik::StoredFolders {

/// Takes group and other access away from sorvik's folders and the files in them, where an
/// earlier version left any. Never fails: what cannot be changed (another user's, or gone)
/// stays as it is, and nothing is created.
void tighten();

} // namespace sorvik::StoredFolders
