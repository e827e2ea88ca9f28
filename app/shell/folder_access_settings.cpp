/*
 * Builds the folder-access panel from the manager's two lists and keeps it in step with the
 * manager through its signals. rebuild puts the granted folders first and the not-found ones after
 * them in m_rowFolders, and remembers in m_grantedCount where the granted ones end, so isNotFound
 * can tell a row's kind from its index alone. makeRow gives each row's Remove handler its own copy
 * of the folder, and showError mirrors the manager's optional message into the red label.
 */
#include "app/shell/folder_access_settings.h"

#include "app/shell/elided_label.h"
#include "app/shell/row_list.h"
#include "app/store/folder_access_manager.h"
#include "app/style/ui_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace sorvik {

FolderAccessSettings::FolderAccessSettings(FolderAccessManager& manager, QWidget* parent)
    : QWidget(parent)
    , m_manager(manager)
{
    setObjectName(QStringLiteral("folderAccessSettings"));
    setFixedSize(settingsWidth, settingsHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* title = plainLabel(QString::fromLatin1(titleText), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(styleFont(TextStyle::title2));
    layout->addWidget(title);

    auto* intro = plainLabel(QString::fromLatin1(introText), this);
    intro->setObjectName(QStringLiteral("intro"));
    intro->setWordWrap(true);
    setTone(*intro, Tone::secondary);
    layout->addWidget(intro);

    m_list = new RowList(QString::fromLatin1(titleText), this);
    m_list->setObjectName(QStringLiteral("grantedFolders"));
    layout->addWidget(m_list, 1);

    m_error = plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("accessError"));
    m_error->setWordWrap(true);
    setTone(*m_error, Tone::red);
    layout->addWidget(m_error);

    // Both run once before the connections, so the panel shows the manager's present state at
    // once; later changes arrive only through the three signals below.
    rebuild();
    showError();
    connect(&m_manager, &FolderAccessManager::foldersChanged, this, &FolderAccessSettings::rebuild);
    connect(
        &m_manager, &FolderAccessManager::bookmarksChanged, this, &FolderAccessSettings::rebuild);
    connect(&m_manager, &FolderAccessManager::errorMessageChanged, this,
        &FolderAccessSettings::showError);
}

bool FolderAccessSettings::isNotFound(int row) const
{
    // Rows from m_grantedCount on are the not-found folders that rebuild appended: with 3 granted
    // and 2 missing, rows 3 and 4 give true, while row 2, row 5 and -1 give false. The row >= 0
    // test comes first so that a negative int is never cast to a huge size_t.
    return row >= 0 && static_cast<std::size_t>(row) >= m_grantedCount
        && static_cast<std::size_t>(row) < m_rowFolders.size();
}

void FolderAccessSettings::rebuild()
{
    // Clearing first drops every old row before m_rowFolders is replaced, so the list's rows and
    // the vector's indices match one to one.
    m_list->clear();
    m_rowFolders = m_manager.folders();
    // Taken before the missing folders are appended, this count is the boundary that both the loop
    // below and isNotFound rely on.
    m_grantedCount = m_rowFolders.size();
    auto missing = m_manager.notFoundFolders();
    m_rowFolders.insert(m_rowFolders.end(), missing.begin(), missing.end());
    for (std::size_t index = 0; index < m_rowFolders.size(); ++index) {
        bool notFound = index >= m_grantedCount;
        // The row's accessible name is its path, with the status added for a missing folder, so a
        // missing /media/disk reads as "/media/disk, Folder not found".
        auto name = toQString(m_rowFolders[index].path);
        if (notFound)
            name += QStringLiteral(", ") + QString::fromLatin1(notFoundText);
        m_list->addRow(makeRow(m_rowFolders[index], notFound), name);
    }
}

QWidget* FolderAccessSettings::makeRow(const FileURL& folder, bool notFound)
{
    auto* row = new QWidget;
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(8, 4, 8, 4);
    rowLayout->setSpacing(2);
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addLayout(layout);

    auto shownPath = toQString(folder.path);
    auto* path = new ElidedLabel(shownPath, row);
    path->setObjectName(QStringLiteral("path"));
    layout->addWidget(path, 1);
    if (notFound) {
        setTone(*path, Tone::tertiary);
        auto* status = plainLabel(QString::fromLatin1(notFoundText), row);
        status->setObjectName(QStringLiteral("notFound"));
        status->setFont(styleFont(TextStyle::caption));
        setTone(*status, Tone::orange);
        layout->addWidget(status);
    }

    auto* remove = new QPushButton(QString::fromLatin1(removeText), row);
    remove->setObjectName(QStringLiteral("remove"));
    // The path is part of the name so that each Remove still says which folder it withdraws when a
    // screen reader reads the button alone.
    remove->setAccessibleName(QString::fromLatin1(removeText) + QLatin1Char(' ') + shownPath);
    // The folder is captured by value, so the handler never refers back to m_rowFolders, which
    // rebuild replaces.
    connect(remove, &QPushButton::clicked, this, [this, folder] {
        // Once the click is over: a removal that works rebuilds the rows, this one's with them.
        QMetaObject::invokeMethod(
            this, [this, folder] { m_manager.remove(folder); }, Qt::QueuedConnection);
    });
    layout->addWidget(remove);

    if (notFound) {
        // What it means and what to do, where the user sees which folder it is.
        auto* explanation
            = plainLabel(QString::fromUtf8(FolderAccessManager::notFoundExplanation), row);
        explanation->setObjectName(QStringLiteral("notFoundExplanation"));
        explanation->setWordWrap(true);
        explanation->setFont(styleFont(TextStyle::caption));
        setTone(*explanation, Tone::secondary);
        rowLayout->addWidget(explanation);
    }
    return row;
}

void FolderAccessSettings::showError()
{
    const auto& error = m_manager.errorMessage();
    setPlainText(*m_error, error ? toQString(*error) : QString());
    // Visibility follows whether the manager holds a message at all, not what the message says;
    // with no message the text is cleared and the label is hidden, so it takes no room.
    m_error->setVisible(error.has_value());
}

} // namespace sorvik
