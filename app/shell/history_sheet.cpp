/*
 * Shows the store's rename history as a dialog and keeps it in step with the store. rebuild
 * remakes every row from the store's history on each historyChanged and each time the sheet is
 * shown, and records each Undo button with its record's undone state in m_undoButtons.
 * refreshButtons uses that list to switch the buttons when only the planning state changes,
 * without making the rows again. followFlag opens or closes the dialog to match showingHistory,
 * and any way of finishing the dialog lowers that flag, so the sheet and the flag follow each
 * other in both directions.
 */
#include "app/shell/history_sheet.h"

#include "app/shell/elided_label.h"
#include "app/shell/file_manager_reveal.h"
#include "app/shell/row_list.h"
#include "app/store/renamer_store.h"
#include "app/style/ui_style.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>
#include <system_error>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace sorvik {

namespace {

    // The error_code overload turns a missing or unreadable path into false instead of throwing,
    // so a pruned backup only hides its button.
    bool folderExists(const FileURL& folder)
    {
        std::error_code error;
        return std::filesystem::is_directory(std::filesystem::path(folder.path), error);
    }

} // namespace

HistorySheet::HistorySheet(RenamerStore& store, QWidget* window)
    : QDialog(window)
    , m_store(store)
{
    setObjectName(QStringLiteral("historySheet"));
    setWindowTitle(QString::fromLatin1(titleText));
    // Over a parent window only that window is blocked; with no parent the whole application is.
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setFixedSize(sheetWidth, sheetHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* title = plainLabel(QString::fromLatin1(titleText), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(styleFont(TextStyle::title2, QFont::Bold));
    header->addWidget(title);
    header->addStretch(1);
    m_done = new QPushButton(QString::fromLatin1(doneText), this);
    m_done->setObjectName(QStringLiteral("done"));
    m_done->setDefault(true);
    // accept emits finished, which the connection further down turns into lowering the store's
    // showingHistory flag.
    connect(m_done, &QPushButton::clicked, this, &QDialog::accept);
    header->addWidget(m_done);
    layout->addLayout(header);

    m_backup = new QCheckBox(QString::fromLatin1(backupText), this);
    m_backup->setObjectName(QStringLiteral("backupEnabled"));
    m_backup->setChecked(m_store.backupEnabled());
    // Each toggle is written straight to the store; the store then announces the change back,
    // which is why that handler blocks this box's signals.
    connect(m_backup, &QCheckBox::toggled, this, [this](bool on) { m_store.setBackupEnabled(on); });
    layout->addWidget(m_backup);

    auto* caption = plainLabel(QString::fromLatin1(captionText), this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setFont(styleFont(TextStyle::caption));
    caption->setWordWrap(true);
    setTone(*caption, Tone::secondary);
    layout->addWidget(caption);

    m_list = new RowList(QString::fromLatin1(titleText), this);
    m_list->setObjectName(QStringLiteral("records"));
    layout->addWidget(m_list, 1);

    rebuild();
    connect(&m_store, &RenamerStore::historyChanged, this, &HistorySheet::rebuild);
    connect(&m_store, &RenamerStore::isPlanningChanged, this, &HistorySheet::refreshButtons);
    connect(&m_store, &RenamerStore::backupEnabledChanged, this, [this] {
        // Without the blocker, setChecked would emit toggled and write the same value back to the
        // store.
        QSignalBlocker blocker(m_backup);
        m_backup->setChecked(m_store.backupEnabled());
    });
    connect(&m_store, &RenamerStore::showingHistoryChanged, this, &HistorySheet::followFlag);
    connect(this, &QDialog::finished, this, [this] { m_store.setShowingHistory(false); });
    // The flag may be up before the sheet exists.
    if (m_store.showingHistory())
        QMetaObject::invokeMethod(this, &HistorySheet::followFlag, Qt::QueuedConnection);
}

HistorySheet::~HistorySheet() = default;

void HistorySheet::setReveal(FileManagerReveal* reveal) { m_reveal = reveal; }

FileManagerReveal& HistorySheet::reveal() const
{
    // Falls back to the shared instance whenever no reveal was set or setReveal(nullptr) cleared
    // it.
    return m_reveal ? *m_reveal : FileManagerReveal::shared();
}

QString HistorySheet::dateText(Date date)
{
    // The formatter is kept per thread and made again only when the default locale differs from
    // the one it was made with, so a change of locale shows from the next call on.
    thread_local std::unique_ptr<icu::DateFormat> format;
    thread_local icu::Locale formatLocale;
    if (!format || formatLocale != icu::Locale::getDefault()) {
        formatLocale = icu::Locale::getDefault();
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kLong, formatLocale));
    }
    // createDateInstance can fail and leave format null; the date then shows as no text, and the
    // next call tries to make a formatter again because !format still holds.
    if (!format)
        return {};
    icu::UnicodeString text;
    format->format(date.icuDate(), text);
    // UnicodeString stores UTF-16 code units, the same as QChar, so its buffer is copied as it is,
    // with its length in units.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

void HistorySheet::followFlag()
{
    if (m_store.showingHistory()) {
        // open shows the dialog without blocking; the visibility checks make a repeated signal for
        // the same flag value do nothing.
        if (!isVisible())
            open();
        return;
    }
    if (isVisible())
        done(QDialog::Accepted);
}

void HistorySheet::showEvent(QShowEvent* event)
{
    // Backups may have been pruned since the rows were made.
    rebuild();
    QDialog::showEvent(event);
}

void HistorySheet::rebuild()
{
    m_list->clear();
    m_undoButtons.clear();
    // Rows follow the store's order, so row n always belongs to history record n.
    for (const auto& record : m_store.history())
        m_list->addRow(makeRow(record), recordText(record));
    refreshButtons();
}

QString HistorySheet::recordText(const HistoryRecord& record)
{
    // A batch of 12 moves out of /home/a/x.jpg gives the long date, then ", 12 files, /home/a",
    // the folder of the first move's source.
    auto text = dateText(record.date) + QStringLiteral(", %1 files").arg(record.moves.size());
    if (!record.moves.empty())
        text += QStringLiteral(", ")
            + toQString(record.moves.front().from.deletingLastPathComponent().path);
    return text;
}

QWidget* HistorySheet::makeRow(const HistoryRecord& record)
{
    // Each button names its batch, as a screen reader reads the button alone.
    auto batch = recordText(record);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* date = plainLabel(dateText(record.date), row);
    date->setObjectName(QStringLiteral("date"));
    date->setFont(styleFont(TextStyle::body, QFont::Medium));
    texts->addWidget(date);
    auto* count = plainLabel(QStringLiteral("%1 files").arg(record.moves.size()), row);
    count->setObjectName(QStringLiteral("count"));
    setTone(*count, Tone::secondary);
    texts->addWidget(count);
    if (!record.moves.empty()) {
        auto* folder = new ElidedLabel(
            toQString(record.moves.front().from.deletingLastPathComponent().path), row);
        folder->setObjectName(QStringLiteral("folder"));
        folder->setFont(styleFont(TextStyle::caption));
        texts->addWidget(folder);
    }
    layout->addLayout(texts, 1);

    // Whether the backup exists is checked only when the row is made; showEvent remakes the rows,
    // so a sheet shown again drops buttons for pruned backups.
    if (record.backupPath && folderExists(*record.backupPath)) {
        auto* show = new QPushButton(QString::fromLatin1(showBackupText), row);
        show->setObjectName(QStringLiteral("showBackup"));
        show->setAccessibleName(QString::fromLatin1(showBackupText) + QStringLiteral(": ") + batch);
        connect(show, &QPushButton::clicked, this,
            [this, backup = *record.backupPath] { reveal().reveal({ backup }); });
        layout->addWidget(show);
    }

    auto* undo
        = new QPushButton(QString::fromLatin1(record.undone ? undoneText : undoBatchText), row);
    undo->setObjectName(QStringLiteral("undoBatch"));
    undo->setAccessibleName(undo->text() + QStringLiteral(": ") + batch);
    connect(undo, &QPushButton::clicked, this, [this, id = record.id] {
        // Once the button's click is over: marking the record undone rebuilds the rows, this
        // button's with them. The sheet stays open.
        QMetaObject::invokeMethod(
            this, [this, id] { m_store.revert(id); }, Qt::QueuedConnection);
    });
    layout->addWidget(undo);
    // Kept so that refreshButtons can switch the buttons on a planning change without a rebuild;
    // rebuild clears this list before making new rows.
    m_undoButtons.emplace_back(undo, record.undone);
    return row;
}

void HistorySheet::refreshButtons()
{
    // A button is enabled only if its record is not undone and the store is not planning, so while
    // the store plans, every button is off.
    for (auto [button, undone] : m_undoButtons)
        button->setEnabled(!undone && !m_store.isPlanning());
}

} // namespace sorvik
