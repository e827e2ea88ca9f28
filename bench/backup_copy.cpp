// The backup of one large file (1 GiB unless SORVIK_BENCH_BACKUP_MIB says otherwise), as an
// apply with backups on makes it: the time it takes and the room it takes on the volume; and
// the backup of 10,000 small files, where what a copy costs beside its content counts. The
// files and their backups lie in SORVIK_BENCH_BACKUP_FOLDER (else the temporary folder): point
// it at the volume to measure, such as a btrfs loop mount, where a copy can be a clone.
//
//     SORVIK_BENCH_BACKUP_FOLDER=/mnt/btrfs build/release/bench/sorvik_bench_backup_copy
//
// "extra_MiB" is how much less room the volume has once the backup is written and flushed.
// The time is the backup's alone (/0), as an apply waits for it, or until the volume holds the
// copy (/1): a copy that went to the page cache still has to be written.
#include "engine/apply/backup_folder.h"

#include "engine/model/uuid.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

namespace {

namespace fs = std::filesystem;

std::uint64_t sizeInBytes()
{
    const char* mebibytes = std::getenv("SORVIK_BENCH_BACKUP_MIB");
    return (mebibytes ? std::strtoull(mebibytes, nullptr, 10) : 1024) << 20;
}

constexpr int smallFileCount = 10'000;

/// A fresh folder on the volume measured, with one file of `size` bytes of varied content
/// (no volume can compress it away), removed again when the object goes.
class Scene {
public:
    explicit Scene(std::uint64_t size)
    {
        const char* folder = std::getenv("SORVIK_BENCH_BACKUP_FOLDER");
        std::string pattern
            = ((folder ? fs::path(folder) : fs::temp_directory_path()) / "sorvik-bench-XXXXXX")
                  .string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a folder in " + pattern);
        m_path = pattern;
        if (size == 0) {
            fs::create_directory(m_path / "photos");
            std::string content(1024, 'x');
            for (int index = 0; index < smallFileCount; ++index) {
                auto file = m_path / "photos" / ("IMG_" + std::to_string(index) + ".jpg");
                int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (descriptor < 0 || ::write(descriptor, content.data(), content.size()) != 1024)
                    throw std::runtime_error("cannot write " + file.string());
                ::close(descriptor);
            }
            return;
        }
        auto file = m_path / "film.mov";
        int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (descriptor < 0)
            throw std::runtime_error("cannot create " + file.string());
        std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (std::uint64_t written = 0; written < size; written += 1 << 20) {
            for (auto& word : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            if (::write(descriptor, block.data(), 1 << 20) != 1 << 20)
                throw std::runtime_error("cannot write " + file.string());
        }
        ::fsync(descriptor);
        ::close(descriptor);
    }
    ~Scene() { fs::remove_all(m_path); }

    fs::path path() const { return m_path; }

    /// The room left on the volume once everything written has reached it.
    std::uint64_t freeBytes() const
    {
        int descriptor = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY);
        ::syncfs(descriptor);
        struct statvfs volume { };
        ::fstatvfs(descriptor, &volume);
        ::close(descriptor);
        return std::uint64_t { volume.f_bavail } * volume.f_frsize;
    }

private:
    fs::path m_path;
};

void largeFileBackup(benchmark::State& state)
{
    bool untilFlushed = state.range(0) != 0;
    auto size = sizeInBytes();
    Scene scene(size);
    std::vector<sorvik::RenameMove> moves { { sorvik::FileURL((scene.path() / "film.mov").string()),
        sorvik::FileURL((scene.path() / "Film.mov").string()) } };
    double extra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto batch = scene.path() / "Backups" / sorvik::Uuid::random().text();
        auto before = scene.freeBytes();
        state.ResumeTiming();
        sorvik::backup::write(sorvik::FileURL(batch.string(), true), moves);
        auto after = untilFlushed ? scene.freeBytes() : 0;
        state.PauseTiming();
        if (!untilFlushed)
            after = scene.freeBytes();
        extra += static_cast<double>(before) - static_cast<double>(after);
        fs::remove_all(batch);
        state.ResumeTiming();
    }
    state.counters["extra_MiB"] = extra / static_cast<double>(state.iterations()) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
void smallFilesBackup(benchmark::State& state)
{
    Scene scene(0);
    std::vector<sorvik::RenameMove> moves;
    for (int index = 0; index < smallFileCount; ++index) {
        auto name = "IMG_" + std::to_string(index) + ".jpg";
        moves.push_back({ sorvik::FileURL((scene.path() / "photos" / name).string()),
            sorvik::FileURL((scene.path() / "photos" / ("Holiday " + name)).string()) });
    }
    for (auto _ : state) {
        auto batch = scene.path() / "Backups" / sorvik::Uuid::random().text();
        sorvik::backup::write(sorvik::FileURL(batch.string(), true), moves);
        state.PauseTiming();
        fs::remove_all(batch);
        scene.freeBytes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * smallFileCount);
}
BENCHMARK(smallFilesBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK(largeFileBackup)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
