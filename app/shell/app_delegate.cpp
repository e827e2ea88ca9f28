/*
 * Connects the application's launch, last-window closing and instance requests to the renamer
 * store, the watch-folder store and the main window, and decides when the process asks to quit.
 * Opened files are split by a case-insensitive extension check into presets and files to rename.
 * The first check for an enabled watch folder also subscribes to the watch-folder store's changes,
 * so from then on switching folders off can end the process while no window is shown. A background
 * start writes its problems to standard error and exits with status 1, since no window shows them.
 */
#include "app/shell/app_delegate.h"

#include "app/automation/watch_folder_store.h"
#include "app/shell/build_info.h"
#include "app/shell/shown_windows.h"
#include "app/shell/updater_store.h"
#include "app/store/renamer_store.h"
#include "app/store/terminal_stream.h"
#include "engine/model/file_item.h"
#include "engine/model/text.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace sorvik {

namespace {

    constexpr std::string_view presetExtension = "twpreset";

    bool isPresetDocument(const FileURL& url)
    {
        return text::lowercased(extensionOfName(url.lastPathComponent())) == presetExtension;
    }

} // namespace

AppDelegate::AppDelegate(RenamerStore& store, std::function<WatchFolderStore&()> watchFolders,
    std::function<UpdaterStore&()> updater, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_watchFolders(std::move(watchFolders))
    , m_updater(std::move(updater))
{
    // Only a GUI application has a last window to close; under a plain core application no quit is
    // ever requested from here.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::lastWindowClosed, this, [this] {
            if (shouldTerminateAfterLastWindowClosed())
                emit quitRequested();
        });
    }
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::setMainWindow(QWidget* window) { m_mainWindow = window; }

void AppDelegate::applicationDidFinishLaunching(bool backgroundWatch)
{
    // The updater factory is called for its effect only; what it returns is not kept.
    m_updater();
    if (!backgroundWatch)
        showMainWindow();
    // No window shows what the start-up had to say (files an interrupted rename could not
    // put back, files that could not be read): standard error is a background start's trace.
    if (const auto& message = m_store.message(); backgroundWatch && message)
        TerminalStream::errors() << *message << '\n';
    // Under a test host the watch folders are left alone: nothing is restarted and nothing here
    // can end the process.
    if (isUnderTestHost())
        return;
    auto& watches = m_watchFolders();
    // A start at login leaves no other trace: it says why nothing is watched, and fails.
    auto failBackgroundStart = [](const std::string& why) {
        auto& errors = TerminalStream::errors();
        errors << "sorvik: " << why << '\n';
        errors.flush();
        // Queued, so the exit happens once the event loop runs rather than inside the launch call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    };
    if (backgroundWatch && watches.foldersReadError()) {
        // The log too: the settings show it later, when no one read standard error.
        watches.appendLog(watches.unreadableFoldersMessage());
        failBackgroundStart(watches.unreadableFoldersMessage());
        return;
    }
    watches.restart();
    if (backgroundWatch && watches.lockError()) {
        failBackgroundStart(*watches.lockError());
        return;
    }
    if (backgroundWatch)
        quitIfNothingToWatch();
}

void AppDelegate::openFiles(const std::vector<FileURL>& urls)
{
    std::vector<FileURL> presets;
    std::vector<FileURL> others;
    for (const auto& url : urls)
        (isPresetDocument(url) ? presets : others).push_back(url);
    m_store.importPresets(presets);
    m_store.addFiles(others);
}

bool AppDelegate::hasEnabledWatchFolder()
{
    auto& watches = m_watchFolders();
    // Guarded by the flag, so the two connections are made once however often this runs.
    if (!m_watchesFolders) {
        // From now on, also a folder switched off while no window shows may end the process.
        m_watchesFolders = true;
        connect(
            &watches, &WatchFolderStore::foldersChanged, this, &AppDelegate::quitIfNothingToWatch);
        connect(
            &watches, &WatchFolderStore::folderChanged, this, &AppDelegate::quitIfNothingToWatch);
    }
    const auto& folders = watches.folders();
    return std::any_of(
        folders.begin(), folders.end(), [](const WatchFolder& folder) { return folder.isEnabled; });
}

bool AppDelegate::shouldTerminateAfterLastWindowClosed() { return !hasEnabledWatchFolder(); }

void AppDelegate::quitIfNothingToWatch()
{
    if (!isAnyWindowShown() && !hasEnabledWatchFolder())
        emit quitRequested();
}

void AppDelegate::handleRequest(const InstanceRequest& request)
{
    switch (request.kind) {
    case InstanceRequest::Kind::show:
        break;
    case InstanceRequest::Kind::openDocuments:
        openFiles(request.files);
        break;
    case InstanceRequest::Kind::addFiles:
        m_store.addFiles(request.files);
        break;
    }
    // Every kind of request ends by bringing the window forward; "show" does nothing else.
    showMainWindow();
}

void AppDelegate::showMainWindow()
{
    if (!m_mainWindow)
        return;
    // A minimized window is restored with showNormal before it is raised and activated.
    if (m_mainWindow->isMinimized())
        m_mainWindow->showNormal();
    else
        m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

} // namespace sorvik
