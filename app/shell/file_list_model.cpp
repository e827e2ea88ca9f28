/*
 * Presents the renamer store's preview as a table of include, original-name, new-name, folder and
 * status columns, holding only rows the store's filter passes. Each snapshot shares the store's
 * row vector and keeps the positions of the shown rows; apply chooses between a plain data change,
 * when the same files come in the same order, and a full reset. Include switches made in the list
 * are kept as overrides until the store publishes a different planned preview. New-name cells and
 * status images are built lazily on read and cached in mutable maps, cleared by each snapshot or
 * palette change.
 */
#include "app/shell/file_list_model.h"

#include "app/shell/new_name_delegate.h"
#include "app/shell/spoken_row.h"
#include "app/shell/status_icon.h"
#include "app/store/renamer_store.h"
#include "app/style/ui_style.h"

#include <QGuiApplication>
#include <QThreadPool>

namespace sorvik {

namespace {

    /// The folder part of a path, as the list compares folders: everything before the last
    /// "/" ("/" for an item at the root).
    std::string_view folderOf(std::string_view path)
    {
        // "/a/b.jpg" gives "/a", "/b.jpg" gives "/", and a path with no slash gives an empty view;
        // the result points into `path`, so it lives only as long as that string.
        auto slash = path.rfind('/');
        if (slash == std::string_view::npos)
            return {};
        return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    }

    /// Lets go of rows on a thread of the pool when they are the last reference: freeing a
    /// hundred thousand rows costs the GUI thread tens of milliseconds.
    void releaseElsewhere(std::shared_ptr<const std::vector<PreviewRow>> rows)
    {
        // With another owner left, resetting here would free nothing, so the vector stays with its
        // owners; a null pointer has nothing to free.
        if (!rows || rows.use_count() > 1)
            return;
        QThreadPool::globalInstance()->start([rows = std::move(rows)]() mutable { rows.reset(); });
    }

