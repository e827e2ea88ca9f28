/*
 * Builds a collapsible card for one Rule. Its header holds the kind's symbol, a title button (with
 * the summary while collapsed), an enabled box and an actions menu that only emits move, duplicate
 * and delete requests. Expanding the card creates a part holding the kind's editor, an
 * unknown-tokens caption and a ConditionEditor; collapsing it deletes that part and nulls every
 * pointer into it. Each change, whether from setRule, the box or an editor's ruleEdited through
 * `edited`, stores the rule in m_rule and then calls showRule, which refreshes the header and
 * pushes the rule into both editors only where they differ. An event filter on the symbol and the
 * title turns a left press that moves far enough into dragRequested.
 */
#include "app/rules/rule_card.h"

#include "app/rules/condition_editor.h"
#include "app/rules/rule_editor_factory.h"
#include "app/rules/rule_titles.h"
#include "app/style/accessibility.h"
#include "app/style/brand_colors.h"
#include "app/style/symbol_icons.h"
#include "app/style/ui_style.h"
#include "engine/pipeline/token_parser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace sorvik {

namespace {

    // The pixel gap between the title line and the summary line; sizeHint and paintEvent both use
    // it, so the measured height matches the drawn height.
    constexpr int titleSpacing = 3;
    // The card's outline is drawn at this alpha and width; paintEvent insets the shape by half the
    // width so the stroke stays inside rect().
    constexpr double strokeOpacity = 0.65;
    constexpr double strokeWidth = 0.5;

    QString kindTitle(const Rule& rule) { return toQString(title(rule.kind)); }

