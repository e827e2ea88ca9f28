/*
 * Checks RenamePipeline::preview from end to end. A FakeDisk answers from fixed sets and records
 * what was asked. It covers existence, same-entry, missing-source, destination-folder and
 * Windows-name questions. Each test builds FileItems, a rule stack and sometimes metadata, plans
 * them through planned, and compares row names, statuses and target URLs. The tests cover list
 * order and numbering, pair groups and who leads them, collisions that ignore letter case, and
 * chains of renames that free a name or fail together. They also cover organize subfolders and
 * what stands at them, real symbolic links through LocalPreviewDisk, names that are not text, the
 * order of blockers through RenamePipeline::blockers, and moving the item vector in instead of
 * lending it.
 */
#include "engine/pipeline/rename_pipeline.h"

#include "engine/apply/local_preview_disk.h"
#include "engine/model/windows_names.h"
#include "engine/pipeline/row_blockers.h"
#include "tests/support/engine_printers.h"
#include "tests/support/temporary_folder.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using RenamePipeline::preview;

    // Files carry one date and the run uses another, so the two can never be confused.
    const Date fileDate = Date::fromUnixSeconds(1718000000.0);
    const Date runDate = Date::fromUnixSeconds(1700000000.0);

    // An item built with included false gets a skipped row, and the tests show it uses no number
    // or list entry.
    FileItem fileAt(const std::string& path, bool included = true)
    {
        return FileItem(FileURL(path), included, fileDate, fileDate, 100, 0);
    }

    // The URL is built with the directory flag and isDirectory is set, which the nesting checks
    // rely on. The size is 0.
    FileItem folderAt(const std::string& path, bool included = true)
    {
        FileItem item(FileURL(path, true), included, fileDate, fileDate, 0, 0);
        item.isDirectory = true;
        return item;
    }

    /// A disk of fixed answers that records the questions asked of it. Every file is there
    /// unless listed as missing, and every folder takes files unless told otherwise.
    struct FakeDisk {
        /// What exists at targets.
        std::set<std::string> paths;
        /// Pairs of paths that are one entry (either order).
        std::set<std::pair<std::string, std::string>> sameFiles;
        /// Files of rows that are gone.
        std::set<std::string> missing;
        /// What stands at destination folders, by path.
        std::map<std::string, FolderAnswer> folders;
        /// Folders on volumes that take only Windows' names.
        std::set<std::string> windowsFolders;
        // Paths of existence questions, in the order asked, repeats included.
        // ExistenceIsAskedOncePerPath relies on this.
        std::vector<std::string> asked;
        // Destination folders asked about, in order.
        std::vector<std::string> askedFolders;
        // Counts calls to findSources. AFileThatIsGoneIsAProblem expects one call for the whole
        // batch.
        std::size_t sourceQuestions = 0;

        // The lambda captures this, so the FakeDisk must outlive every preview call that uses it.
        // It records the path before it answers.
        RenamePipeline::ExistenceTest existence()
        {
            return [this](const FileURL& url) {
                asked.push_back(url.path);
                return paths.contains(url.path);
            };
        }
        // Two paths are one entry if they are equal or listed as a pair in either order. This is
        // how a test makes a single pair act as on a volume that ignores case.
        bool isSameEntry(const FileURL& first, const FileURL& second) const
        {
            return first.path == second.path || sameFiles.contains({ first.path, second.path })
                || sameFiles.contains({ second.path, first.path });
        }
        PreviewDisk questions()
        {
            PreviewDisk disk;
            disk.fileExists = existence();
            disk.isSameEntry = [this](const FileURL& first, const FileURL& second) {
                return isSameEntry(first, second);
            };
            // Returns one missing flag per file, in the same order. A pair of positions is
            // reported only when both files are moving and the pair appears in sameFiles in list
            // order. For example, files [a.txt, A.txt], both moving, with {("a.txt","A.txt")} give
            // the pair (0, 1).
            disk.findSources = [this](const std::vector<const FileURL*>& files,
                                   const std::vector<bool>& moving) {
                ++sourceQuestions;
                SourceAnswers answers;
                for (const FileURL* file : files)
                    answers.missing.push_back(missing.contains(file->path));
                for (std::size_t first = 0; first < files.size(); ++first) {
                    for (std::size_t second = first + 1; second < files.size(); ++second) {
                        if (moving[first] && moving[second]
                            && sameFiles.contains({ files[first]->path, files[second]->path }))
                            answers.sameEntries.emplace_back(first, second);
                    }
                }
                return answers;
            };
            // Matches the folder's exact path, so only files directly in a listed folder are
            // checked against Windows' names.
            disk.takesOnlyWindowsNames
                = [this](const FileURL& folder) { return windowsFolders.contains(folder.path); };
            // A folder that is not listed gets a default FolderAnswer. The tests show this counts
            // as a folder, or nothing yet, and so the row is ready.
            disk.destinationFolder = [this](const FileURL& folder, const FileURL&) {
                askedFolders.push_back(folder.path);
                auto found = folders.find(folder.path);
                return found == folders.end() ? FolderAnswer {} : found->second;
            };
            return disk;
        }
    };

    // Runs at runDate with the default stop token, which never stops the run.
    std::vector<PreviewRow> planned(const std::vector<FileItem>& items,
        const std::vector<Rule>& rules, FakeDisk& disk, const MetadataMap& metadata = {})
    {
        return preview(items, rules, metadata, runDate, disk.questions());
    }

    std::vector<PreviewRow> planned(
        const std::vector<FileItem>& items, const std::vector<Rule>& rules)
    {
        // A throwaway disk: no target exists, no file is missing and no folders are listed.
        FakeDisk disk;
        return planned(items, rules, disk);
    }

    std::vector<std::string> namesOf(const std::vector<PreviewRow>& rows)
    {
        std::vector<std::string> names;
        for (const auto& row : rows)
            names.push_back(row.newName);
        return names;
    }

    std::vector<RenameStatus> statusesOf(const std::vector<PreviewRow>& rows)
    {
        std::vector<RenameStatus> statuses;
        for (const auto& row : rows)
            statuses.push_back(row.status);
        return statuses;
    }

    // These helpers take the engine's reason constants as string_view and build the status a row
    // carries.
    RenameStatus invalid(std::string_view reason)
    {
        return RenameStatus::invalid(std::string(reason));
    }
    RenameStatus conflict(std::string_view reason)
    {
        return RenameStatus::conflict(std::string(reason));
    }

    Rule patternRule(std::string text) { return Rule(PatternConfig { std::move(text) }); }
    Rule organizeRule(std::string text) { return Rule(OrganizeConfig { std::move(text) }); }

    TEST(Preview, EmptyListGivesNoRows) { EXPECT_TRUE(planned({}, { patternRule("x") }).empty()); }

    TEST(Preview, OneRowPerItemInOrder)
    {
        std::vector<FileItem> items { fileAt("/p/b.txt"), fileAt("/p/a.txt", false),
            fileAt("/q/c.txt") };
        // The excluded second item keeps "a.txt", is skipped and uses no number. So the third item
        // gets 2, in its own folder /q.
        auto rows = planned(items, { patternRule("{#}_{name}") });
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t position = 0; position < rows.size(); ++position)
            EXPECT_EQ(rows[position].id(), items[position].id);
        EXPECT_EQ(namesOf(rows), (std::vector<std::string> { "1_b.txt", "a.txt", "2_c.txt" }));
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> {
                RenameStatus::ready(), RenameStatus::skipped(), RenameStatus::ready() }));
        EXPECT_EQ(rows[2].targetURL, FileURL("/q/2_c.txt"));
    }

    TEST(Preview, PerFolderNumbering)
    {
        // With perFolder set, each folder counts from 1. padding 1 gives single digits, and the
        // default form appends "_n".
        NumberingConfig perFolder;
        perFolder.perFolder = true;
        perFolder.padding = 1;
        std::vector<FileItem> items { fileAt("/p/a.txt"), fileAt("/q/b.txt"),
            fileAt("/p/c.txt", false), fileAt("/p/d.txt") };
        // /p counts a=1, skips the excluded c and gives d=2. /q starts again, so b=1.
        EXPECT_EQ(namesOf(planned(items, { Rule(perFolder) })),
            (std::vector<std::string> { "a_1.txt", "b_1.txt", "c.txt", "d_2.txt" }));
    }

    TEST(Preview, PairGroupsShareTheLeadersNameAndNumber)
    {
        Uuid group = Uuid::random();
        FileItem jpeg = fileAt("/p/IMG_1.JPG");
        FileItem raw = fileAt("/p/IMG_1.CR2");
        jpeg.pairGroup = raw.pairGroup = group;
        std::vector<FileItem> items { jpeg, raw, fileAt("/p/next.txt") };
        // A pair group takes one number: both photos get 1 and next.txt gets 2. Each member keeps
        // its own extension.
        auto rows = planned(items, { patternRule("{#}_{name}") });
        EXPECT_EQ(namesOf(rows),
            (std::vector<std::string> { "1_IMG_1.JPG", "1_IMG_1.CR2", "2_next.txt" }));

        // The leader decides the base name, whichever member comes first.
        FileItem rawNamedOtherwise = fileAt("/p/DSC_9.nef");
        rawNamedOtherwise.pairGroup = group;
        // The NEF is listed second, but its base name DSC_9 is used for the JPEG too.
        rows = planned({ jpeg, rawNamedOtherwise }, { patternRule("{name}-{#}") });
        EXPECT_EQ(namesOf(rows), (std::vector<std::string> { "DSC_9-1.JPG", "DSC_9-1.nef" }));
    }

    TEST(Preview, PairGroupWithoutRawIsLedByItsFirstMember)
    {
        Uuid group = Uuid::random();
        FileItem xmp = fileAt("/p/b.xmp");
        FileItem jpeg = fileAt("/p/a.jpg");
        xmp.pairGroup = jpeg.pairGroup = group;
        // With no RAW file in the group, the first member listed (b.xmp) gives the base name "b".
        auto rows = planned({ xmp, jpeg }, { patternRule("{name}_{#}") });
        EXPECT_EQ(namesOf(rows), (std::vector<std::string> { "b_1.xmp", "b_1.jpg" }));
    }

    TEST(Preview, CompanionWithUnusableNameKeepsItsOwn)
    {
        Uuid group = Uuid::random();
        FileItem raw = fileAt("/p/a.dng");
        FileItem jpeg = fileAt("/p/b.jpg");
        raw.pairGroup = jpeg.pairGroup = group;
        Rule onlyRaw = patternRule("x:y");
        // The condition matches only the DNG leader. Its new name "x:y" holds a forbidden ':'.
        onlyRaw.condition = ConditionGroup { true, { Condition::ext({ "dng" }) } };
        auto rows = planned({ jpeg, raw }, { onlyRaw });
        // The JPEG companion does not take the refused name and keeps b.jpg, unchanged.
        EXPECT_EQ(namesOf(rows), (std::vector<std::string> { "b.jpg", "x:y.dng" }));
        EXPECT_EQ(rows[0].status, RenameStatus::unchanged());
        EXPECT_EQ(rows[1].status, invalid(RenameEngine::forbiddenCharacterReason));
    }

    TEST(Preview, ExcludingOneMemberExcludesTheGroup)
    {
        Uuid group = Uuid::random();
        FileItem raw = fileAt("/p/a.dng");
        FileItem jpeg = fileAt("/p/a.jpg", false);
        raw.pairGroup = jpeg.pairGroup = group;
        // The RAW file is included, but its excluded companion excludes it too. So c.txt is the
        // first numbered row and becomes "1.txt".
        auto rows = planned({ raw, jpeg, fileAt("/p/c.txt") }, { patternRule("{#}") });
        // The exclusion shows in the row's own item as well, not only in its status.
        EXPECT_FALSE(rows[0].item.included);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> {
                RenameStatus::skipped(), RenameStatus::skipped(), RenameStatus::ready() }));
        EXPECT_EQ(namesOf(rows), (std::vector<std::string> { "a.dng", "a.jpg", "1.txt" }));
    }

    TEST(Preview, CompanionUsesItsLeadersListEntry)
    {
        Uuid group = Uuid::random();
        FileItem raw = fileAt("/p/a.arw");
        FileItem jpeg = fileAt("/p/a.jpg");
        raw.pairGroup = jpeg.pairGroup = group;
        // The group uses one entry, "One", for both members, and z.txt takes "Two". That leaves
        // y.txt with no entry: it keeps its name and is refused.
        auto rows = planned({ raw, jpeg, fileAt("/p/z.txt"), fileAt("/p/y.txt") },
            { Rule(ListConfig { "One\nTwo", false }) });
        EXPECT_EQ(
            namesOf(rows), (std::vector<std::string> { "One.arw", "One.jpg", "Two.txt", "y.txt" }));
        EXPECT_EQ(rows[3].status, invalid(RenamePipeline::missingListEntryReason));
    }

    TEST(Preview, CollisionsIgnoreLetterCase)
    {
        std::vector<FileItem> items { fileAt("/p/a.jpg"), fileAt("/p/b.JPG"), fileAt("/p/c.jpg") };
        // The first two entries differ only in letter case and land in the same folder, so both
        // rows conflict. The third gets a name of its own.
        Rule toPhoto(ListConfig { "Photo.jpg\nphoto.JPG\nother", false });
        auto rows = planned(items, { toPhoto });
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { conflict(RenameEngine::duplicateNameReason),
                conflict(RenameEngine::duplicateNameReason), RenameStatus::ready() }));
        // Different folders do not collide; excluded files take no part.
        items[1] = fileAt("/q/b.JPG");
        items[2] = fileAt("/p/c.jpg", false);
        rows = planned(items, { Rule(ListConfig { "Photo.jpg\nphoto.JPG\nphoto", false }) });
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        EXPECT_EQ(rows[1].status, RenameStatus::ready());
    }

    TEST(Preview, ChangeOfLetterCaseOnly)
    {
        Rule upper(CaseConfig { CaseStyle::upper, false });
        // Nothing under the new spelling: no question but the existence test.
        FakeDisk empty;
        // Without sameFiles, A.txt is treated as another file only if the disk says it exists.
        // Here nothing exists, so the row is ready.
        auto rows = planned({ fileAt("/p/a.txt") }, { upper }, empty);
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        // A volume that ignores letter case finds the file itself.
        FakeDisk insensitive;
        insensitive.paths = { "/p/a.txt", "/p/A.txt" };
        insensitive.sameFiles = { { "/p/A.txt", "/p/a.txt" } };
        // Both spellings exist, but isSameEntry calls them one entry, so the file only finds
        // itself.
        rows = planned({ fileAt("/p/a.txt") }, { upper }, insensitive);
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        // A volume that tells letter case apart may hold another file under the new name.
        FakeDisk sensitive;
        sensitive.paths = { "/p/a.txt", "/p/A.txt" };
        rows = planned({ fileAt("/p/a.txt") }, { upper }, sensitive);
        EXPECT_EQ(rows[0].status, conflict(RenameEngine::fileExistsReason));
        // ... unless that file moves away in the same batch.
        rows = planned({ fileAt("/p/a.txt"), fileAt("/p/A.txt") },
            { Rule(ListConfig { "A\nb", false }) }, sensitive);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { RenameStatus::ready(), RenameStatus::ready() }));
    }

    TEST(Preview, ExistingFilesThatMoveAway)
    {
        Rule chain(ListConfig { "b\nc", false });
        std::vector<FileItem> items { fileAt("/p/a.txt"), fileAt("/p/b.txt") };
        FakeDisk disk;
        disk.paths = { "/p/a.txt", "/p/b.txt" };
        // a→b and b→c. b.txt exists, but its own row moves it to c.txt, so a.txt may take the
        // name.
        auto rows = planned(items, { chain }, disk);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { RenameStatus::ready(), RenameStatus::ready() }));

        // c.txt is taken, so b.txt stays, so a.txt cannot have its name either.
        disk.paths.insert("/p/c.txt");
        // One blocked row at the end of a chain blocks every row that waits on the name it would
        // free.
        rows = planned(items, { chain }, disk);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { conflict(RenameEngine::fileExistsReason),
                conflict(RenameEngine::fileExistsReason) }));

        // A longer chain in reverse list order unwinds as well.
        std::vector<FileItem> reversed { fileAt("/p/c.txt"), fileAt("/p/b.txt"),
            fileAt("/p/a.txt") };
        disk.paths = { "/p/a.txt", "/p/b.txt", "/p/c.txt", "/p/d.txt" };
        // Listed as c→d, b→c, a→b, with d.txt taken. Every row still conflicts, so the result does
        // not depend on list order and the check repeats until nothing changes.
        rows = planned(reversed, { Rule(ListConfig { "d\nc\nb", false }) }, disk);
        for (const auto& row : rows)
            EXPECT_EQ(row.status, conflict(RenameEngine::fileExistsReason)) << row.newName;

        // A row that is not ready vacates nothing.
        items[1] = fileAt("/p/b.txt", false);
        disk.paths = { "/p/a.txt", "/p/b.txt" };
        rows = planned(items, { chain }, disk);
        EXPECT_EQ(rows[0].status, conflict(RenameEngine::fileExistsReason));

        // On a volume that tells case apart, "B.txt" moving away does not free "b.txt".
        disk.paths = { "/p/a.txt", "/p/b.txt", "/p/B.txt" };
        // B.txt moves to c.txt and is ready, but a different b.txt is still there.
        rows = planned({ fileAt("/p/a.txt"), fileAt("/p/B.txt") }, { chain }, disk);
        EXPECT_EQ(rows[0].status, conflict(RenameEngine::fileExistsReason));
        EXPECT_EQ(rows[1].status, RenameStatus::ready());
        // A volume that ignores case says the two are one file.
        disk.sameFiles = { { "/p/b.txt", "/p/B.txt" } };
        rows = planned({ fileAt("/p/a.txt"), fileAt("/p/B.txt") }, { chain }, disk);
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
    }

    TEST(Preview, ExistenceIsAskedOncePerPath)
    {
        // Four rows in a chain whose end is taken: several passes, one question per target.
        FakeDisk disk;
        // a→b, b→c, c→d, d→e, with e.txt taken: all four conflict.
        disk.paths = { "/p/a.txt", "/p/b.txt", "/p/c.txt", "/p/d.txt", "/p/e.txt" };
        // The excluded x.txt takes no list entry, so same.txt gets "same", keeps its name, is
        // unchanged and is never asked about.
        std::vector<FileItem> items { fileAt("/p/a.txt"), fileAt("/p/b.txt"), fileAt("/p/c.txt"),
            fileAt("/p/d.txt"), fileAt("/p/x.txt", false), fileAt("/p/same.txt") };
        auto rows = planned(items, { Rule(ListConfig { "b\nc\nd\ne\nsame", false }) }, disk);
        EXPECT_EQ(rows[3].status, conflict(RenameEngine::fileExistsReason));
        EXPECT_EQ(rows[0].status, conflict(RenameEngine::fileExistsReason));
        EXPECT_EQ(rows[5].status, RenameStatus::unchanged());
        // A multiset, so a second question about the same path would show as a repeat.
        std::multiset<std::string> asked(disk.asked.begin(), disk.asked.end());
        EXPECT_EQ(
            asked, (std::multiset<std::string> { "/p/b.txt", "/p/c.txt", "/p/d.txt", "/p/e.txt" }));
    }

    TEST(Preview, OrganizeIntoSubfolders)
    {
        FileItem photo = fileAt("/p/IMG.jpg");
        MetadataMap metadata { { photo.id, { { "exif.year", "2024" }, { "exif.month", "05" } } } };
        FakeDisk disk;
        // The metadata fills the template, so the file moves to /p/2024/05 and keeps its name.
        auto rows
            = planned({ photo }, { organizeRule("{exif.year}/{exif.month}") }, disk, metadata);
        EXPECT_EQ(rows[0].targetURL, FileURL("/p/2024/05/IMG.jpg"));
        EXPECT_EQ(rows[0].newName, "IMG.jpg");
        EXPECT_EQ(rows[0].status, RenameStatus::ready());

        // Each text is refused. They cover an absolute path, a parent step, an empty segment, a
        // trailing slash, empty text, a dot segment, a hidden folder, ':', '\\', and a template
        // that yields ':'. In every case the target stays the file's own URL.
        for (const char* text :
            { "/tmp", "../x", "a//b", "a/", "", "./a", ".hidden", "a:b", "a\\b", "{name}:{ext}" }) {
            rows = planned({ photo }, { organizeRule(text) });
            EXPECT_EQ(rows[0].status, invalid(RenamePipeline::invalidSubfolderReason)) << text;
            EXPECT_EQ(rows[0].targetURL, FileURL("/p/IMG.jpg")) << text;
        }
        // The last acceptable rule decides the folder; a refused one still blocks the row.
        rows = planned({ photo }, { organizeRule("one"), organizeRule(".."), organizeRule("two") });
        EXPECT_EQ(rows[0].targetURL, FileURL("/p/two/IMG.jpg"));
        EXPECT_EQ(rows[0].status, invalid(RenamePipeline::invalidSubfolderReason));
        // Disabled or not matching: no effect.
        Rule disabled = organizeRule("..");
        disabled.isEnabled = false;
        Rule notForPhotos = organizeRule("..");
        notForPhotos.condition = ConditionGroup { true, { Condition::ext({ "txt" }) } };
        rows = planned({ photo }, { disabled, notForPhotos });
        // Neither refused rule applies: one is disabled and the other's condition does not match a
        // .jpg.
        EXPECT_EQ(rows[0].status, RenameStatus::unchanged());
    }

    TEST(Preview, NamesAVolumeMadeForWindowsCannotHoldAreProblemsThere)
    {
        struct Case {
            std::string pattern;
            std::string organize;
            std::optional<std::string> problem;
        };
        using WindowsNames::Problem;
        const std::vector<Case> cases {
            { "{name}?", "", WindowsNames::nameText(Problem::reservedCharacter) },
            { "a<b>", "", WindowsNames::nameText(Problem::reservedCharacter) },
            { "say \"cheese\"", "", WindowsNames::nameText(Problem::reservedCharacter) },
            { "back\\slash", "", WindowsNames::nameText(Problem::reservedCharacter) },
            { "tab\tname", "", WindowsNames::nameText(Problem::controlCharacter) },
            { "{name} ", "", std::nullopt },
            { "IMG_1", "sub?dir", WindowsNames::subfolderText(Problem::reservedCharacter) },
            { "IMG_1", "2024/05.", WindowsNames::subfolderText(Problem::trailingDotOrSpace) },
            { "IMG_1", "2024 /05", WindowsNames::subfolderText(Problem::trailingDotOrSpace) },
            { "IMG_1", "2024/05", std::nullopt },
            { "IMG_0001", "", std::nullopt },
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(each.pattern + " in " + each.organize);
            std::vector<Rule> rules { patternRule(each.pattern) };
            if (!each.organize.empty())
                rules.push_back(organizeRule(each.organize));
            FakeDisk disk;
            // Only /card takes only Windows' names. The same rules for /disk must never give an
            // invalid row.
            disk.windowsFolders = { "/card" };
            auto rows
                = planned({ fileAt("/card/IMG_1.JPG"), fileAt("/disk/IMG_1.JPG") }, rules, disk);
            if (each.problem)
                EXPECT_EQ(rows[0].status, invalid(*each.problem));
            else
                EXPECT_NE(rows[0].status.kind, RenameStatus::Kind::invalid)
                    << rows[0].status.reason;
            // Elsewhere any name goes.
            EXPECT_NE(rows[1].status.kind, RenameStatus::Kind::invalid) << rows[1].status.reason;
        }
    }

    TEST(Preview, OrganizeTemplateSeesTheCurrentNameAndListPosition)
    {
        std::vector<FileItem> items { fileAt("/p/x.txt", false), fileAt("/p/y.txt") };
        // The excluded x.txt uses no number, so y's name pattern gives "1". The organize template,
        // run on the same row, yields "2-y.txt".
        auto rows = planned(items, { patternRule("{#}"), organizeRule("{#}-{name}.{ext}") });
        EXPECT_EQ(rows[1].newName, "1.txt");
        EXPECT_EQ(rows[1].targetURL, FileURL("/p/2-y.txt/1.txt"));
        // An excluded file keeps its place and is skipped, whatever its subfolder.
        rows = planned(items, { organizeRule("..") });
        EXPECT_EQ(rows[0].status, RenameStatus::skipped());
    }

    TEST(Preview, AFileAnOrganizeRuleMovesKeepsAHiddenName)
    {
        std::vector<FileItem> items { fileAt("/p/.hidden.txt"), fileAt("/p/vis.txt") };
        // The organize rule moves .hidden.txt to /p/sub under its hidden name, and the row is
        // ready.
        auto rows = planned(items, { organizeRule("sub") });
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { RenameStatus::ready(), RenameStatus::ready() }));
        EXPECT_EQ(rows[0].targetURL, FileURL("/p/sub/.hidden.txt"));
        EXPECT_EQ(rows[1].targetURL, FileURL("/p/sub/vis.txt"));

        // Left in its folder, the kept name changes nothing.
        rows = planned(items, { patternRule("{name}") });
        EXPECT_EQ(rows[0].status, RenameStatus::unchanged());
        EXPECT_EQ(rows[0].targetURL, items[0].url);
        // A name the rules make hidden is still refused, in the subfolder too.
        rows = planned({ fileAt("/p/vis.txt") }, { patternRule(".{name}"), organizeRule("sub") });
        EXPECT_EQ(rows[0].status, invalid(RenameEngine::hiddenNameReason));
    }

    TEST(Preview, ADestinationFolderMustBeAbleToTakeFiles)
    {
        using Kind = FolderAnswer::Kind;
        Rule suffix = patternRule("{name}-moved");
        Rule intoX = organizeRule("x");
        // The condition matches only .txt files. /p/x has no extension, stays unchanged, and only
        // a.txt goes into /p/x.
        intoX.condition = ConditionGroup { true, { Condition::ext({ "txt" }) } };
        struct Case {
            const char* label;
            std::vector<Rule> rules;
            /// What stands at /p/x, and what exists at targets.
            FolderAnswer atX;
            std::set<std::string> taken;
            std::vector<RenameStatus> statuses;
        };
        const std::vector<Case> cases {
            { "a file in the way", { intoX }, { Kind::notAFolder, FileURL("/p/x") }, {},
                { RenameStatus::unchanged(), conflict(RenamePipeline::subfolderIsFileReason) } },
            { "a folder that cannot be opened", { intoX }, { Kind::unusable, FileURL("/p/x") }, {},
                { RenameStatus::unchanged(), invalid(RenamePipeline::unusableSubfolderReason) } },
            // The row says why, where the disk told.
            { "no permission", { intoX }, { Kind::unusable, FileURL("/p/x"), EACCES }, {},
                { RenameStatus::unchanged(),
                    invalid(std::string(RenamePipeline::unusableSubfolderReason)
                        + ": Permission denied") } },
            { "a path too long", { intoX }, { Kind::unusable, FileURL("/p/x"), ENAMETOOLONG }, {},
                { RenameStatus::unchanged(),
                    invalid(std::string(RenamePipeline::unusableSubfolderReason)
                        + ": its path is longer than the system allows") } },
            { "a folder, or nothing yet", { intoX }, {}, {},
                { RenameStatus::unchanged(), RenameStatus::ready() } },
            // The file in the way is renamed in the same batch: its name is free by then.
            { "moved away", { suffix, intoX }, { Kind::notAFolder, FileURL("/p/x") }, {},
                { RenameStatus::ready(), RenameStatus::ready() } },
            // ... unless it cannot be renamed after all.
            { "stays after all", { suffix, intoX }, { Kind::notAFolder, FileURL("/p/x") },
                { "/p/x-moved" },
                { conflict(RenameEngine::fileExistsReason),
                    conflict(RenamePipeline::subfolderIsFileReason) } },
            // A file put into a folder of its own name leaves that name first.
            { "its own name", { organizeRule("{name}") }, { Kind::notAFolder, FileURL("/p/x") }, {},
                { RenameStatus::ready(), RenameStatus::ready() } },
        };
        // /p/x is the file that may stand where a.txt's folder should go. Each case also sets
        // which targets already exist.
        for (const auto& each : cases) {
            FakeDisk disk;
            disk.folders["/p/x"] = each.atX;
            disk.paths = each.taken;
            auto rows = planned({ fileAt("/p/x"), fileAt("/p/a.txt") }, each.rules, disk);
            EXPECT_EQ(statusesOf(rows), each.statuses) << each.label;
        }

        // Asked once per folder, and never for files renamed where they are.
        FakeDisk disk;
        // Two files in /p and one in /q give exactly one question per destination folder, in list
        // order.
        planned({ fileAt("/p/a.txt"), fileAt("/p/b.txt"), fileAt("/q/c.txt") },
            { patternRule("new {name}"), organizeRule("sub") }, disk);
        EXPECT_EQ(disk.askedFolders, (std::vector<std::string> { "/p/sub", "/q/sub" }));
        disk.askedFolders.clear();
        // A rename in place gives no folder question.
        planned({ fileAt("/p/a.txt") }, { patternRule("new {name}") }, disk);
        EXPECT_TRUE(disk.askedFolders.empty());
    }

    TEST(Preview, AFileThatIsGoneIsAProblem)
    {
        FakeDisk disk;
        disk.missing = { "/p/b.txt", "/p/c.txt", "/p/d.txt" };
        // A literal, whole-name rule that replaces every occurrence.
        auto renamed = [](std::string find, std::string replacement) {
            return Rule(ReplaceConfig { std::move(find), std::move(replacement), false, true,
                ReplaceScope::name, Occurrence::all });
        };
        // Moved, moved but gone, staying but gone, excluded.
        auto rows = planned({ fileAt("/p/a.txt"), fileAt("/p/b.txt"), fileAt("/p/c.txt"),
                                fileAt("/p/d.txt", false) },
            { renamed("a", "x"), renamed("b", "y") }, disk);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { RenameStatus::ready(),
                invalid(RenamePipeline::missingFileReason),
                invalid(RenamePipeline::missingFileReason), RenameStatus::skipped() }));
        EXPECT_EQ(disk.sourceQuestions, 1U);
    }

    TEST(Preview, OneFileListedTwiceIsAProblemOfBothRows)
    {
        FakeDisk disk;
        disk.sameFiles = { { "/p/a.txt", "/p/A.txt" } };
        // a.txt and A.txt are one entry on disk, so both rows conflict, and b.txt is unaffected.
        auto rows = planned({ fileAt("/p/a.txt"), fileAt("/p/A.txt"), fileAt("/p/b.txt") },
            { patternRule("{#}_{name}") }, disk);
        EXPECT_EQ(statusesOf(rows),
            (std::vector<RenameStatus> { conflict(RenamePipeline::listedTwiceReason),
                conflict(RenamePipeline::listedTwiceReason), RenameStatus::ready() }));
        // One of them excluded: the other moves alone.
        rows = planned(
            { fileAt("/p/a.txt"), fileAt("/p/A.txt", false) }, { patternRule("{#}_{name}") }, disk);
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
    }

    TEST(Preview, OrganizeInTheRootFolder)
    {
        // A file at the root is organized into a child of "/", and the folder's default answer
        // lets the row go ready.
        auto rows = planned({ fileAt("/a.txt") }, { organizeRule("sorvik-missing-subfolder") });
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        EXPECT_EQ(rows[0].targetURL, FileURL("/sorvik-missing-subfolder/a.txt"));
    }

    TEST(Preview, OrganizeThroughSymbolicLinks)
    {
        // Real links on disk. LocalPreviewDisk follows them to decide whether a destination stays
        // inside the file's folder.
        testing::TemporaryFolder folder;
        namespace fs = std::filesystem;
        folder.createFile("photos/a.jpg");
        folder.createFolder("photos/real");
        folder.createFolder("elsewhere");
        fs::create_directory_symlink(folder / "elsewhere", folder / "photos/out");
        fs::create_directory_symlink(folder / "photos/real", folder / "photos/in");
        fs::create_directory_symlink(folder / "photos/gone", folder / "photos/dangling");
        fs::create_directory_symlink(folder / "photos", folder / "alias");
        // "up" is a relative link to "..", so it resolves to the folder that holds photos.
        fs::create_directory_symlink("..", folder / "photos/up");

        const std::string photos = (folder / "photos").string();
        struct Case {
            std::string file;
            std::string subfolder;
            RenameStatus status;
        };
        // Links that lead inside photos are fine. Links to elsewhere, to "..", or that dangle are
        // refused, and so is a new folder under a link that leads out.
        const Case cases[] = {
            { photos + "/a.jpg", "new/deeper", RenameStatus::ready() },
            { photos + "/a.jpg", "in/x", RenameStatus::ready() },
            { photos + "/a.jpg", "real", RenameStatus::ready() },
            { photos + "/a.jpg", "out", invalid(RenamePipeline::escapingSubfolderReason) },
            { photos + "/a.jpg", "out/new", invalid(RenamePipeline::escapingSubfolderReason) },
            { photos + "/a.jpg", "up", invalid(RenamePipeline::escapingSubfolderReason) },
            { photos + "/a.jpg", "dangling", invalid(RenamePipeline::escapingSubfolderReason) },
            { (folder / "alias/a.jpg").string(), "real", RenameStatus::ready() },
        };
        for (const Case& entry : cases) {
            FileItem item = fileAt(entry.file);
            LocalPreviewDisk disk({ item });
            auto rows = preview(
                { item }, { organizeRule(entry.subfolder) }, {}, runDate, disk.questions());
            EXPECT_EQ(rows[0].status, entry.status) << entry.subfolder;
            // A ready row's target is built from the file's folder URL as given, alias and all,
            // plus the subfolder and the name. A refused row keeps its own URL.
            FileURL expected = entry.status == RenameStatus::ready()
                ? item.folderURL().appending(entry.subfolder, true).appending("a.jpg")
                : item.url;
            EXPECT_EQ(rows[0].targetURL, expected) << entry.subfolder;
        }
    }

    TEST(Preview, NamesThatAreNotTextAreNeverRenamed)
    {
        // The name's bytes are not valid UTF-8 text.
        FileItem bytes = fileAt("/p/caf\xE9.txt");
        auto rows
            = planned({ bytes }, { patternRule("new"), organizeRule("sub"), Rule(ExtConfig {}) });
        EXPECT_EQ(rows[0].newName, "caf\xE9.txt");
        EXPECT_EQ(rows[0].targetURL, bytes.url);
        EXPECT_EQ(rows[0].status, invalid(RenameEngine::invalidCharacterReason));
        // Even with no rule at all.
        EXPECT_EQ(planned({ bytes }, {})[0].status, invalid(RenameEngine::invalidCharacterReason));
        // Excluded, it is simply skipped.
        EXPECT_EQ(
            planned({ fileAt("/p/caf\xE9.txt", false) }, {})[0].status, RenameStatus::skipped());
    }

    TEST(Preview, NamesHoldingNullCharactersAreInvalid)
    {
        FileItem document = fileAt("/p/scan.pdf");
        // The title holds an embedded NUL. std::string's length constructor keeps all 3 bytes.
        MetadataMap metadata { { document.id, { { "pdf.title", std::string("a\0b", 3) } } } };
        FakeDisk disk;
        auto rows = planned({ document }, { patternRule("{pdf.title}") }, disk, metadata);
        // The NUL reaches the new name, which is 7 bytes, and the row is refused on it.
        EXPECT_EQ(rows[0].newName, std::string("a\0b.pdf", 7));
        EXPECT_EQ(rows[0].status, invalid(RenameEngine::invalidCharacterReason));
        rows = planned({ document }, { Rule(ListConfig { std::string("x\0y", 3), false }) });
        EXPECT_EQ(rows[0].status, invalid(RenameEngine::invalidCharacterReason));
    }

    TEST(Preview, BlockersInOrder)
    {
        // "(" is an unbalanced expression.
        Rule badRegex(ReplaceConfig { "(", "x", true, false, ReplaceScope::name, Occurrence::all });
        Rule aiRule(AIConfig {});
        // The entry opens a quote that never closes.
        Rule badList(ListConfig { "\"open", false });

        FileItem withError = fileAt("/p/e.pdf");
        // Only this item has metadata. The others look up an id that has no entry.
        MetadataMap metadata { { withError.id, { { "ai.error", "No readable content." } } } };

        struct Case {
            const char* label;
            std::vector<FileItem> items;
            std::vector<Rule> rules;
            std::vector<RenameStatus> statuses;
        };
        // The order the cases show: an excluded row is skipped first, then subfolder problems,
        // then nesting. Rule failures follow in stack order, with list errors before an AI error,
        // and the name checks come last.
        const Case cases[] = {
            { "subfolder problem before rules", { fileAt("/p/a.txt") },
                { badRegex, organizeRule("..") },
                { invalid(RenamePipeline::invalidSubfolderReason) } },
            { "excluded before subfolder problem", { fileAt("/p/a.txt", false) },
                { organizeRule("..") }, { RenameStatus::skipped() } },
            { "nesting before rules", { folderAt("/p/Photos"), fileAt("/p/Photos/a.jpg") },
                { badRegex },
                { invalid(RenamePipeline::nestedFolderReason),
                    invalid(RenamePipeline::nestedFolderReason) } },
            { "nesting with an excluded member",
                { folderAt("/p/Photos", false), fileAt("/p/Photos/a.jpg") }, {},
                { RenameStatus::skipped(), invalid(RenamePipeline::nestedFolderReason) } },
            { "nesting with an excluded content",
                { folderAt("/p/Photos"), fileAt("/p/Photos/sub/a.jpg", false) }, {},
                { invalid(RenamePipeline::nestedFolderReason), RenameStatus::skipped() } },
            { "a name that only begins alike is not inside",
                { folderAt("/p/Photos"), fileAt("/p/Photos2/b.jpg") }, { patternRule("x") },
                { RenameStatus::ready(), RenameStatus::ready() } },
            { "nesting compares letter case", { folderAt("/p/Photos"), fileAt("/p/photos/b.jpg") },
                { patternRule("x") }, { RenameStatus::ready(), RenameStatus::ready() } },
            { "root folder holds everything", { folderAt("/"), fileAt("/a.txt") }, {},
                { invalid(RenamePipeline::nestedFolderReason),
                    invalid(RenamePipeline::nestedFolderReason) } },
            { "first failing rule in stack order", { fileAt("/p/a.txt") }, { badList, badRegex },
                { invalid(RenamePipeline::invalidListReason) } },
            { "first failing rule, the other way", { fileAt("/p/a.txt") }, { badRegex, badList },
                { invalid(RenamePipeline::invalidExpressionReason) } },
            { "list before AI error", { withError }, { aiRule, badList },
                { invalid(RenamePipeline::invalidListReason) } },
            { "AI error only with an AI rule on", { withError }, { aiRule },
                { invalid("No readable content.") } },
            { "AI error ignored without one", { withError }, { patternRule("ok") },
                { RenameStatus::ready() } },
            { "hidden name kept", { fileAt("/p/.profile") }, { patternRule("{name}") },
                { RenameStatus::unchanged() } },
            { "hidden name made", { fileAt("/p/profile") }, { patternRule(".{name}") },
                { invalid(RenameEngine::hiddenNameReason) } },
            { "empty name", { fileAt("/p/a.txt") },
                { Rule(ExtConfig { ExtMode::remove, "" }), patternRule("") },
                { invalid(RenameEngine::emptyNameReason) } },
            { "too long", { fileAt("/p/a.txt") }, { patternRule(std::string(252, 'x')) },
                { invalid(RenameEngine::nameTooLongReason) } },
            { "longest name", { fileAt("/p/a.txt") }, { patternRule(std::string(251, 'x')) },
                { RenameStatus::ready() } },
        };
        for (const Case& entry : cases) {
            FakeDisk disk;
            // A fresh disk for each case, so no answers or questions carry over. Every case shares
            // the same metadata map.
            EXPECT_EQ(statusesOf(planned(entry.items, entry.rules, disk, metadata)), entry.statuses)
                << entry.label;
        }
    }

    TEST(Preview, RuleProblemsOnlyWhereTheRuleApplies)
    {
        Rule badRegex(ReplaceConfig { "(", "x", true, false, ReplaceScope::name, Occurrence::all });
        // The broken rule matters only to rows its condition matches.
        badRegex.condition = ConditionGroup { true, { Condition::ext({ "jpg" }) } };
        Rule switchedOff = badRegex;
        switchedOff.isEnabled = false;
        auto rows = planned({ fileAt("/p/a.jpg"), fileAt("/p/b.txt") }, { badRegex });
        EXPECT_EQ(rows[0].status, invalid(RenamePipeline::invalidExpressionReason));
        EXPECT_EQ(rows[1].status, RenameStatus::unchanged());
        rows = planned({ fileAt("/p/a.jpg") }, { switchedOff });
        EXPECT_EQ(rows[0].status, RenameStatus::unchanged());
        // A case-sensitive literal find never fails.
        rows = planned({ fileAt("/p/a(.jpg") },
            { Rule(ReplaceConfig { "(", "", false, true, ReplaceScope::name, Occurrence::all }) });
        EXPECT_EQ(rows[0].newName, "a.jpg");
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
    }

    TEST(Preview, ListBlockers)
    {
        std::vector<FileItem> items { fileAt("/p/1.txt"), fileAt("/p/2.txt"), fileAt("/p/3.txt"),
            fileAt("/p/4.txt") };
        // Three entries for four files: the third is ready and the fourth has no entry.
        auto rows = planned(items, { Rule(ListConfig { "a\nb\nc", false }) });
        EXPECT_EQ(rows[2].status, RenameStatus::ready());
        EXPECT_EQ(rows[3].status, invalid(RenamePipeline::missingListEntryReason));

        // In the mapping form, entries are matched by name, ignoring case: img_0001 finds IMG_0001
        // and becomes Beach. A name with no line of its own is refused.
        rows = planned({ fileAt("/p/img_0001.jpg"), fileAt("/p/other.jpg") },
            { Rule(ListConfig { "IMG_0001,Beach", true }) });
        EXPECT_EQ(rows[0].newName, "Beach.jpg");
        EXPECT_EQ(rows[0].status, RenameStatus::ready());
        EXPECT_EQ(rows[1].status, invalid(RenamePipeline::missingListEntryReason));
        // An empty mapping gives every row a missing entry.
        rows = planned({ fileAt("/p/a.jpg") }, { Rule(ListConfig { "", true }) });
        EXPECT_EQ(rows[0].status, invalid(RenamePipeline::missingListEntryReason));
    }

    TEST(RowBlockers, OneRowOnItsOwn)
    {
        std::vector<FileItem> items { folderAt("/p/Photos"), fileAt("/p/Photos/a.jpg"),
            fileAt("/p/b.jpg") };
        std::vector<FileItem> directories { items[0] };
        std::vector<std::string> newNames { "Photos", "a.jpg", "B.jpg" };
        std::vector<FileURL> targets { FileURL("/p/Photos", true), FileURL("/p/Photos/a.jpg"),
            FileURL("/p/B.jpg") };
        // Keys are the targets in lower case. counts tells how many rows aim at each key, and 1
        // means this row alone.
        std::vector<std::string> keys { "/p/photos", "/p/photos/a.jpg", "/p/b.jpg" };
        RenamePipeline::TargetCounts counts { { keys[0], 1 }, { keys[1], 1 }, { keys[2], 1 } };
        std::vector<std::int64_t> indexes { 0, 1, 2 };
        RenamePipeline::SubfolderProblems problems;
        // Checks one position against the shared lists without planning the batch. The lists are
        // indexed in the same order.
        auto statusAt = [&](std::size_t position) {
            return RenamePipeline::blockers(position, items[position], problems, items, directories,
                {}, indexes, {}, newNames, counts, targets);
        };
        // The Photos folder holds a.jpg, so both the folder and its content are refused.
        EXPECT_EQ(statusAt(0), invalid(RenamePipeline::nestedFolderReason));
        EXPECT_EQ(statusAt(1), invalid(RenamePipeline::nestedFolderReason));
        // A change of letter case only is ready here: the existence test comes later.
        EXPECT_EQ(statusAt(2), RenameStatus::ready());
        // A second row aiming at /p/b.jpg turns this row into a duplicate.
        counts[keys[2]] = 2;
        EXPECT_EQ(statusAt(2), conflict(RenameEngine::duplicateNameReason));
        // A subfolder problem recorded for this position comes before the duplicate.
        problems[2] = std::string(RenamePipeline::escapingSubfolderReason);
        EXPECT_EQ(statusAt(2), invalid(RenamePipeline::escapingSubfolderReason));
    }

    TEST(Preview, ItemsGivenUpArePlannedAsItemsLent)
    {
        Uuid group = Uuid::random();
        FileItem jpeg = fileAt("/p/IMG_1.JPG");
        FileItem raw = fileAt("/p/IMG_1.CR2");
        jpeg.pairGroup = raw.pairGroup = group;
        // A pair group, a folder with a file inside it, an excluded file and two plain files. The
        // listed taken paths make some rows conflict, so the existence questions are worth
        // comparing.
        std::vector<FileItem> items { jpeg, folderAt("/p/sub"), raw, fileAt("/p/sub/c.txt"),
            fileAt("/p/b.jpg", false), fileAt("/p/a.txt"), fileAt("/p/taken.txt") };
        std::vector<Rule> rules { patternRule("{#}_{name}") };
        FakeDisk lentDisk;
        lentDisk.paths = { "/p/3_taken.txt", "/p/2_a.txt" };
        auto lent = planned(items, rules, lentDisk);

        FakeDisk givenDisk;
        givenDisk.paths = lentDisk.paths;
        auto given = items;
        // The items are moved in instead of lent.
        auto rows = preview(std::move(given), rules, {}, runDate, givenDisk.questions());
        // The pipeline takes the moved-in vector's contents, leaving it empty.
        EXPECT_TRUE(given.empty());
        ASSERT_EQ(rows.size(), lent.size());
        for (std::size_t position = 0; position < rows.size(); ++position) {
            EXPECT_EQ(rows[position].item, lent[position].item) << position;
            EXPECT_EQ(rows[position].newName, lent[position].newName) << position;
            EXPECT_EQ(rows[position].status, lent[position].status) << position;
            EXPECT_EQ(rows[position].targetURL, lent[position].targetURL) << position;
        }
        // Both runs must ask the same existence questions in the same order.
        EXPECT_EQ(givenDisk.asked, lentDisk.asked);
    }

} // namespace
} // namespace sorvik
