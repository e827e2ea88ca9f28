/*
 * Shows either an empty drop zone or the file table with its footer, switching pages whenever the
 * store's items become empty or non-empty. Drops of local file URLs are accepted only as copies or
 * links and passed to the store. The selection is held as item ids in m_selection and m_current,
 * kept up to date from the view's selection model except while m_restoringSelection is set. After
 * each model reset, restoreSelection writes those ids back into the view, and a pending
 * m_revealAfterReset scrolls to them. Keyboard focus entering the table lands on a name cell, and
 * Include switch changes are announced to screen readers in words.
 */
#include "app/shell/files_panel.h"

#include "app/shell/empty_drop_zone.h"
#include "app/shell/file_list_model.h"
#include "app/shell/file_manager_reveal.h"
#include "app/shell/files_footer.h"
#include "app/shell/new_name_delegate.h"
#include "app/shell/toast_overlay.h"
#include "app/shell/uri_list.h"
#include "app/store/renamer_store.h"
#include "app/style/accessibility.h"
#include "app/style/announcer.h"
#include "app/style/focus_frame.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvik {

namespace {

    // Widths are in pixels. The folder column starts at its ideal width, gets that width back when
    // shown at zero, and a drag is clamped between the minimum and the maximum.
    constexpr int includeWidth = 22;
    constexpr int statusWidth = 24;
    constexpr int folderMinimumWidth = 80;
    constexpr int folderIdealWidth = 120;
    constexpr int folderMaximumWidth = 220;