    QFrame* divider(QWidget* parent)
    {
        auto* line = new QFrame(parent);
        line->setObjectName(QStringLiteral("divider"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }

    // Returns a pointer into the rule's own config for the three kinds that carry a token
    // template. It returns null for any other kind, which makes unknownTokensCaption empty. The
    // pointer is valid only while `rule` lives.
    const std::string* templateOf(const Rule& rule)
    {
        if (const auto* insert = std::get_if<InsertConfig>(&rule.kind.config))
            return &insert->text;
        if (const auto* pattern = std::get_if<PatternConfig>(&rule.kind.config))
            return &pattern->templateText;
        if (const auto* organize = std::get_if<OrganizeConfig>(&rule.kind.config))
            return &organize->templateText;
        return nullptr;
    }

} // namespace

// The button that toggles the card: the kind's title in semibold and, while the card is
// collapsed, the summary under it in the caption style, each cut to one line.
class RuleCard::TitleButton : public QAbstractButton {
public:
    explicit TitleButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("title"));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // showHeader calls this on every rule change, so an unchanged title, summary and mode returns
    // early, skipping the relayout and repaint. The accessible description and the tooltip carry
    // the summary only while it is drawn.
    void show(const QString& title, const QString& summary, bool withSummary)
    {
        if (title == m_title && summary == m_summary && withSummary == m_withSummary)
            return;
        m_title = title;
        m_summary = summary;
        m_withSummary = withSummary;
        setAccessibleName(title);
        setAccessibleDescription(withSummary ? summary : QString());
        setToolTip(withSummary ? plainToolTip(summary) : QString());
        updateGeometry();
        update();
    }

    const QString& summary() const { return m_summary; }
    bool showsSummary() const { return m_withSummary; }

    // Example: a title advance of 80.3 becomes ceil 81, plus 1, plus 2 × focusMargin, giving a
    // width of 84. The height is one title line, plus titleSpacing and one caption line when the
    // summary is shown.
    QSize sizeHint() const override
    {
        // Whole pixels above the text's fractional width, or eliding would cut a title that
        // just fits.
        QFontMetricsF titleMetrics(titleFont());
        qreal width = titleMetrics.horizontalAdvance(m_title);
        int height = QFontMetrics(titleFont()).height();
        if (m_withSummary) {
            QFontMetricsF summaryMetrics(summaryFont());
            width = std::max(width, summaryMetrics.horizontalAdvance(oneLine(m_summary)));
            height += titleSpacing + QFontMetrics(summaryFont()).height();
        }
        return { int(std::ceil(width)) + 1 + 2 * focusMargin, height + 2 * focusMargin };
    }

    // The layout may squeeze the button down to about four average title characters; paintEvent
    // then elides the text to the width it gets.
    QSize minimumSizeHint() const override
    {
        auto hint = sizeHint();
        return { std::min(hint.width(), QFontMetrics(titleFont()).averageCharWidth() * 4),
            hint.height() };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Text is drawn inside a focusMargin inset, so the focus frame drawn over the whole rect
        // does not overlap it.
        auto area = rect().adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
        QFontMetrics titleMetrics(titleFont());
        painter.setFont(titleFont());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(area.left(), area.top(), area.width(), titleMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(m_title, Qt::ElideRight, area.width()));
        if (m_withSummary) {
            QFontMetrics summaryMetrics(summaryFont());
            painter.setFont(summaryFont());
            painter.setPen(toneColor(Tone::secondary, palette(), QPalette::WindowText));
            int top = area.top() + titleMetrics.height() + titleSpacing;
            painter.drawText(QRect(area.left(), top, area.width(), summaryMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                summaryMetrics.elidedText(oneLine(m_summary), Qt::ElideRight, area.width()));
        }
        if (hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }

private:
    static constexpr int focusMargin = 1;

    // A summary's line breaks would otherwise make it several lines.
    static QString oneLine(QString text)
    {
        // The text is taken by value, so the replacements change a copy and m_summary keeps its
        // original line breaks for the tooltip and accessibility.
        return text.replace(QChar::LineFeed, QChar::Space)
            .replace(QChar::CarriageReturn, QChar::Space)
            .replace(QChar::LineSeparator, QChar::Space)
            .replace(QChar::ParagraphSeparator, QChar::Space);
    }

    static QFont titleFont() { return styleFont(TextStyle::body, QFont::DemiBold); }
    static QFont summaryFont() { return styleFont(TextStyle::caption); }

    QString m_title;
    QString m_summary;
    bool m_withSummary = false;
};

// The constructor only builds the header and, when asked, the expanded part; the closing showRule
// fills in every shown value from the rule.
RuleCard::RuleCard(const Rule& rule, bool expanded, ListImport listImport, QWidget* parent)
    : QFrame(parent)
    , m_rule(rule)
    , m_listImport(std::move(listImport))
{
    setObjectName(QStringLiteral("ruleCard"));
    // One element holding its controls, named by its kind and described by its summary.
    setAccessibleRole(*this, QAccessible::Grouping);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(spacing);

    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(QStringLiteral("symbol"));
    m_symbol->setFixedSize(symbolSize, symbolSize);
    header->addWidget(m_symbol, 0, Qt::AlignVCenter);

    m_title = new TitleButton(this);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);

    m_enabled = new QCheckBox(this);
    m_enabled->setObjectName(QStringLiteral("enabled"));
    m_enabled->setToolTip(QStringLiteral("Enabled"));
    header->addWidget(m_enabled, 0, Qt::AlignVCenter);

    m_actions = new QToolButton(this);
    m_actions->setObjectName(QStringLiteral("ruleActions"));
    m_actions->setAccessibleName(QStringLiteral("Rule actions"));
    m_actions->setToolTip(QStringLiteral("Rule actions"));
    m_actions->setIcon(symbolIcon("ellipsis.circle"));
    m_actions->setAutoRaise(true);
    m_actions->setFixedWidth(actionsWidth);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    // Hides the menu arrow so the button shows just its icon.
    m_actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(m_actions);
    menu->setObjectName(QStringLiteral("ruleActionsMenu"));
    auto addAction = [menu](const char* name, const char* text) {
        auto* action = menu->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(name));
        return action;
    };
    // The card only reports a step of −1 or +1; its holder does the moving.
    connect(addAction("moveUp", "Move Up"), &QAction::triggered, this,
        [this] { emit moveRequested(-1); });
    connect(addAction("moveDown", "Move Down"), &QAction::triggered, this,
        [this] { emit moveRequested(1); });
    connect(addAction("duplicate", "Duplicate"), &QAction::triggered, this,
        &RuleCard::duplicateRequested);
    connect(addAction("delete", "Delete"), &QAction::triggered, this, &RuleCard::deleteRequested);
    m_actions->setMenu(menu);
    header->addWidget(m_actions, 0, Qt::AlignVCenter);
    m_layout->addLayout(header);

    connect(m_title, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded()); });
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool checked) {
        // The box's click goes through `edited` like an editor's change, with no typing key, so
        // the same equality check and report apply.
        Rule changed = m_rule;
        changed.isEnabled = checked;
        edited(changed, std::nullopt);
    });
    // Both the symbol and the title accept a drag start, so both are filtered.
    m_symbol->installEventFilter(this);
    m_title->installEventFilter(this);

    if (expanded)
        makeExpandedPart();
    showRule();
}

