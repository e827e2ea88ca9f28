#include "app/services/media_readers.h"

#include "tests/support/temporary_folder.h"

#include <cstdio>
#include <filesystem>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::TemporaryFolder;
    namespace fs = std::filesystem;

    TEST(MediaReaders, TheModuleIsLookedForBesideTheProgramsFolderAlone)
    {
        // This program is built one folder below the build folder, as sorvik is installed one
        // folder below its prefix: it finds the module built beside it the same way.
        auto program = fs::read_symlink("/proc/self/exe");
        EXPECT_EQ(MediaReaders::installedModulePath(),
            (program.parent_path().parent_path() / "lib/sorvik/libsorvik_media.so").string());
        EXPECT_NE(MediaReaders::loaded(), nullptr);
    }

    TEST(MediaReaders, AModuleThatCannotBeLoadedSaysItsPathAndTheLoadersReason)
    {
        TemporaryFolder folder;
        auto notELF = folder.createFile("libsorvik_media.so", "not a library");
        // A library that loads, but is not the media readers: the C library itself.
        Dl_info found {};
        ASSERT_NE(::dladdr(reinterpret_cast<void*>(&std::fputs), &found), 0);
        ASSERT_NE(found.dli_fname, nullptr);
        struct Case {
            const char* label;
            std::string path;
            const char* reason;
        };
        for (const auto& each : {
                 Case { "missing", (folder / "lib/sorvik/libsorvik_media.so").string(),
                     "(cannot open shared object file: No such file or directory)." },
                 Case { "not a library", notELF.string(), "(" },
                 Case { "no entry", found.dli_fname, "undefined symbol: sorvikMediaReaders" },
             }) {
            auto loading = MediaReaders::load(each.path);
            EXPECT_EQ(loading.readers, nullptr) << each.label;
            const auto& failure = loading.failure;
            EXPECT_TRUE(failure.starts_with("PDFs, audio, video and the text in pictures cannot "
                                            "be read: the media readers \u201C"
                + each.path + "\u201D could not be loaded ("))
                << each.label << ": " << failure;
            EXPECT_NE(failure.find(each.reason), std::string::npos)
                << each.label << ": " << failure;
            // The path is named once, where the loader would have put it first too.
            EXPECT_EQ(failure.find(each.path), failure.rfind(each.path))
                << each.label << ": " << failure;
        }
    }

} // namespace
} // namespace sorvik