    std::string_view nameOf(std::string_view path)
    {
        auto slash = path.rfind('/');
        // A lone "/" is its own name; otherwise the part after the last slash, "/a/b.jpg" giving
        // "b.jpg", or the whole path when there is no slash.
        if (slash == std::string_view::npos || path.size() == 1)
            return path;
        return path.substr(slash + 1);
    }

} // namespace

FileListModel::FileListModel(RenamerStore& store, QObject* parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    takeSnapshot();
    connect(&m_store, &RenamerStore::previewsChanged, this, &FileListModel::takeSnapshot);
    connect(&m_store, &RenamerStore::filterChanged, this, &FileListModel::takeSnapshot);
    followApplicationPalette(*this, [this] {
        // Status images are painted from the palette, so they are rebuilt on the next read and
        // every shown row's icons and tones are announced as changed.
        m_statusImages.clear();
        if (!m_shown.empty()) {
            emit dataChanged(index(0, includedColumn), index(rowCount() - 1, statusColumn),
                { Qt::DecorationRole, Qt::ForegroundRole });
        }
    });
}

FileListModel::~FileListModel() = default;

void FileListModel::takeSnapshot()
{
    // The address of the store's planned rows tells one plan from another; their contents are not
    // compared.
    const void* planned = &m_store.rawPreviews();
    if (planned != m_plannedRows) {
        // A new plan was asked for after every switch made here, so it carries them all.
        m_plannedRows = planned;
        m_includedOverrides.clear();
    }
    apply(m_store.previewsSnapshot());
}

void FileListModel::apply(std::shared_ptr<const std::vector<PreviewRow>> rows)
{

    const auto& filter = m_store.filter();
    std::vector<std::uint32_t> shown;
    // Under the all filter every position is shown, so the per-row test is skipped.
    if (filter == RenamerStore::filterAll) {
        shown.resize(rows->size());
        for (std::uint32_t position = 0; position < shown.size(); ++position)
            shown[position] = position;
    } else {
        for (std::uint32_t position = 0; position < rows->size(); ++position) {
            if (RenamerStore::isShown((*rows)[position], filter))
                shown.push_back(position);
        }
    }

    // Same files means the same count and the same id at each shown position; the first snapshot,
    // with no rows yet, always resets.
    bool sameFiles = m_rows && shown.size() == m_shown.size();
    for (std::size_t row = 0; sameFiles && row < shown.size(); ++row)
        sameFiles = (*rows)[shown[row]].item.id == (*m_rows)[m_shown[row]].item.id;

    bool showFolder = false;
    std::string_view firstFolder;
    // The loop stops at the first row that proves a second folder or a move: with "/a/x" renamed
    // within "/a" followed by "/b/y", row 1 turns it on.
    for (std::size_t row = 0; row < shown.size() && !showFolder; ++row) {
        const auto& preview = (*rows)[shown[row]];
        auto folder = folderOf(preview.item.url.path);
        if (row == 0)
            firstFolder = folder;
        showFolder = folder != firstFolder || folderOf(preview.targetURL.path) != folder;
    }

    // Counts go over every planned row, not just the shown ones, so the footer does not change
    // with the filter.
    Counts counts;
    counts.files = rows->size();
    for (const auto& row : *rows) {
        if (row.status.kind == RenameStatus::Kind::ready)
            ++counts.ready;
        else if (row.status.isProblem())
            ++counts.problems;
    }

    bool folderChanged = showFolder != m_showFolder;
    // The old rows are held until the model no longer points at them, then handed to
    // releaseElsewhere.
    auto previous = m_rows;
    if (sameFiles) {
        m_rows = std::move(rows);
        m_shown = std::move(shown);
        m_showFolder = showFolder;
        // Cells are keyed by shown row number, so they are stale as soon as the rows change.
        m_cells.clear();
        if (!m_shown.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
    } else {
        // Qt needs beginResetModel before the data changes and endResetModel after, so the swap
        // sits between them.
        beginResetModel();
        m_rows = std::move(rows);
        m_shown = std::move(shown);
        m_showFolder = showFolder;
        m_cells.clear();
        endResetModel();
    }
    releaseElsewhere(std::move(previous));
    if (folderChanged) {
        emit headerDataChanged(Qt::Horizontal, folderColumn, folderColumn);
        emit showFolderChanged();
    }
    if (counts != m_counts) {
        m_counts = counts;
        emit countsChanged();
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

const PreviewRow& FileListModel::previewAt(int row) const
{
    // No bounds check: callers keep 0 <= row < rowCount().
    return (*m_rows)[m_shown[static_cast<std::size_t>(row)]];
}

bool FileListModel::isIncludedAt(int row) const
{
    const auto& item = previewAt(row).item;
    // An override wins over the planned value until the next plan clears it; the empty check skips
    // hashing in the common case.
    if (!m_includedOverrides.empty()) {
        auto found = m_includedOverrides.find(item.id);
        if (found != m_includedOverrides.end())
            return found->second;
    }
    return item.included;
}

const NewNameCell& FileListModel::cellAt(int row) const
{
    auto found = m_cells.find(row);
    if (found == m_cells.end())
        found = m_cells.emplace(row, newNameCell(previewAt(row))).first;
    return found->second;
}

QIcon FileListModel::statusImage(const RenameStatus& status) const
{
    auto icon = statusIcon(status);
    // Keyed by symbol and tone, so each distinct icon is painted once per palette, whatever the
    // number of rows.
    auto key = std::make_pair(icon.symbol, static_cast<int>(icon.tone));
    auto found = m_statusImages.find(key);
    if (found == m_statusImages.end())
        found
            = m_statusImages.emplace(key, statusIconImage(icon, QGuiApplication::palette())).first;
    return found->second;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& preview = previewAt(index.row());
    if (role == Qt::AccessibleTextRole || role == Qt::AccessibleDescriptionRole)
        return spokenData(index, role == Qt::AccessibleTextRole);
    switch (index.column()) {
    case includedColumn:
        if (role == Qt::CheckStateRole)
            return isIncludedAt(index.row()) ? Qt::Checked : Qt::Unchecked;
        break;
    case originalNameColumn:
        switch (role) {
        case Qt::DisplayRole:
            return toQString(nameOf(preview.item.url.path));
        case Qt::ToolTipRole:
            return plainToolTip(toQString(preview.item.url.path));
        case Qt::ForegroundRole:
            // A left-out file's name is drawn in the tertiary tone; an included one keeps the
            // view's default colour.
            if (!isIncludedAt(index.row()))
                return toneColor(Tone::tertiary);
            break;
        }
        break;
    case newNameColumn:
        switch (role) {
        case Qt::DisplayRole:
            return toQString(preview.newName);
        case newNameCellRole:
            return QVariant::fromValue(cellAt(index.row()));
        case Qt::ToolTipRole:
            return plainToolTip(toQString(cellAt(index.row()).toolTip));
        }
        break;
    case folderColumn:
        // With the column hidden its cells show nothing; screen-reader roles are answered above,
        // before this check.
        if (!m_showFolder)
            break;
        switch (role) {
        case Qt::DisplayRole:
            return toQString(folderOf(preview.targetURL.path));
        case Qt::ToolTipRole:
            return plainToolTip(toQString(folderOf(preview.targetURL.path)));
        case Qt::ForegroundRole:
            return toneColor(Tone::secondary);
        }
        break;
    case statusColumn:
        switch (role) {
        case Qt::DecorationRole:
            return statusImage(preview.status);
        case Qt::ToolTipRole:
            return plainToolTip(toQString(statusIcon(preview.status).toolTip));
        }
        break;
    }
    return {};
}

QVariant FileListModel::spokenData(const QModelIndex& index, bool name) const
{
    const auto& preview = previewAt(index.row());
    switch (index.column()) {
    case includedColumn:
        if (name)
            return QString::fromLatin1(includeHeader);
        return QString::fromLatin1(isIncludedAt(index.row()) ? includedText : excludedText);
    case originalNameColumn:
        if (name)
            return toQString(nameOf(preview.item.url.path));
        return toQString(spokenRow(preview).sentence);
    case newNameColumn: {
        if (name)
            return toQString(preview.newName);
        auto spoken = spokenRow(preview);
        // The new-name cell's description joins the row's spoken status and its detail with ": ".
        return toQString(spoken.status + ": " + spoken.statusDetail);
    }
    case folderColumn:
        if (name)
            return toQString(folderOf(preview.targetURL.path));
        return QString::fromLatin1(folderDescription);
    case statusColumn: {
        auto spoken = spokenRow(preview);
        return toQString(name ? spoken.status : spoken.statusDetail);
    }
    }
    return {};
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != includedColumn || role != Qt::CheckStateRole)
        return false;
    // Any value other than Checked, a partial state included, counts as left out.
    bool included = value.toInt() == Qt::Checked;
    const auto id = idAt(index.row());
    // The override shows the switch at once; the store's next planned preview, arriving through
    // takeSnapshot, drops it.
    m_includedOverrides[id] = included;
    // Both the check box and the original name's tone depend on inclusion, so both columns are
    // announced.
    emit dataChanged(this->index(index.row(), includedColumn),
        this->index(index.row(), originalNameColumn), { Qt::CheckStateRole, Qt::ForegroundRole });
    m_store.setIncluded(id, included);
    return true;
}

void FileListModel::showIncluded(const std::unordered_set<Uuid>& ids, bool included)
{
    if (ids.empty())
        return;
    for (const auto& id : ids)
        m_includedOverrides[id] = included;
    if (!m_shown.empty()) {
        // The ids may be anywhere in the list, so every shown row is announced.
        emit dataChanged(index(0, includedColumn), index(rowCount() - 1, originalNameColumn),
            { Qt::CheckStateRole, Qt::ForegroundRole });
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    auto flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (index.column() == includedColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A row is read as one sentence where a screen reader reads the rows' headers; the
    // columns the list shows without a title are named all the same.
    if (role == Qt::AccessibleTextRole) {
        // Each row's header is read as the row's whole sentence; sections outside the shown rows
        // give nothing.
        if (orientation == Qt::Vertical)
            return section >= 0 && section < rowCount()
                ? toQString(spokenRow(previewAt(section)).sentence)
                : QVariant();
        switch (section) {
        case includedColumn:
            return QString::fromLatin1(includeHeader);
        case folderColumn:
            return QString::fromLatin1(folderHeader);
        case statusColumn:
            return QString::fromLatin1(statusHeader);
        default:
            break;
        }
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case originalNameColumn:
        return QString::fromLatin1(originalNameHeader);
    case newNameColumn:
        return QString::fromLatin1(newNameHeader);
    case folderColumn:
        // The folder title disappears with the column, so the header stays blank while every shown
        // file stays in one folder.
        return m_showFolder ? QString::fromLatin1(folderHeader) : QString();
    default:
        return QString();
    }
}

} // namespace sorvik
