/*
 * Works out two facts about the volume an open descriptor lives on: whether its file numbers stay
 * with the file, and whether it takes only Windows names. `volumeFactsOf` first asks `fstatfs` for
 * the file system type and settles FAT, exFAT and most native types from that alone. For FUSE and
 * ntfs3 it looks up the volume in the mount table through `mountOf`. For FUSE mounts whose type
 * names no driver, `deviceKind` probes the block device. `volumeFactsOfMount` then decides from
 * type, options and device kind. Nothing is cached: each call rereads the tables.
 */
#include "engine/apply/volume_facts.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace sorvik {

namespace {

    constexpr unsigned long fuseMagic = 0x65735546;
    constexpr unsigned long exfatMagic = 0x2011BAB0;
    constexpr unsigned long ntfs3Magic = 0x7366746E;
    constexpr unsigned long zfsMagic = 0x2FC12FC1;
    constexpr unsigned long bcachefsMagic = 0xCA451A4E;
    constexpr unsigned long f2fsMagic = 0xF2F52010;
    constexpr unsigned long jfsMagic = 0x3153464A;

    /// File systems whose numbers belong to the file: stored with it, or kept for as long as
    /// the volume lives (tmpfs).
    bool keepsNumbers(unsigned long kind)
    {
        // Any type not listed, including one this code does not know, counts as not keeping its
        // numbers.
        switch (kind) {
        case EXT4_SUPER_MAGIC:
        case XFS_SUPER_MAGIC:
        case BTRFS_SUPER_MAGIC:
        case TMPFS_MAGIC:
        case RAMFS_MAGIC:
        case NFS_SUPER_MAGIC:
        case REISERFS_SUPER_MAGIC:
        case zfsMagic:
        case bcachefsMagic:
        case f2fsMagic:
        case jfsMagic:
        case ntfs3Magic:
            return true;
        default:
            return false;
        }
    }

    struct MountEntry {
        std::string type;
        std::string options;
        std::string source;
    };

    /// The mount-table entry of the volume with device number `device`; the last one listed,
    /// which is on top where several are.
    std::optional<MountEntry> mountOf(dev_t device)
    {
        std::ifstream table("/proc/self/mountinfo");
        if (!table)
            return std::nullopt;
        // The third mountinfo field is "major:minor", so device 8:1 is matched as the text "8:1".
        std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
        std::optional<MountEntry> found;
        // Each later match overwrites `found`, which is how the last listed entry wins.
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id;
            std::string parent;
            std::string numbers;
            std::string root;
            std::string point;
            std::string options;
            fields >> id >> parent >> numbers >> root >> point >> options;
            if (numbers != wanted)
                continue;
            // Optional fields up to a lone "-", then the type, the source and more options.
            std::string field;
            // A line with no lone "-" leaves the type, source and super options empty.
            while (fields >> field && field != "-") { }
            MountEntry entry;
            std::string superOptions;
            fields >> entry.type >> entry.source >> superOptions;
            // Per-mount "rw,relatime" and super options "rw,windows_names" join as
            // "rw,relatime,rw,windows_names", so `hasOption` sees options from either list.
            entry.options = options + "," + superOptions;
            found = std::move(entry);
        }
        return found;
    }

    /// What file system the block device `source` holds, from its udev record or its first
    /// sector; empty when neither can be read.
    std::string deviceKind(const std::string& source)
    {
        struct stat status { };
        // Only an absolute path to a block device is probed; a source such as "fusectl" or an
        // empty one gives an empty kind.
        if (source.empty() || source.front() != '/' || ::stat(source.c_str(), &status) != 0
            || !S_ISBLK(status.st_mode))
            return {};
        // A missing udev record leaves the stream failed, so the loop reads nothing and the sector
        // is read instead.
        std::ifstream record("/run/udev/data/b" + std::to_string(major(status.st_rdev)) + ":"
            + std::to_string(minor(status.st_rdev)));
        constexpr std::string_view typeKey = "E:ID_FS_TYPE=";
        for (std::string line; std::getline(record, line);) {
            if (line.starts_with(typeKey))
                return line.substr(typeKey.size());
        }
        // `O_NONBLOCK` keeps the open from waiting on the device.
        int device = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (device < 0)
            return {};
        unsigned char sector[512] {};
        ssize_t count = ::pread(device, sector, sizeof sector, 0);
        ::close(device);
        // A short read or an error (-1) gives an empty kind rather than a guess from a partial
        // sector.
        if (count != static_cast<ssize_t>(sizeof sector))
            return {};
        // Every offset used plus its text's length stays inside the 512 bytes read.
        auto at = [&](std::size_t offset, std::string_view text) {
            return std::string_view(reinterpret_cast<const char*>(sector) + offset, text.size())
                == text;
        };
        if (at(3, "EXFAT   "))
            return "exfat";
        if (at(3, "NTFS    "))
            return "ntfs";
        // The FAT names count only with the two bytes that end the sector; exFAT and NTFS are
        // taken without them.
        bool hasSignature = sector[510] == 0x55 && sector[511] == 0xAA;
        if (hasSignature && (at(54, "FAT12   ") || at(54, "FAT16   ") || at(82, "FAT32   ")))
            return "vfat";
        return {};
    }

    bool hasOption(const std::string& options, std::string_view wanted)
    {
        std::size_t start = 0;
        // Using `<=` also tests the empty item after a trailing comma. For "a,b": "a" at 0, then
        // "b" at 2, then start is 4 and the loop stops.
        while (start <= options.size()) {
            auto end = options.find(',', start);
            if (end == std::string::npos)
                end = options.size();
            if (std::string_view(options).substr(start, end - start) == wanted)
                return true;
            start = end + 1;
        }
        return false;
    }

} // namespace