RuleCard::~RuleCard()
{
    // The editors go while the card is whole, reporting to no one (a field that loses its
    // focus as it goes may commit).
    blockSignals(true);
    delete m_expandedPart;
}

void RuleCard::setRule(const Rule& rule)
{
    if (rule == m_rule)
        return;
    m_rule = rule;
    showRule();
}

void RuleCard::setExpanded(bool expanded)
{
    if (expanded == isExpanded())
        return;
    if (expanded) {
        makeExpandedPart();
    } else {
        // The pointers are cleared before the part is deleted, so showRule (which checks
        // m_expandedPart) and firstField never reach a deleted editor.
        auto* part = std::exchange(m_expandedPart, nullptr);
        m_expandedLayout = nullptr;
        m_editor = nullptr;
        m_unknownTokens = nullptr;
        m_conditionEditor = nullptr;
        // Its editors report nothing more: the rule they would change is the card's own.
        part->blockSignals(true);
        for (auto* editor : part->findChildren<RuleEditor*>())
            editor->blockSignals(true);
        delete part;
    }
    showRule();
}

// Returns null while collapsed. Otherwise it returns the first tab-focusable, enabled, visible
// control inside the kind editor, or else inside the condition editor.
QWidget* RuleCard::firstField() const
{
    if (!m_expandedPart)
        return nullptr;
    for (QWidget* part :
        { static_cast<QWidget*>(m_editor), static_cast<QWidget*>(m_conditionEditor) }) {
        if (!part)
            continue;
        // Tab goes round the window's focus chain, and a part's controls are in it in the
        // order they stand on screen.
        for (auto* widget = part->nextInFocusChain(); widget != part;
             widget = widget->nextInFocusChain()) {
            // isVisibleTo(m_expandedPart) skips controls hidden inside the part, even when the
            // card itself is not on screen yet.
            if (part->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)
                && widget->isEnabled() && widget->isVisibleTo(m_expandedPart))
                return widget;
        }
    }
    return nullptr;
}

QString RuleCard::unknownTokensText() const
{
    // Empty while collapsed or while the caption is hidden.
    return m_unknownTokens && !m_unknownTokens->isHidden() ? m_unknownTokens->text() : QString();
}

// Example: an unknown-token list of {"x", "y"} gives "Unknown tokens: x, y". A kind without a
// template, or a template with no unknown tokens, gives an empty string.
std::string RuleCard::unknownTokensCaption(const Rule& rule)
{
    const auto* templateText = templateOf(rule);
    if (!templateText)
        return {};
    auto names = TokenParser::unknownTokens(*templateText);
    if (names.empty())
        return {};
    std::string caption = "Unknown tokens: ";
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (index > 0)
            caption += ", ";
        caption += names[index];
    }
    return caption;
}

