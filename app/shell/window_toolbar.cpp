/*
 * Builds the main window's toolbar and keeps each control in step with the renamer store. The
 * constructor adds items in the order they appear on screen. Each picker, switch and indicator is
 * filled from the store through a show function, and shown again by that function whenever the
 * store signals a change. Signals are blocked while a value is shown, and only the user's own
 * actions (activated, clicked, triggered) call the store's setters. The wordmark is not a toolbar
 * item: placeWordmark moves it by hand when the toolbar is resized or the History button moves or
 * resizes.
 */
#include "app/shell/window_toolbar.h"

#include "app/shell/brand_wordmark.h"
#include "app/shell/presets_menu.h"
#include "app/store/renamer_store.h"
#include "app/style/accessibility.h"
#include "app/style/symbol_icons.h"
#include "app/style/ui_style.h"
#include "engine/model/rename_options.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSizePolicy>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

namespace sorvik {

namespace {

    // The filter picker's entries in this order; each name is both an item's text and its data, so
    // showFilter finds the current filter with findData.
    constexpr std::array<std::string_view, 3> filters {
        RenamerStore::filterAll,
        RenamerStore::filterChanges,
        RenamerStore::filterProblems,
    };

    /// The least room between the wordmark and the first command.
    constexpr int wordmarkClearance = 16;
    constexpr int iconSide = 16;
    // The gap between the planning bar and the AI label, which are stacked in one holder.
    constexpr int progressSpacing = 2;
    /// The AI naming progress as wide as it is kept room for; a longer one is cut.
    constexpr const char* widestAIProgress = "AI naming 888/888\u2026";

    // Takes whatever width the other items leave; added first, it pushes every command to the
    // trailing end.
    QWidget* expandingSpacer(QWidget* parent)
    {
        auto* spacer = new QWidget(parent);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return spacer;
    }

} // namespace

WindowToolbar::WindowToolbar(RenamerStore& store, QWidget* parent)
    : QToolBar(parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("windowToolbar"));
    setWindowTitle(QStringLiteral("sorvik"));
    setMovable(false);
    setFloatable(false);
    // The toolbar's own show/hide action is not shown, so no menu offers to hide the toolbar.
    toggleViewAction()->setVisible(false);
    setIconSize(QSize(iconSide, iconSide));

    addCentredWordmark();

    m_history = makeButton(QString::fromLatin1(historyText), "history");
    // The wordmark is limited by where History sits, so this button's moves and resizes are
    // watched (see eventFilter).
    m_history->installEventFilter(this);
    connect(m_history, &QToolButton::clicked, this, [this] { m_store.loadHistory(); });

    m_presets = makeButton(QString::fromLatin1(PresetsMenu::titleText), "presets");
    m_presetsMenu = new PresetsMenu(m_store, m_presets);
    m_presets->setMenu(m_presetsMenu);
    // A click opens the menu at once instead of needing a press-and-hold.
    m_presets->setPopupMode(QToolButton::InstantPopup);

    m_filter = new QComboBox(this);
    m_filter->setObjectName(QStringLiteral("filter"));
    nameChoices(*m_filter, QString::fromLatin1(filterText));
    // The picker is read by the choice it shows; this says what that choice is about.
    m_filter->setAccessibleDescription(QString::fromLatin1(filterDescription));
    for (auto filter : filters)
        m_filter->addItem(toQString(filter), toQString(filter));
    // Shown once before the connection, so the picker opens on the store's current filter; later
    // changes arrive through filterChanged.
    showFilter();
    // activated fires only for a user's choice, not for setCurrentIndex, so showing a filter never
    // writes it back.
    connect(m_filter, &QComboBox::activated, this,
        [this](int index) { m_store.setFilter(toUtf8(m_filter->itemData(index).toString())); });
    connect(&m_store, &RenamerStore::filterChanged, this, &WindowToolbar::showFilter);
    addWidget(m_filter);

    // The holder must exist before showPlanning and showAIProgress run, since both use its
    // widgets.
    addProgress();
    showPlanning();
    connect(&m_store, &RenamerStore::isPlanningChanged, this, &WindowToolbar::showPlanning);
    showAIProgress();
    connect(&m_store, &RenamerStore::aiProgressChanged, this, &WindowToolbar::showAIProgress);

    addFolderOptions();

