/*
 * A push button that opens a popup where a search field filters a list of template tokens, and
 * picking one appends it to the text reached through the binding. Clicking the button presents the
 * popup, and typing re-filters the rows through showMatchingTokens. A click, or Return in the
 * search field or list, calls insert, which closes the popup and then writes through the binding.
 * m_presented follows the popup's visibility, both through setPresented and through the popup's
 * own Hide event, and presentedChanged is emitted once per change.
 */
#include "app/rules/token_picker.h"

#include "app/rules/search_list.h"
#include "app/rules/search_match.h"
#include "app/rules/template_tokens.h"
#include "app/style/accessibility.h"
#include "app/style/ui_style.h"

#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <climits>

namespace sorvik {

namespace {

    // Each row keeps its index into m_tokens under this role, so a row still finds its token while
    // filtering hides others.
    constexpr int tokenIndexRole = Qt::UserRole;

} // namespace

TokenPicker::TokenPicker(TemplateBinding binding, QWidget* parent)
    : TokenPicker(std::move(binding), templateTokenList(), parent)
{
}

TokenPicker::TokenPicker(TemplateBinding binding, std::vector<std::string> tokens, QWidget* parent)
    : QPushButton(QStringLiteral("Insert Token\u2026"), parent)
    , m_binding(std::move(binding))
    , m_tokens(std::move(tokens))
{
    setObjectName(QStringLiteral("tokenPicker"));

    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("tokenPickerPopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    // A window takes no palette or font from its parent unless asked to: the popup is part of
    // its host (and of the host's tint).
    m_popup->setAttribute(Qt::WA_WindowPropagation);
    // The size is fixed before any showing, so placePopup can use it to choose between below and
    // above the button.
    m_popup->setFixedSize(popupWidth, popupHeight);
    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(popupPadding, popupPadding, popupPadding, popupPadding);

    m_search = new QLineEdit(m_popup);
    m_search->setObjectName(QStringLiteral("tokenSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search tokens"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setClearButtonEnabled(true);
    nameClearButton(*m_search, QStringLiteral("Clear search"));
    // Lifts QLineEdit's default limit of 32767 characters, so a pasted query is not cut short.
    m_search->setMaxLength(INT_MAX);
    layout->addWidget(m_search);

    m_list = new QListWidget(m_popup);
    m_list->setObjectName(QStringLiteral("tokenList"));
    m_list->setAccessibleName(QStringLiteral("Tokens"));
    m_list->setFont(styleFont(TextStyle::monospacedBody));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    for (std::size_t index = 0; index < m_tokens.size(); ++index) {
        // The label is the token as appendingToken writes it onto empty text, so it reads as it
        // will be inserted.
        auto* item = new QListWidgetItem(toQString(appendingToken({}, m_tokens[index])), m_list);
        item->setData(tokenIndexRole, static_cast<qulonglong>(index));
    }
    layout->addWidget(m_list, 1);

    m_hint
        = plainLabel(QStringLiteral("Use {token|fallback} when a value may be missing."), m_popup);
    m_hint->setObjectName(QStringLiteral("tokenHint"));
    m_hint->setFont(styleFont(TextStyle::caption));
    m_hint->setWordWrap(true);
    setTone(*m_hint, Tone::secondary);
    layout->addWidget(m_hint);

    // These filters route key presses in the search field and list, and the popup's Hide event, to
    // eventFilter.
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
    m_popup->installEventFilter(this);

    connect(this, &QPushButton::clicked, this, [this] { setPresented(true); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { showMatchingTokens(); });
    // Only a click inserts from the mouse: with single-click activation a click also
    // activates the item, and one click must insert one token.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        auto index = item->data(tokenIndexRole).toULongLong();
        if (index < m_tokens.size())
            insert(m_tokens[index]);
    });
    // Runs the empty query once, so the first row is current before the popup first opens.
    showMatchingTokens();
}

void TokenPicker::insert(const std::string& token)
{
    // The host may rebuild its editor, this picker included, when its template changes, so
    // the popup closes first.
    QPointer<TokenPicker> self(this);
    // Closing emits presentedChanged, and a slot may delete this picker; the QPointer shows
    // whether it survived.
    setPresented(false);
    if (!self)
        return;
    // The binding is copied, so if write rebuilds the host and destroys this picker, the function
    // being called is not destroyed with it.
    auto binding = m_binding;
    if (binding.read && binding.write)
        binding.write(appendingToken(binding.read(), token));
}

void TokenPicker::setPresented(bool presented)
{
    // A repeated call does nothing, so presentedChanged fires only on a real change.
    if (presented == m_presented)
        return;
    m_presented = presented;
    if (presented) {
        // The first match is current on opening, so an immediate Return inserts it.
        m_list->setCurrentItem(firstVisibleItem(*m_list));
        placePopup();
        m_popup->show();
        m_popup->raise();
        m_popup->activateWindow();
        m_search->setFocus(Qt::PopupFocusReason);
    } else {
        m_popup->hide();
    }
    emit presentedChanged(presented);
}

QString TokenPicker::query() const { return m_search->text(); }

bool TokenPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The popup is already hidden here, so the state is set directly rather than through
    // setPresented; returning false lets the hide go on.
    if (watched == m_popup && event->type() == QEvent::Hide && m_presented) {
        // Closed from outside: a click elsewhere, or the window going away.
        m_presented = false;
        emit presentedChanged(false);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return QPushButton::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.key() == Qt::Key_Escape && (watched == m_search || watched == m_list)) {
        setPresented(false);
        return true;
    }
    if ((watched == m_search || watched == m_list) && isReturnKey(key)) {
        insertCurrentToken();
        return true;
    }
    // Any other key goes to stepBetweenSearchAndList, and is consumed only when that function
    // handles it.
    if (stepBetweenSearchAndList(*m_search, *m_list, watched, key))
        return true;
    return QPushButton::eventFilter(watched, event);
}

void TokenPicker::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    // Hidden with its card, not minimised with the window: the picker starts over.
    if (event->spontaneous())
        return;
    setPresented(false);
    m_search->clear();
}

void TokenPicker::showMatchingTokens()
{
    auto query = toUtf8(m_search->text());
    for (int row = 0; row < m_list->count(); ++row) {
        auto* item = m_list->item(row);
        auto index = item->data(tokenIndexRole).toULongLong();
        // A row whose stored index is out of range stays hidden, whatever the query.
        item->setHidden(index >= m_tokens.size() || !searchMatches(m_tokens[index], query));
    }
    m_list->setCurrentItem(firstVisibleItem(*m_list));
}

void TokenPicker::insertCurrentToken()
{
    auto* item = m_list->currentItem();
    if (!item || item->isHidden())
        return;
    auto index = item->data(tokenIndexRole).toULongLong();
    if (index < m_tokens.size())
        insert(m_tokens[index]);
}

void TokenPicker::placePopup()
{
    // The first choice is just below the button's bottom-left corner, in global coordinates.
    QRect frame(mapToGlobal(QPoint(0, height())), m_popup->size());
    auto area = screen() ? screen()->availableGeometry() : QRect();
    // Below the button when it fits, else above it, and always on the screen.
    if (area.isValid() && frame.bottom() > area.bottom()) {
        int above = mapToGlobal(QPoint(0, 0)).y() - frame.height();
        // For example, with the button's top at y 900, a popup height of 400 and a screen from 0
        // to 1079, the popup opens above at 500. If above fell under 0, the top would become 1079
        // - 400 + 1 = 680 instead.
        frame.moveTop(above >= area.top() ? above : area.bottom() - frame.height() + 1);
    }
    if (area.isValid() && frame.right() > area.right())
        frame.moveRight(area.right());
    // The left edge is clamped after the right one, so a popup wider than the screen keeps its
    // left edge visible.
    if (area.isValid() && frame.left() < area.left())
        frame.moveLeft(area.left());
    m_popup->move(frame.topLeft());
}

} // namespace sorvik