void RuleCard::edited(const Rule& rule, const std::optional<std::string>& typingKey)
{
    // An editor reporting a rule equal to the stored one emits nothing, so holders never see a
    // no-op edit.
    if (rule == m_rule)
        return;
    m_rule = rule;
    showRule();
    // The holder may show another rule in this card before the call returns: what is
    // reported is a copy.
    Rule reported = m_rule;
    emit ruleEdited(reported, typingKey);
}

void RuleCard::showRule()
{
    showHeader();
    if (!m_expandedPart)
        return;
    // A different kind position means the current editor cannot show the rule, so it is replaced
    // before the rule is pushed into it.
    if (m_editor->rule().kind.position() != m_rule.kind.position())
        makeEditor();
    // A disabled rule greys out only the kind editor; the condition editor stays usable.
    m_editor->setEnabled(m_rule.isEnabled);
    // Each editor keeps its own copy of the rule and writes it whole: both must hold every
    // change, whichever of them (or the switch) made it.
    if (m_editor->rule() != m_rule)
        m_editor->setRule(m_rule);
    if (m_conditionEditor->rule() != m_rule)
        m_conditionEditor->setRule(m_rule);
    // The caption is recomputed on every call but set only when its text differs, avoiding
    // needless relayouts of the wrapped label.
    auto caption = toQString(unknownTokensCaption(m_rule));
    if (caption != m_unknownTokens->text())
        setPlainText(*m_unknownTokens, caption);
    m_unknownTokens->setVisible(!caption.isEmpty());
}

void RuleCard::showHeader()
{
    auto titleText = kindTitle(m_rule);
    // The symbol and the card's accessible name depend only on the kind, so they are redone only
    // when the shown kind position changes.
    if (m_shownKind != m_rule.kind.position()) {
        m_shownKind = m_rule.kind.position();
        setAccessibleName(titleText);
        showSymbol();
    }
    auto summaryText = toQString(summary(m_rule));
    // The summary appears under the title only while the card is collapsed; when expanded, the
    // editors show the same content.
    m_title->show(titleText, summaryText, !isExpanded());
    if (accessibleDescription() != summaryText)
        setAccessibleDescription(summaryText);
    m_enabled->setAccessibleName(QStringLiteral("Enable ") + titleText);
    if (m_enabled->isChecked() != m_rule.isEnabled) {
        // The box is set to match the rule with its signals blocked, so nothing reacts as if the
        // user had changed it.
        QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(m_rule.isEnabled);
    }
}

void RuleCard::showSymbol()
{
    // The tint comes from the palette's Highlight colour, which is why changeEvent repaints the
    // symbol on PaletteChange.
    auto icon = tintedSymbolIcon(symbolName(m_rule.kind), palette().color(QPalette::Highlight));
    m_symbol->setPixmap(icon.pixmap(QSize(symbolSize, symbolSize), devicePixelRatioF()));
}

void RuleCard::makeExpandedPart()
{
    m_expandedPart = new QWidget(this);
    m_expandedPart->setObjectName(QStringLiteral("expandedPart"));
    m_expandedLayout = new QVBoxLayout(m_expandedPart);
    m_expandedLayout->setContentsMargins(0, 0, 0, 0);
    m_expandedLayout->setSpacing(spacing);
    // Resulting order: divider, kind editor (index 1), unknown-tokens caption, divider, condition
    // editor. makeEditor relies on index 1 for its first insert.
    m_expandedLayout->addWidget(divider(m_expandedPart));
    makeEditor();

    m_unknownTokens = plainLabel(QString(), m_expandedPart);
    m_unknownTokens->setObjectName(QStringLiteral("unknownTokens"));
    m_unknownTokens->setFont(styleFont(TextStyle::caption));
    m_unknownTokens->setWordWrap(true);
    setTone(*m_unknownTokens, Tone::orange);
    m_unknownTokens->hide();
    m_expandedLayout->addWidget(m_unknownTokens);

    m_expandedLayout->addWidget(divider(m_expandedPart));
    m_conditionEditor = new ConditionEditor(m_rule, m_expandedPart);
    m_conditionEditor->setObjectName(QStringLiteral("conditionEditor"));
    connect(m_conditionEditor, &RuleEditor::ruleEdited, this, &RuleCard::edited);
    m_expandedLayout->addWidget(m_conditionEditor);
    m_layout->addWidget(m_expandedPart);
    m_expandedPart->show();
}