    m_sort = new QComboBox(this);
    m_sort->setObjectName(QStringLiteral("sort"));
    nameChoices(*m_sort, QString::fromLatin1(sortText));
    m_sort->setToolTip(QString::fromLatin1(sortHelp));
    // The sort entries follow the order of OptionTexts<SortKey>::table; the key is kept as an int
    // so showSort can find it with findData.
    for (const auto& [key, text] : OptionTexts<SortKey>::table)
        m_sort->addItem(toQString(text), static_cast<int>(key));
    showSort();
    connect(m_sort, &QComboBox::activated, this, [this](int index) {
        m_store.setSortKey(static_cast<SortKey>(m_sort->itemData(index).toInt()));
    });
    connect(&m_store, &RenamerStore::sortKeyChanged, this, &WindowToolbar::showSort);
    addWidget(m_sort);

    // No text: the icon, tooltip and accessible name all come from showDirection.
    m_direction = makeButton(QString(), "sortDirection");
    m_direction->setToolButtonStyle(Qt::ToolButtonIconOnly);
    showDirection();
    // Setting the direction saves the session, which plans the preview: one write, one plan.
    connect(m_direction, &QToolButton::clicked, this,
        [this] { m_store.setAscending(!m_store.ascending()); });
    connect(&m_store, &RenamerStore::ascendingChanged, this, &WindowToolbar::showDirection);

    m_add = makeButton(QString::fromLatin1(addText), "add");
    m_add->setIcon(symbolIcon("plus"));
    m_add->setToolTip(QString::fromLatin1(addHelp));
    connect(m_add, &QToolButton::clicked, this, [this] { m_store.chooseFiles(); });

    // The button a narrow window shows for the commands that no longer fit has no text.
    if (auto* more = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        more->setAccessibleName(QString::fromLatin1(moreText));
}

// Each button is added to the toolbar as it is made, so the order of calls in the constructor is
// the order on screen. The accessible name starts as the text; showDirection replaces it for the
// icon-only direction button.
QToolButton* WindowToolbar::makeButton(const QString& text, const char* objectName)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Buttons the toolbar makes for actions take no focus; these are reached with Tab.
    button->setFocusPolicy(Qt::TabFocus);
    addWidget(button);
    return button;
}

void WindowToolbar::addProgress()
{
    // The commands sit at the trailing end: were these two to take room only while shown,
    // everything before them would move each time a preview is planned. Stacked, the room
    // they keep is no wider than the text, so the wordmark still has the middle.
    auto* holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("progress"));
    // Fixed across, so the holder takes exactly the width of its widest part.
    holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(progressSpacing);
    // The stretches above and below keep the pair centred vertically.
    layout->addStretch(1);

    m_planning = new QProgressBar(holder);
    m_planning->setObjectName(QStringLiteral("planning"));
    m_planning->setAccessibleName(QString::fromLatin1(planningText));
    // A range of 0 to 0 makes the bar a busy indicator with no value.
    m_planning->setRange(0, 0);
    m_planning->setTextVisible(false);
    m_planning->setFixedSize(48, 8);
    layout->addWidget(m_planning, 0, Qt::AlignHCenter);

    m_aiProgress = plainLabel(QString(), holder);
    m_aiProgress->setObjectName(QStringLiteral("aiProgress"));
    m_aiProgress->setFont(styleFont(TextStyle::caption));
    m_aiProgress->setAlignment(Qt::AlignCenter);
    // As wide as widestAIProgress in the caption font, so the label's width never changes with the
    // count; a longer text is cut.
    m_aiProgress->setFixedWidth(
        m_aiProgress->fontMetrics().horizontalAdvance(QString::fromUtf8(widestAIProgress)));
    layout->addWidget(m_aiProgress, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // Hidden parts keep their room in the layout, so the holder's size, and every item before it,
    // stays the same whichever parts are shown.
    for (QWidget* part :
        { static_cast<QWidget*>(m_planning), static_cast<QWidget*>(m_aiProgress) }) {
        auto policy = part->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        part->setSizePolicy(policy);
    }
    addWidget(holder);
}

void WindowToolbar::addCentredWordmark()
{
    // The commands sit at the trailing end; the wordmark is placed over the free space by
    // hand, so that it stands in the middle of the window rather than of that space.
    addWidget(expandingSpacer(this));
    // A child of the toolbar, but no item in it, so the toolbar's layout never places it.
    m_wordmark = new BrandWordmark(this);
}

void WindowToolbar::placeWordmark()
{
    // Centred in the whole toolbar. For example, with a toolbar 1000 wide and a wordmark 120 wide,
    // left is 440. With History at 500, the limit is 500 − 16 − 120 = 364, so left becomes 364.
    // With History at 100, the limit is −36 and left is held at 0.
    int left = (width() - m_wordmark->width()) / 2;
    // Never over the first command, however narrow the window.
    int limit = m_history->geometry().left() - wordmarkClearance - m_wordmark->width();
    left = std::max(0, std::min(left, limit));
    // Centred vertically as well.
    m_wordmark->move(left, (height() - m_wordmark->height()) / 2);
}

