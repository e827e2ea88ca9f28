/*
 * Checks how volumeFactsOfMount turns a mount's filesystem type, option list, device kind and FUSE
 * flag into a two-flag VolumeFacts, one table row at a time, and what
 * LocalFileSystem::volumeFactsAt reports for a real temporary folder.
 */
#include "engine/apply/local_file_system.h"
#include "engine/apply/volume_facts.h"
#include "tests/support/temporary_folder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    // One table row: the four inputs passed to volumeFactsOfMount and the VolumeFacts it must
    // return. In this table the first flag is set only for ntfs3, and the second for the
    // FAT-family FUSE drivers and for ntfs3 given windows_names.
    struct Mount {
        std::string type;
        std::string options;
        std::string deviceKind;
        bool isFuse = true;
        VolumeFacts facts;
    };

    TEST(VolumeFacts, AMountTellsItsKindByItsDriverItsDeviceAndItsOptions)
    {
        const std::vector<Mount> mounts {
            { "fuse.fusefat", "rw,user_id=0", "", true, { false, true } },
            { "fuse.exfat", "rw", "", true, { false, true } },
            { "fuseblk.exfat-fuse", "rw", "", true, { false, true } },
            // exfat-fuse and ntfs-3g mount as plain "fuseblk": the device tells.
            { "fuseblk", "rw,allow_other", "exfat", true, { false, true } },
            { "fuseblk", "rw,allow_other", "vfat", true, { false, true } },
            { "fuseblk", "rw,allow_other", "ntfs", true, { false, false } },
            { "fuseblk", "rw,allow_other", "", true, { false, false } },
            { "fuse.sshfs", "rw", "", true, { false, false } },
            { "fuse.bindfs", "rw", "", true, { false, false } },
            // The kernel's NTFS driver keeps file numbers; Windows' names only when asked.
            { "ntfs3", "rw,relatime,uid=0", "", false, { true, false } },
            { "ntfs3", "rw,relatime,windows_names,uid=0", "", false, { true, true } },
            { "ntfs3", "rw,relatime,windows_names_x", "", false, { true, false } },
        };
        for (const auto& mount : mounts) {
            // Each failure is labelled with its row's inputs, since the rows have no names. The
            // last row shows that an option which only begins with windows_names does not count.
            SCOPED_TRACE(mount.type + " " + mount.options + " " + mount.deviceKind);
            EXPECT_EQ(volumeFactsOfMount(mount.type, mount.options, mount.deviceKind, mount.isFuse),
                mount.facts);
        }
    }

    TEST(VolumeFacts, ATemporaryFolderKeepsNumbersAndTakesAnyName)
    {
        testing::TemporaryFolder folder;
        EXPECT_EQ(LocalFileSystem::volumeFactsAt(FileURL(folder.path().string(), true)),
            (VolumeFacts { true, false }));
    }

} // namespace
} // namespace sorvik