    // Returns nothing when there is no mime data or no uri-list format; otherwise the raw bytes go
    // unchanged, as a string_view, to UriList::fileURLs.
    std::vector<FileURL> droppedFiles(const QMimeData* mime)
    {
        auto type = QString::fromLatin1(UriList::mimeType);
        if (!mime || !mime->hasFormat(type))
            return {};
        auto bytes = mime->data(type);
        return UriList::fileURLs(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    /// Copies the drop, never moves it: a source told that its files were moved away may
    /// delete them. False when the source offers neither copying nor linking.
    bool acceptAsCopy(QDropEvent& event)
    {
        // Copy is tried before link and the first one offered wins; for example, a source offering
        // Move and Link gets Link.
        for (auto action : { Qt::CopyAction, Qt::LinkAction }) {
            if (event.possibleActions() & action) {
                event.setDropAction(action);
                event.accept();
                return true;
            }
        }
        event.ignore();
        return false;
    }

} // namespace

FilesPanel::FilesPanel(RenamerStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("filesPanel"));
    setAcceptDrops(true);
    // Before the model follows the store: a filter reshapes the list at once, while a new
    // order arrives with the next plan.
    for (auto changed : { &RenamerStore::sortKeyChanged, &RenamerStore::ascendingChanged,
             &RenamerStore::filterChanged })
        connect(&m_store, changed, this, [this] { m_revealAfterReset = true; });
    // The flag is consumed by the modelReset handler that setUpTable connects.
    m_model = new FileListModel(m_store, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    // Only a holder of the two pages: a screen reader passes it by rather than calling out an
    // unnamed "layered pane" on the way to the list.
    setAccessibleRole(*m_pages, QAccessible::Client);
    layout->addWidget(m_pages);

    // The drop zone is page 0 and the list is page 1; showContentForItems switches by these
    // indices.
    m_dropZone = new EmptyDropZone(m_store, m_pages);
    m_pages->addWidget(m_dropZone);

    auto* list = new QWidget(m_pages);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_table = new QTableView(list);
    setUpTable();
    listLayout->addWidget(m_table, 1);
    auto* divider = new QFrame(list);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    listLayout->addWidget(divider);
    // The footer reads the same model as the table, so its counts match the rows shown.
    m_footer = new FilesFooter(m_store, *m_model, list);
    listLayout->addWidget(m_footer);
    m_pages->addWidget(list);

    m_toast = new ToastOverlay(m_store, this);
    m_announcer = new Announcer(this);

    // The kept ids are emptied and the empty selection is pushed into the view.
    connect(m_footer, &FilesFooter::listCleared, this, [this] {
        m_selection.clear();
        m_current.reset();
        restoreSelection();
    });
    // Called once so the page matches the current items before any itemsChanged arrives.
    showContentForItems();
    connect(&m_store, &RenamerStore::itemsChanged, this, &FilesPanel::showContentForItems);
    // Files chosen that turn out to add nothing to an empty list leave the focus where it is.
    connect(&m_store, &RenamerStore::isAddingChanged, this, [this] {
        // A pending focus request is dropped when adding ends with the list still empty.
        if (!m_store.isAdding() && showsDropZone())
            m_focusWhenShown = false;
    });
}

FilesPanel::~FilesPanel() = default;

void FilesPanel::setUpTable()
{
    m_table->setObjectName(QStringLiteral("fileTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setFrameShape(QFrame::NoFrame);
    // Tab leaves the list, as in the desktop's file lists; the arrow keys move within it.
    m_table->setTabKeyNavigation(false);
    // The panel watches the table's FocusIn in eventFilter.
    m_table->installEventFilter(this);
    // Every column gets the focus frame delegate except the new name column, which gets its own
    // delegate below.
    m_table->setItemDelegate(new FocusFrameDelegate(m_table));
    // Drops belong to the panel: the table hands them up.
    m_table->setDragDropMode(QAbstractItemView::NoDragDrop);
    m_table->setAcceptDrops(false);
    m_table->viewport()->setAcceptDrops(false);
    m_table->setItemDelegateForColumn(FileListModel::newNameColumn, new NewNameDelegate(m_table));

    // Every row is one line high, so that the view never measures a hundred thousand rows.
    auto* rows = m_table->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height of the font height plus 8 pixels per row.
    rows->setDefaultSectionSize(m_table->fontMetrics().height() + 8);

    auto* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setStretchLastSection(false);
    // A minimum of 0 lets the folder column be hidden at width zero.
    header->setMinimumSectionSize(0);
    header->setSectionResizeMode(FileListModel::includedColumn, QHeaderView::Fixed);
    header->resizeSection(FileListModel::includedColumn, includeWidth);
    header->setSectionResizeMode(FileListModel::originalNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::newNameColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(FileListModel::folderColumn, QHeaderView::Interactive);
    header->resizeSection(FileListModel::folderColumn, folderIdealWidth);
    header->setSectionResizeMode(FileListModel::statusColumn, QHeaderView::Fixed);
    header->resizeSection(FileListModel::statusColumn, statusWidth);
    // A width of zero passes untouched so the column can hide; any other width is clamped. For
    // example, a drag to 300 becomes 220 and a drag to 50 becomes 80.
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        if (section != FileListModel::folderColumn || size == 0)
            return;
        auto clamped = std::clamp(size, folderMinimumWidth, folderMaximumWidth);
        if (clamped != size)
            header->resizeSection(section, clamped);
    });
    applyFolderColumn();
    connect(m_model, &FileListModel::showFolderChanged, this, &FilesPanel::applyFolderColumn);

    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Right clicks outside any row open nothing. The menu is released from its unique_ptr and
    // deletes itself when closed.
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        auto index = m_table->indexAt(position);
        if (!index.isValid())
            return;
        auto* menu = contextMenu(index.row()).release();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(m_table->viewport()->mapToGlobal(position));
    });

    // Delete and Backspace act only while the table itself has focus.
    for (auto key : { QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace) }) {
        auto* shortcut = new QShortcut(key, m_table);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &FilesPanel::removeSelectedRows);
    }

    connect(m_model, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // Only check state changes are announced; other data changes pass silently.
            if (roles.contains(Qt::CheckStateRole))
                announceIncluded();
        });

    auto* selection = m_table->selectionModel();
    connect(
        selection, &QItemSelectionModel::selectionChanged, this, &FilesPanel::noteSelectionChange);
    connect(
        selection, &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
            // During a restore the view moves its current index itself, and those moves must not
            // overwrite the kept id.
            if (m_restoringSelection)
                return;
            if (current.isValid())
                m_current = m_model->idAt(current.row());
            else
                m_current.reset();
        });
    // The view empties its selection on a reset; the ids are put back once the new rows are in.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
        [this] { m_restoringSelection = true; });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The current row is put back without scrolling to it: after a new order it may be
        // anywhere, and the list would jump there.
        bool reveal = std::exchange(m_revealAfterReset, false);
        // Autoscroll is switched off only when a reveal follows; revealSelection then scrolls
        // deliberately, and the previous setting is put back either way.
        bool autoScroll = m_table->hasAutoScroll();
        if (reveal)
            m_table->setAutoScroll(false);
        restoreSelection();
        m_table->setAutoScroll(autoScroll);
        // Cleared only here, after restoreSelection, so the selection and current changes made
        // during the reset are all ignored.
        m_restoringSelection = false;
        if (reveal)
            revealSelection();
    });
}