void WindowToolbar::resizeEvent(QResizeEvent* event)
{
    // The layout may move History after this; those moves reach eventFilter, which places the
    // wordmark again.
    QToolBar::resizeEvent(event);
    placeWordmark();
}

bool WindowToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_history && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeWordmark();
    // The base result is returned, so the button still gets the event.
    return QToolBar::eventFilter(watched, event);
}

void WindowToolbar::addFolderOptions()
{
    m_folderOptions = makeButton(QString::fromLatin1(folderOptionsText), "folderOptions");
    m_folderOptions->setIcon(symbolIcon("slider.horizontal.3"));
    m_folderOptions->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_folderOptions->setToolTip(QString::fromLatin1(folderOptionsHelp));
    m_folderOptions->setPopupMode(QToolButton::InstantPopup);
    m_folderOptionsMenu = new QMenu(QString::fromLatin1(folderOptionsText), m_folderOptions);
    m_folderOptionsMenu->setObjectName(QStringLiteral("folderOptionsMenu"));
    // The lambdas capture the store, not this; each one calls the store directly.
    auto& store = m_store;
    addScanSwitch(
        subfoldersText, "includeSubfolders", &RenamerStore::includeSubfoldersChanged,
        [&store] { return store.includeSubfolders(); },
        [&store](bool on) { store.setIncludeSubfolders(on); });
    addScanSwitch(
        hiddenText, "includeHidden", &RenamerStore::includeHiddenChanged,
        [&store] { return store.includeHidden(); },
        [&store](bool on) { store.setIncludeHidden(on); });
    addScanSwitch(
        renameFoldersText, "renameFolders", &RenamerStore::renameFoldersChanged,
        [&store] { return store.renameFolders(); },
        [&store](bool on) { store.setRenameFolders(on); });
    addScanSwitch(
        pairPhotosText, "pairPhotos", &RenamerStore::pairPhotosChanged,
        [&store] { return store.pairPhotos(); }, [&store](bool on) { store.setPairPhotos(on); });
    m_folderOptions->setMenu(m_folderOptionsMenu);
}

void WindowToolbar::addScanSwitch(const char* text, const char* objectName,
    void (RenamerStore::*changed)(), std::function<bool()> value, std::function<void(bool)> set)
{
    auto* action = m_folderOptionsMenu->addAction(escapeMnemonics(QString::fromLatin1(text)));
    action->setObjectName(QString::fromLatin1(objectName));
    action->setCheckable(true);
    action->setChecked(value());
    // triggered carries the new checked state, which goes straight to `set`.
    connect(action, &QAction::triggered, this, std::move(set));
    // The action is the connection's context, so the connection ends with the action. The blocker
    // silences the action's signals while the store's value is shown.
    connect(&m_store, changed, action, [action, value = std::move(value)] {
        QSignalBlocker blocker(action);
        action->setChecked(value());
    });
}

// isHidden rather than isVisible: it reports what showPlanning set, even while the toolbar itself
// is not shown.
bool WindowToolbar::showsPlanning() const { return !m_planning->isHidden(); }

bool WindowToolbar::showsAIProgress() const { return !m_aiProgress->isHidden(); }

void WindowToolbar::showFilter()
{
    QSignalBlocker blocker(m_filter);
    // A filter with no entry gives −1, which leaves the picker showing no choice.
    m_filter->setCurrentIndex(m_filter->findData(toQString(m_store.filter())));
}

void WindowToolbar::showPlanning() { m_planning->setVisible(m_store.isPlanning()); }

void WindowToolbar::showAIProgress()
{
    const auto& progress = m_store.aiProgress();
    // No progress gives an empty text and a hidden label, which keeps its room.
    setPlainText(*m_aiProgress, progress ? toQString(*progress) : QString());
    m_aiProgress->setVisible(progress.has_value());
}

void WindowToolbar::showSort()
{
    QSignalBlocker blocker(m_sort);
    // Blocked like showFilter; a key with no entry gives −1 and shows no choice.
    m_sort->setCurrentIndex(m_sort->findData(static_cast<int>(m_store.sortKey())));
}

void WindowToolbar::showDirection()
{
    bool ascending = m_store.ascending();
    m_direction->setIcon(symbolIcon(ascending ? "arrow.up" : "arrow.down"));
    auto help = QString::fromLatin1(ascending ? ascendingText : descendingText);
    m_direction->setToolTip(help);
    m_direction->setAccessibleName(help);
}

} // namespace sorvik