VolumeFacts volumeFactsOfMount(
    const std::string& type, const std::string& options, const std::string& deviceKind, bool isFuse)
{
    VolumeFacts facts;
    // File numbers on any FUSE volume are treated as not kept, whatever the driver.
    facts.keepsFileNumbers = !isFuse;
    std::string_view kind = type;
    // "fuse.fusefat", "fuseblk.exfat": the driver's name follows the dot.
    if (auto dot = kind.find('.'); isFuse && dot != std::string_view::npos)
        kind = kind.substr(dot + 1);
    else if (isFuse)
        kind = deviceKind;
    for (std::string_view fat : { "fusefat", "vfat", "msdos", "fat", "exfat", "exfat-fuse" }) {
        // On FUSE, a FAT device kind also restricts names even when the type names another driver.
        if (kind == fat || (isFuse && deviceKind == fat))
            facts.takesOnlyWindowsNames = true;
    }
    // NTFS restricts names only when it is mounted with the `windows_names` option.
    bool isNtfs = kind == "ntfs" || kind == "ntfs3" || kind == "ntfs-3g" || deviceKind == "ntfs";
    if (isNtfs && hasOption(options, "windows_names"))
        facts.takesOnlyWindowsNames = true;
    return facts;
}

VolumeFacts volumeFactsOf(int descriptor)
{
    struct statfs volume { };
    if (::fstatfs(descriptor, &volume) != 0)
        return { false, false };
    auto kind = static_cast<unsigned long>(volume.f_type);
    if (kind == MSDOS_SUPER_MAGIC || kind == exfatMagic)
        return { false, true };
    // Types other than FUSE and ntfs3 are decided from the type alone, with no mount-table lookup.
    if (kind != fuseMagic && kind != ntfs3Magic)
        return { keepsNumbers(kind), false };
    struct stat status { };
    // When the mount cannot be looked up, ntfs3 still keeps its numbers and FUSE does not; names
    // are unrestricted in both cases.
    if (::fstat(descriptor, &status) != 0)
        return { kind != fuseMagic, false };
    auto mount = mountOf(status.st_dev);
    if (!mount)
        return { kind != fuseMagic, false };
    bool isFuse = kind == fuseMagic;
    // The device is probed only for a FUSE type without a dot, such as "fuseblk"; every other case
    // passes an empty kind.
    bool named = mount->type.find('.') != std::string::npos;
    return volumeFactsOfMount(mount->type, mount->options,
        isFuse && !named ? deviceKind(mount->source) : std::string(), isFuse);
}

} // namespace sorvik