void FilesPanel::setReveal(FileManagerReveal* reveal) { m_reveal = reveal; }

FileManagerReveal& FilesPanel::reveal() const
{
    // With no reveal set, the shared instance is used.
    return m_reveal ? *m_reveal : FileManagerReveal::shared();
}

bool FilesPanel::showsDropZone() const { return m_pages->currentWidget() == m_dropZone; }

void FilesPanel::showContentForItems()
{
    m_pages->setCurrentIndex(m_store.items().empty() ? 0 : 1);
    // Focus moves only once the table page is showing, and the request is consumed.
    if (m_focusWhenShown && !showsDropZone()) {
        m_focusWhenShown = false;
        m_table->setFocus(Qt::OtherFocusReason);
    }
}

void FilesPanel::focusFilesWhenShown()
{
    m_focusWhenShown = true;
    showContentForItems();
}

bool FilesPanel::eventFilter(QObject* watched, QEvent* event)
{
    // Coming into the list, the keys act on a file's name, not on its Include switch, which
    // the view would otherwise make current (it is the first column).
    if (watched == m_table && event->type() == QEvent::FocusIn) {
        // Only when no cell is current and rows exist; the first selected row or row 0 becomes
        // current in the name column, and NoUpdate leaves the selection as it is.
        if (!m_table->currentIndex().isValid() && m_model->rowCount() > 0) {
            auto rows = selectedRows();
            m_table->selectionModel()->setCurrentIndex(
                m_model->index(rows.empty() ? 0 : rows.front(), FileListModel::originalNameColumn),
                QItemSelectionModel::NoUpdate);
        }
        // Once the table has told that it has the focus: the file the keys are on is read too.
        QMetaObject::invokeMethod(this, &FilesPanel::announceCurrent, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QAccessibleInterface* FilesPanel::accessibleCell(const QModelIndex& index) const
{
    // Yields null when the table has no accessible interface, no table interface, or the index is
    // invalid.
    auto* table = QAccessible::queryAccessibleInterface(m_table);
    auto* cells = table ? table->tableInterface() : nullptr;
    return cells && index.isValid() ? cells->cellAt(index.row(), index.column()) : nullptr;
}

void FilesPanel::announceCurrent()
{
    // The table may have lost focus before the queued call runs; in that case, or with no
    // assistive technology active, nothing is sent.
    if (!QAccessible::isActive() || !m_table->hasFocus())
        return;
    if (auto* cell = accessibleCell(m_table->currentIndex())) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void FilesPanel::announceIncluded()
{
    // The switch of the row the keyboard is on is read again when Space flips it.
    auto current = m_table->currentIndex();
    // Announces only for the Include column of the current cell while the table has focus; a
    // change made elsewhere, such as from the context menu, is not announced.
    if (!QAccessible::isActive() || current.column() != FileListModel::includedColumn
        || !m_table->hasFocus())
        return;
    auto* cell = accessibleCell(current);
    if (!cell)
        return;
    QAccessible::State changed;
    // Marks the checked state as the state that changed.
    changed.checked = true;
    QAccessibleStateChangeEvent event(cell, changed);
    QAccessible::updateAccessibility(&event);
    // Screen readers do not read the checked state of a cell of a Qt table (its only action
    // selects the row): what the switch now says is said in words.
    m_announcer->say(
        m_model->data(m_model->index(current.row(), FileListModel::originalNameColumn)).toString()
        + QStringLiteral(": ")
        + m_model->data(current, Qt::AccessibleDescriptionRole).toString().toLower());
}

void FilesPanel::applyFolderColumn()
{
    bool show = m_model->showFolder();
    m_table->setColumnHidden(FileListModel::folderColumn, !show);
    // A column shown again with width zero is given the ideal width.
    if (show && m_table->horizontalHeader()->sectionSize(FileListModel::folderColumn) == 0)
        m_table->horizontalHeader()->resizeSection(FileListModel::folderColumn, folderIdealWidth);
}

void FilesPanel::setDropTargeted(bool targeted)
{
    m_dropTargeted = targeted;
    m_dropZone->setTargeted(targeted);
}

void FilesPanel::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepted only when at least one local file URL is present and the source offers copy or
    // link; otherwise the panel stays untargeted.
    if (droppedFiles(event->mimeData()).empty() || !acceptAsCopy(*event)) {
        event->ignore();
        return;
    }
    setDropTargeted(true);
}

void FilesPanel::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves are rejected unless the enter was accepted, and the drop action is chosen again on
    // each move.
    if (!m_dropTargeted || !acceptAsCopy(*event))
        event->ignore();
}

void FilesPanel::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropTargeted(false);
    event->accept();
}

void FilesPanel::dropEvent(QDropEvent* event)
{
    // Untargeted first, whatever the outcome of the drop.
    setDropTargeted(false);
    auto urls = droppedFiles(event->mimeData());
    if (urls.empty() || !acceptAsCopy(*event)) {
        event->ignore();
        return;
    }
    m_store.addFiles(urls);
}

// Selection ranges can overlap, so rows are sorted and deduplicated; for example, ranges 2–4 and
// 3–5 give 2, 3, 4, 5.
std::vector<int> FilesPanel::selectedRows() const
{
    std::vector<int> rows;
    for (const auto& range : m_table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Out-of-range rows are skipped, and duplicate ids collapse into one.
std::unordered_set<Uuid> FilesPanel::idsOfRows(const std::vector<int>& rows) const
{
    std::unordered_set<Uuid> ids;
    ids.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < m_model->rowCount())
            ids.insert(m_model->idAt(row));
    }
    return ids;
}

// Deselected ids are erased before selected ids are inserted, so a row reported in both ends up
// selected. Ids of rows the view does not show are never touched here, which keeps filtered-out
// selections.
void FilesPanel::noteSelectionChange(
    const QItemSelection& selected, const QItemSelection& deselected)
{
    if (m_restoringSelection)
        return;
    for (const auto& range : deselected) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            m_selection.erase(m_model->idAt(row));
    }
    for (const auto& range : selected) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            m_selection.insert(m_model->idAt(row));
    }
}

