#pragma once

// The volumes of cameras' cards and USB sticks, for tests: FAT32 made by mkfs.vfat in an image
// file and mounted by fusefat, and exFAT made by mkfs.exfat and mounted by exfat-fuse through a
// loop device. Both ignore letter case, stamp a moved file with the time of the move (FAT) and
// give a file a new number whenever the driver meets it anew. The driver can be ended at once,
// as a card pulled out of its reader ends it, and the image mounted again. Tests skip, saying
// why, where /dev/fuse, a loop device or a tool is missing.

#include "tests/support/network_volumes.h"
#include "tests/support/temporary_folder.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/types.h>
#include <unistd.h>

namespace sorvik::testing {

enum class RemovableKind { fat, exfat };

inline std::string nameOf(RemovableKind kind)
{
    return kind == RemovableKind::fat ? "Fat" : "Exfat";
}

/// A FAT or exFAT volume in an image file, mounted through FUSE for as long as the object
/// lives; unmounted, and its loop device given back, when it goes.
class RemovableVolume {
public:
    explicit RemovableVolume(RemovableKind kind)
        : m_kind(kind)
        , m_image(m_root / "card.img")
        , m_mount(m_root / "card")
    {
        std::filesystem::create_directories(m_mount);
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_whyNot = "/dev/fuse cannot be opened here";
            return;
        }
        std::ofstream(m_image).close();
        std::filesystem::resize_file(m_image, 64 << 20);
        std::string errors;
        auto format = kind == RemovableKind::fat
            ? std::vector<std::string> { "mkfs.vfat", "-F", "32", m_image.string() }
            : std::vector<std::string> { "mkfs.exfat", m_image.string() };
        if (runProgram(format, errors) != 0) {
            m_whyNot = format[0] + " could not make the volume: " + errors;
            return;
        }
        if (kind == RemovableKind::exfat) {
            if (::geteuid() != 0) {
                m_whyNot = "exfat-fuse needs a loop device, which only the superuser may set up";
                return;
            }
            if (!attachLoopDevice(errors)) {
                m_whyNot = "losetup could not give the image a loop device: " + errors;
                return;
            }
        }
        if (!mountAgain()) {
            m_whyNot = m_lastError;
            return;
        }
        std::filesystem::create_directories(folder());
    }

    ~RemovableVolume()
    {
        unmount();
        if (!m_loopDevice.empty()) {
            std::string errors;
            runProgram({ "losetup", "-d", m_loopDevice }, errors);
        }
    }

    RemovableVolume(const RemovableVolume&) = delete;
    RemovableVolume& operator=(const RemovableVolume&) = delete;

    /// Why the volume cannot be had here; empty when it can.
    const std::string& whyNot() const { return m_whyNot; }
    RemovableKind kind() const { return m_kind; }
    /// The mount point, the volume's root.
    const std::filesystem::path& root() const { return m_mount; }
    /// The folder of a camera's pictures on the volume, where the tests put their files (a
    /// FAT volume's root folder holds few names).
    std::filesystem::path folder() const { return m_mount / "DCIM"; }
    bool isMounted() const { return isFuse(); }

    /// Mounts the image (again); false, with the reason in `lastError`, when it could not be.
    bool mountAgain()
    {
        std::string errors;
        auto mount = m_kind == RemovableKind::fat
            ? std::vector<std::string> { "fusefat", "-o", "rw+", m_image.string(),
                  m_mount.string() }
            : std::vector<std::string> { "mount.exfat-fuse", m_loopDevice, m_mount.string() };
        if (runProgram(mount, errors) != 0 || !isFuse()) {
            m_lastError = mount[0] + " could not mount the volume: " + errors;
            return false;
        }
        return true;
    }

    const std::string& lastError() const { return m_lastError; }

    /// Ends the volume's driver at once (SIGKILL), as pulling the card ends it: every call on
    /// the volume fails from then on. The mount point is then let go (lazily, as a program
    /// may still hold a folder of it open), so the image can be mounted again. False when no
    /// driver was found.
    bool endDriver()
    {
        pid_t driver = driverProcess();
        if (driver <= 0)
            return false;
        ::kill(driver, SIGKILL);
        for (int attempt = 0; attempt < 500 && isRunning(driver); ++attempt)
            ::usleep(10'000);
        std::string errors;
        runProgram({ "umount", "-l", m_mount.string() }, errors);
        return !isFuse();
    }

    /// Unmounts the volume: whatever it holds is written to the image.
    void unmount()
    {
        if (!isFuse())
            return;
        std::string errors;
        pid_t driver = driverProcess();
        for (const char* program : { "fusermount3", "fusermount" }) {
            if (runProgram({ program, "-u", m_mount.string() }, errors) == 0 || !isFuse())
                break;
        }
        // A folder still open through the mount (a test that failed half way) keeps it busy:
        // it goes as soon as nothing uses it.
        if (isFuse())
            runProgram({ "umount", "-l", m_mount.string() }, errors);
        // The driver writes what it holds to the image before it ends.
        for (int attempt = 0; driver > 0 && attempt < 500 && isRunning(driver); ++attempt)
            ::usleep(10'000);
    }

private:
    bool isFuse() const
    {
        constexpr long fuseMagic = 0x65735546;
        struct statfs volume { };
        return ::statfs(m_mount.c_str(), &volume) == 0 && volume.f_type == fuseMagic;
    }

    bool attachLoopDevice(std::string& errors)
    {
        // losetup prints the device it took on its standard output.
        auto output = m_root / "loop-device";
        std::string command
            = "losetup -f --show '" + m_image.string() + "' > '" + output.string() + "'";
        if (runProgram({ "sh", "-c", command }, errors) != 0)
            return false;
        std::ifstream in(output);
        std::getline(in, m_loopDevice);
        return m_loopDevice.starts_with("/dev/");
    }

    /// Whether the process runs: it exists and has not ended (a driver that ended stays a
    /// zombie until whoever took it over reaps it).
    static bool isRunning(pid_t process)
    {
        std::ifstream in("/proc/" + std::to_string(process) + "/stat");
        std::string status;
        if (!std::getline(in, status))
            return false;
        auto end = status.rfind(')');
        return end != std::string::npos && end + 2 < status.size() && status[end + 2] != 'Z';
    }

    /// The process of the driver serving this mount: the one whose arguments name it.
    pid_t driverProcess() const
    {
        DIR* processes = ::opendir("/proc");
        if (!processes)
            return -1;
        pid_t found = -1;
        while (const dirent* entry = ::readdir(processes)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            if (pid <= 0 || *end != '\0' || pid == ::getpid())
                continue;
            std::ifstream in(std::string("/proc/") + entry->d_name + "/cmdline", std::ios::binary);
            std::string arguments((std::istreambuf_iterator<char>(in)), {});
            std::string wanted = std::string(1, '\0') + m_mount.string() + std::string(1, '\0');
            if (std::string(1, '\0').append(arguments).find(wanted) != std::string::npos) {
                found = static_cast<pid_t>(pid);
                break;
            }
        }
        ::closedir(processes);
        return found;
    }

    RemovableKind m_kind;
    TemporaryFolder m_root;
    std::filesystem::path m_image;
    std::filesystem::path m_mount;
    std::string m_loopDevice;
    std::string m_whyNot;
    std::string m_lastError;
};

} // namespace sorvik::testing
