/*
 * Tests the folder access settings view, which lists the folders granted through a
 * FolderAccessManager. Each test gets an isolated home, a temporary folder, a manager and a view
 * built on it. The grants are stored in bookmarks.plist in the application folder, and tests read
 * that file back to check what a removal wrote. A restart is simulated by destroying the view and
 * the manager, deleting one folder, and building both again. This lets the tests check that a
 * grant whose folder no longer exists is listed as not found. Rows, the error label and the
 * buttons are reached through their object names.
 */
#include "app/shell/folder_access_settings.h"

#include "app/shell/elided_label.h"
#include "app/shell/row_list.h"
#include "app/store/bookmark_file.h"
#include "app/store/folder_access_manager.h"
#include "app/store/json_files.h"
#include "app/style/ui_style.h"
#include "tests/app/shell/shell_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    using testing::waitUntil;

    // This is the file the manager writes its grants to; BookmarkFile::read parses it to check
    // what was kept.
    std::filesystem::path storagePath()
    {
        return JSONFiles::applicationFolder() / "bookmarks.plist";
    }

    class FolderAccessSettingsTest : public ::testing::Test {
    protected:
        FileURL makeFolder(std::string_view name) const
        {
            return FileURL(files.createFolder(name).string(), true);
        }

        QWidget* row(int index) const
        {
            auto& list = settings->list();
            return list.row(index);
        }
        QString pathShown(int index) const
        {
            // Takes the whole path the label holds, not only what fits on screen.
            return row(index)->findChild<ElidedLabel*>(QStringLiteral("path"))->wholeText();
        }
        QPushButton* removeButton(int index) const
        {
            return row(index)->findChild<QPushButton*>(QStringLiteral("remove"));
        }

        /// Grants `kept` and `gone`, deletes `gone` and starts again, as a new start finds them.
        void restartWithoutTheSecondFolder(const FileURL& kept, const FileURL& gone)
        {
            manager->grant(kept);
            manager->grant(gone);
            // The view holds a reference to the manager, so it is destroyed first.
            settings.reset();
            manager.reset();
            // The folder is deleted only after the old manager is gone, so that the new one finds
            // it missing as it starts.
            std::filesystem::remove(gone.path);
            manager = std::make_unique<FolderAccessManager>();
            settings = std::make_unique<FolderAccessSettings>(*manager);
        }

        // Members are built in this order, so the isolated home and the temporary folder exist
        // before the manager is made, and the settings view goes before the manager it refers to.
        testing::IsolatedHome home;
        testing::TemporaryFolder files;
        std::unique_ptr<FolderAccessManager> manager = std::make_unique<FolderAccessManager>();
        std::unique_ptr<FolderAccessSettings> settings
            = std::make_unique<FolderAccessSettings>(*manager);
    };

    TEST_F(FolderAccessSettingsTest, ShowsItsTextsAndNothingElseWithoutGrants)
    {
        // With no grants, the view shows its fixed size, title and intro, an empty list and a
        // hidden error label.
        EXPECT_EQ(settings->size(), QSize(560, 320));
        EXPECT_EQ(settings->findChild<QLabel*>(QStringLiteral("title"))->text(), "Folder Access");
        EXPECT_EQ(settings->findChild<QLabel*>(QStringLiteral("intro"))->text(),
            "Allowed folders remain available after you reopen the app.");
        EXPECT_EQ(settings->list().count(), 0);
        EXPECT_TRUE(settings->errorLabel().isHidden());
    }

    TEST_F(FolderAccessSettingsTest, ListsTheGrantsInOrderAndRemovesOneAtOnce)
    {
        auto second = makeFolder("Zebra");
        // A name with non-ASCII bytes, an ampersand and tags checks that the path is shown as it
        // is spelt.
        auto first = makeFolder("Caf\xC3\xA9 & <b>Bar</b>");
        manager->grant(second);
        manager->grant(first);
        // Rows follow the order of granting, not of the names: Zebra was granted first, so it sits
        // above the other folder.
        ASSERT_EQ(settings->list().count(), 2);
        EXPECT_EQ(pathShown(0), toQString(second.path));
        // As the file system spells it, never read as markup.
        EXPECT_EQ(pathShown(1), toQString(first.path));
        EXPECT_EQ(
            row(1)->findChild<ElidedLabel*>(QStringLiteral("path"))->textFormat(), Qt::PlainText);
        EXPECT_EQ(removeButton(0)->text(), "Remove");
        EXPECT_FALSE(settings->isNotFound(0));

        // Removal finishes later than the click, so the test waits for the list to shrink to one
        // row.
        QTest::mouseClick(removeButton(1), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return settings->list().count() == 1; }));
        EXPECT_EQ(pathShown(0), toQString(second.path));
        // Both the stored file and the manager forget the removed folder, and the other grant
        // stays.
        auto stored = BookmarkFile::read(storagePath());
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored.begin()->first, second.path);
        EXPECT_FALSE(manager->covers(first));
    }

    TEST_F(FolderAccessSettingsTest, AGrantWhoseFolderIsGoneIsListedAsNotFoundAndCanBeRemoved)
    {
        auto kept = makeFolder("Kept");
        auto gone = makeFolder("Gone");
        restartWithoutTheSecondFolder(kept, gone);
        ASSERT_EQ(settings->list().count(), 2);
        EXPECT_EQ(pathShown(0), toQString(kept.path));
        EXPECT_FALSE(settings->isNotFound(0));
        EXPECT_EQ(pathShown(1), toQString(gone.path));
        // Only the deleted folder is flagged; the one that was kept reads as found.
        EXPECT_TRUE(settings->isNotFound(1));
        EXPECT_EQ(
            row(1)->findChild<QLabel*>(QStringLiteral("notFound"))->text(), "Folder not found");
        // Start-up said why it could not be opened.
        EXPECT_FALSE(settings->errorLabel().isHidden());

        QTest::mouseClick(removeButton(1), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return settings->list().count() == 1; }));
        // The missing grant is dropped from the stored file as well.
        EXPECT_EQ(BookmarkFile::read(storagePath()).count(gone.path), 0u);
        EXPECT_EQ(pathShown(0), toQString(kept.path));
    }

    TEST_F(FolderAccessSettingsTest, AFolderNotFoundSaysWhatItMeansAndWhatToDoInItsRow)
    {
        auto kept = makeFolder("Kept");
        auto gone = makeFolder("Gone");
        restartWithoutTheSecondFolder(kept, gone);
        ASSERT_EQ(settings->list().count(), 2);
        // Only a missing folder's row carries the explanation.
        EXPECT_FALSE(row(0)->findChild<QLabel*>(QStringLiteral("notFoundExplanation")));
        auto* explanation = row(1)->findChild<QLabel*>(QStringLiteral("notFoundExplanation"));
        ASSERT_TRUE(explanation);
        EXPECT_EQ(explanation->text(), QString::fromUtf8(FolderAccessManager::notFoundExplanation));
        EXPECT_EQ(explanation->textFormat(), Qt::PlainText);
        // The whole explanation fits its row.
        settings->show();
        auto& list = settings->list();
        // The row must be at least as tall as the wrapped explanation at its width, so no line is
        // cut off.
        EXPECT_GE(list.row(1)->height(), explanation->heightForWidth(explanation->width()));
        // Under the list, which folder it is.
        EXPECT_EQ(settings->errorLabel().text().toStdString(),
            FolderAccessManager::notFoundText({ gone }).value());
    }

    TEST_F(FolderAccessSettingsTest, TheLastFailureShowsInRedForAsLongAsItIsHeld)
    {
        // Markup in the message is shown as typed, in plain text and in red.
        manager->setErrorMessage("The folder <b>could</b> not be granted");
        auto& error = settings->errorLabel();
        EXPECT_FALSE(error.isHidden());
        EXPECT_EQ(error.text(), "The folder <b>could</b> not be granted");
        EXPECT_EQ(error.textFormat(), Qt::PlainText);
        EXPECT_EQ(error.palette().color(QPalette::WindowText), toneColor(Tone::red));
        // Clearing the message hides the label again.
        manager->setErrorMessage(std::nullopt);
        EXPECT_TRUE(error.isHidden());
    }

    TEST_F(FolderAccessSettingsTest, ARemovalThatCannotBeWrittenKeepsItsRowAndSaysWhy)
    {
        auto folder = makeFolder("Photos");
        manager->grant(folder);
        // The grants can no longer be replaced: a folder stands where the file goes.
        std::filesystem::remove(storagePath());
        std::filesystem::create_directory(storagePath());

        QTest::mouseClick(removeButton(0), Qt::LeftButton);
        // The failure shows in the error label, while the row and the manager's grant both stay.
        ASSERT_TRUE(waitUntil([&] { return !settings->errorLabel().isHidden(); }));
        ASSERT_EQ(settings->list().count(), 1);
        EXPECT_EQ(pathShown(0), toQString(folder.path));
        EXPECT_TRUE(manager->covers(folder));
    }

} // namespace
} // namespace sorvik