void FilesPanel::restoreSelection()
{
    // Saved and restored so the call works both inside the reset handler, where the flag must stay
    // set, and on its own. Either way, the select calls made here are not recorded back.
    bool wasRestoring = std::exchange(m_restoringSelection, true);
    QItemSelection selection;
    int count = m_model->rowCount();
    int last = FileListModel::columnCount_ - 1;
    std::optional<int> currentRow;
    // With nothing kept, the empty selection below clears the view.
    if (!m_selection.empty() || m_current) {
        int start = -1;
        // The loop runs one past the last row so that a run reaching the end is closed. For
        // example, with rows 1, 2 and 4 of 5 selected, it adds ranges 1–2 and 4–4, and row 5
        // closes the second.
        for (int row = 0; row <= count; ++row) {
            bool selected = row < count && m_selection.contains(m_model->idAt(row));
            if (row < count && m_current && m_model->idAt(row) == *m_current)
                currentRow = row;
            if (selected && start < 0)
                start = row;
            if (!selected && start >= 0) {
                // Each range spans every column, matching row selection.
                selection.select(m_model->index(start, 0), m_model->index(row - 1, last));
                start = -1;
            }
        }
    }
    auto* model = m_table->selectionModel();
    // ClearAndSelect replaces whatever the view held after its reset.
    model->select(selection, QItemSelectionModel::ClearAndSelect);
    // The current cell is set only when its id is still shown, and NoUpdate keeps the selection
    // just set.
    if (currentRow)
        model->setCurrentIndex(m_model->index(*currentRow, FileListModel::originalNameColumn),
            QItemSelectionModel::NoUpdate);
    m_restoringSelection = wasRestoring;
}