void RuleCard::makeEditor()
{
    // A rule's kind changes only when a hand-edited file brings another kind under the same
    // id; the editor of the old kind cannot show it, so a new one takes its place.
    int place = 1;
    if (m_editor) {
        place = m_expandedLayout->indexOf(m_editor);
        // The old editor's signals are blocked before deletion, so a field committing on focus
        // loss cannot report through `edited`.
        m_editor->blockSignals(true);
        delete m_editor;
    }
    m_editor = makeRuleEditor(m_rule, m_listImport, m_expandedPart);
    connect(m_editor, &RuleEditor::ruleEdited, this, &RuleCard::edited);
    m_expandedLayout->insertWidget(place, m_editor);
    // A layout shows a widget added to a shown parent only later; the card shows it now.
    m_editor->show();
}

void RuleCard::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto appearance = appearanceOf(palette());
    // Example: with a 0.5 stroke, the rounded rect is inset by 0.25 on each side, so the
    // antialiased line is not clipped at the widget edge.
    QRectF shape = QRectF(rect()).adjusted(
        strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    QPainterPath path;
    path.addRoundedRect(shape, cornerRadius, cornerRadius);
    painter.fillPath(path, BrandColors::color(BrandColor::brandCard, appearance));
    QColor stroke = BrandColors::color(BrandColor::brandStroke, appearance);
    stroke.setAlphaF(static_cast<float>(strokeOpacity));
    painter.setPen(QPen(stroke, strokeWidth));
    painter.drawPath(path);
    // The base paint runs after the custom fill and stroke, so anything QFrame draws sits on top
    // of them.
    QFrame::paintEvent(event);
}

void RuleCard::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        showSymbol();
}

bool RuleCard::eventFilter(QObject* watched, QEvent* event)
{
    // Events for any other watched object go straight to the base filter.
    if (watched != m_symbol && watched != m_title)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto& press = static_cast<const QMouseEvent&>(*event);
        if (press.button() == Qt::LeftButton) {
            // Global coordinates are used because the press and the move may arrive through either
            // filtered widget, whose local origins differ.
            m_pressedAt = press.globalPosition().toPoint();
            m_dragging = false;
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto& move = static_cast<const QMouseEvent&>(*event);
        // Once a drag has begun, later moves are swallowed so the title button does not react to
        // them.
        if (m_dragging)
            return true;
        // Without a recorded left press, or once the left button is up, a move is left alone.
        if (!m_pressedAt || !(move.buttons() & Qt::LeftButton))
            break;
        // Example: a move of (3, 4) from the press has a Manhattan length of 7; a drag starts only
        // when this reaches the platform's start-drag distance.
        auto distance = (move.globalPosition().toPoint() - *m_pressedAt).manhattanLength();
        if (distance < QApplication::startDragDistance())
            break;
        // A drag, not a click: the press no longer toggles the card.
        m_dragging = true;
        // Clearing the down state drops the title's pressed look, since this press will no longer
        // end in a click.
        m_title->setDown(false);
        emit dragRequested();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        m_pressedAt.reset();
        // The release that ends a drag is swallowed, so the title button never sees it and never
        // emits clicked, and the card does not toggle.
        if (std::exchange(m_dragging, false))
            return true;
        break;
    }
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace sorvik
