#pragma once

#include <string>

namespace sorvik {

/// What a batch must know of the volume that holds a folder, where it can be told. What
/// cannot be told is taken as the case that asks more care: file numbers that may change, and
/// names as every volume takes them.
struct VolumeFacts {
    /// A file keeps its number across moves and mounts (ext4, XFS, Btrfs, tmpfs, NFS…). FUSE
    /// drivers (without a number of the file system's own), FAT and exFAT give a file a new
    /// number when they meet it anew: after a remount, or in a FUSE driver, for each spelling
    /// of its name.
    bool keepsFileNumbers = true;
    /// Names follow Windows' rules (see `WindowsNames`): FAT and exFAT, through the kernel or
    /// FUSE, and NTFS mounted with "windows_names".
    bool takesOnlyWindowsNames = false;

    friend bool operator==(const VolumeFacts&, const VolumeFacts&) = default;
};

/// The facts of the volume of the open file or folder `descriptor`: its kind from `fstatfs`,
/// and where that says FUSE or NTFS, from the mount table (the driver's name, "windows_names")
/// and, for a FUSE driver of a block device that gives no name, from the device's udev record
/// or its first sector where it can be read.
VolumeFacts volumeFactsOf(int descriptor);

/// The facts of a mount from its mount-table type ("vfat", "fuse.fusefat", "fuseblk"…), its
/// options and the kind of file system found on its device ("exfat", "vfat", "ntfs"; empty when
/// unknown), for a volume whose `fstatfs` kind is FUSE (`isFuse`) or NTFS.
VolumeFacts volumeFactsOfMount(const std::string& type, const std::string& options,
    const std::string& deviceKind, bool isFuse);

} // namespace sorvik