void FilesPanel::revealSelection()
{
    auto rows = selectedRows();
    if (rows.empty()) {
        m_table->scrollToTop();
        return;
    }
    // As many of the selected rows as fit, the first of them always.
    m_table->scrollTo(m_model->index(rows.back(), FileListModel::originalNameColumn));
    m_table->scrollTo(m_model->index(rows.front(), FileListModel::originalNameColumn));
}

std::unique_ptr<QMenu> FilesPanel::contextMenu(int row)
{
    auto menu = std::make_unique<QMenu>(this);
    // An out-of-range row gives an empty menu.
    if (row < 0 || row >= m_model->rowCount())
        return menu;
    // The whole selection only when the row under the pointer belongs to it.
    auto rows = m_table->selectionModel()->isRowSelected(row, {}) ? selectedRows()
                                                                  : std::vector<int> { row };
    auto ids = idsOfRows(rows);
    auto clicked = m_model->idAt(row);

    const auto& items = m_store.items();
    // "Show in File Manager" is offered only when the clicked id is among the store's items.
    bool listed = std::any_of(
        items.begin(), items.end(), [&](const FileItem& item) { return item.id == clicked; });
    if (listed) {
        // The id, not the URL, is captured; the URL is looked up when the action fires, and
        // nothing happens if the file has gone.
        menu->addAction(QString::fromLatin1(showInFileManagerText), this, [this, clicked] {
            for (const auto& item : m_store.items()) {
                if (item.id == clicked) {
                    reveal().reveal({ item.url });
                    return;
                }
            }
        });
    }
    // The model shows the new switch state at once, and the store is updated after.
    menu->addAction(QString::fromLatin1(includeText), this, [this, ids] {
        m_model->showIncluded(ids, true);
        m_store.setIncluded(ids, true);
    });
    menu->addAction(QString::fromLatin1(excludeText), this, [this, ids] {
        m_model->showIncluded(ids, false);
        m_store.setIncluded(ids, false);
    });
    menu->addSeparator();
    // The removed ids leave the kept selection and current id before the rest is pushed back into
    // the view.
    menu->addAction(QString::fromLatin1(removeText), this, [this, ids] {
        m_store.removeItems(ids);
        for (const auto& id : ids)
            m_selection.erase(id);
        if (m_current && ids.contains(*m_current))
            m_current.reset();
        restoreSelection();
    });
    return menu;
}

void FilesPanel::removeSelectedRows()
{
    auto ids = idsOfRows(selectedRows());
    // With no shown rows selected nothing is removed, and hidden selected ids stay kept.
    if (ids.empty())
        return;
    m_store.removeItems(ids);
    // Clears every kept id, including those of rows hidden by the filter, whose files stay listed.
    m_selection.clear();
    m_current.reset();
    restoreSelection();
}

} // namespace sorvik
