#include "app/services/media_readers.h"

#include "engine/model/error.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include <dlfcn.h>

namespace sorvik {

namespace {

    std::mutex reporterMutex;

    std::function<void(const std::string&)>& reporterSlot()
    {
        static std::function<void(const std::string&)> reporter;
        return reporter;
    }

    /// The reason the loader gives, without the module's path that it may put first.
    std::string loaderReason(const std::string& path)
    {
        const char* error = ::dlerror();
        std::string reason = error ? error : "unknown error";
        if (reason.starts_with(path + ": "))
            reason.erase(0, path.size() + 2);
        return reason;
    }

    MediaReaders::Loading loadInstalled()
    {
        std::string path;
        try {
            path = MediaReaders::installedModulePath();
        } catch (const Error& error) {
            return { nullptr, error.what() };
        }
        return MediaReaders::load(path);
    }

    const MediaReaders::Loading& module()
    {
        static const MediaReaders::Loading loaded = [] {
            auto loading = loadInstalled();
            if (!loading.readers) {
                std::lock_guard lock(reporterMutex);
                if (const auto& reporter = reporterSlot())
                    reporter(loading.failure);
            }
            return loading;
        }();
        return loaded;
    }

} // namespace

std::string MediaReaders::installedModulePath()
{
    // The program itself, links resolved: where it was installed (or built), whichever link
    // started it. Nothing else is ever looked at: a place outside the installation (the build
    // folder, the current folder, one the environment names) could hold a module that another
    // user put there.
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !program.is_absolute())
        throw Error("PDFs, audio, video and the text in pictures cannot be read: the folder "
                    "sorvik is installed in cannot be found ("
            + error.message() + ").");
    return (program.parent_path().parent_path() / "lib/sorvik" / moduleName).string();
}

MediaReaders::Loading MediaReaders::load(const std::string& path)
{
    auto failed = [&path](const std::string& reason) {
        return Loading { nullptr,
            "PDFs, audio, video and the text in pictures cannot be read: the media readers "
            "\u201C"
                + path + "\u201D could not be loaded (" + reason + ")." };
    };
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failed(loaderReason(path));
    auto* entry
        = reinterpret_cast<const MediaReaders* (*)()>(::dlsym(handle, MediaReaders::entryName));
    if (!entry) {
        auto reason = loaderReason(path);
        ::dlclose(handle);
        return failed(reason);
    }
    // Kept loaded for the life of the process.
    return { entry(), {} };
}

void MediaReaders::setFailureReporter(std::function<void(const std::string&)> reporter)
{
    std::lock_guard lock(reporterMutex);
    reporterSlot() = std::move(reporter);
}

const MediaReaders& MediaReaders::shared()
{
    const auto& loaded = module();
    if (!loaded.readers)
        throw Error(loaded.failure);
    return *loaded.readers;
}

const MediaReaders* MediaReaders::loaded() { return module().readers; }

} // namespace sorvik
