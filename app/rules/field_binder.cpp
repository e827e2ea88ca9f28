/*
 * Builds the rule editor's controls and binds each one to a single field of the rule being edited.
 * A user signal on a control goes through `write`, which asks the field's `FieldAccess` for a
 * changed copy of the editor's rule and commits only when it gets one. Each bound control also
 * adds a show to the shared list; a show sets the control from a rule, and it runs once at once so
 * the control starts with the current value. The check box and picker shows compare before setting
 * and block signals, so showing a value never writes it back. Number fields sit in a `NumberRow`,
 * which puts its title beside the field or above it depending on the width it gets.
 */
#include "app/rules/field_binder.h"

#include "app/rules/integer_field.h"
#include "app/rules/stepper.h"
#include "app/rules/text_field.h"
#include "app/rules/token_picker.h"
#include "app/style/accessibility.h"
#include "app/style/wheel_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace sorvik {

namespace {

    // Each bound control takes its field's name as its Qt object name.
    QString objectName(const std::string& field) { return QString::fromStdString(field); }

    // A number field and its title: the title beside the field while it fits there on one
    // line, above the field otherwise (a narrow column, a large font), so that it is never cut.
    class NumberRow : public QWidget {
    public:
        NumberRow(const QString& label, QWidget* field)
            : m_title(new QLabel(label, this))
            , m_field(field)
            , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
        {
            // With no margins, the row's size is the title plus the spacing plus the field, and
            // the size arithmetic below counts on that.
            m_layout->setContentsMargins(0, 0, 0, 0);
            // Above the field, a title longer than the column wraps.
            m_title->setWordWrap(true);
            // The title's mnemonic moves the focus to the field.
            m_title->setBuddy(field);
            // With stretch 1 the title takes whatever width the field leaves, and the field keeps
            // its own width at the left.
            m_layout->addWidget(m_title, 1);
            m_layout->addWidget(field, 0, Qt::AlignLeft);
        }

        // The height depends on whether the title wraps, so layouts must ask `heightForWidth`
        // rather than take a fixed height.
        bool hasHeightForWidth() const override { return true; }

        // Beside, the row is as high as the taller of the field and the title wrapped in the width
        // left to it. Above, the heights add up. For example, at width 300 with spacing 6 and a
        // field 80 wide, the title beside the field gets 214.
        int heightForWidth(int width) const override
        {
            int fieldHeight = m_field->sizeHint().height();
            if (fitsBeside(width))
                return std::max(m_title->heightForWidth(titleWidthBeside(width)), fieldHeight);
            return m_title->heightForWidth(width) + m_layout->spacing() + fieldHeight;
        }

        // This is the narrowest width that keeps the title beside the field. For example, a 120 px
        // title, spacing 6 and an 80 px field give 206, and at 206 `fitsBeside` holds exactly (120
        // <= 206 - 6 - 80).
        QSize sizeHint() const override
        {
            int width = oneLineWidth() + m_layout->spacing() + fieldWidth();
            return { width, heightForWidth(width) };
        }

        // At the field's width the title goes above the field and wraps to fit.
        QSize minimumSizeHint() const override
        {
            int width = fieldWidth();
            return { width, heightForWidth(width) };
        }

    protected:
        // The direction follows the width the row was actually given. The layout is only touched
        // when the direction changes, and it is activated at once so the children are placed for
        // this size.
        void resizeEvent(QResizeEvent* event) override
        {
            QWidget::resizeEvent(event);
            auto direction
                = fitsBeside(width()) ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
            if (m_layout->direction() == direction)
                return;
            m_layout->setDirection(direction);
            m_layout->activate();
        }

        // A new font or style changes the one-line width and the wrapped heights, so the parent
        // layout is asked to measure again.
        void changeEvent(QEvent* event) override
        {
            QWidget::changeEvent(event);
            if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
                updateGeometry();
        }

    private:
        // This is the unwrapped text width, plus the label's margin on both sides and its contents
        // margins.
        int oneLineWidth() const
        {
            auto margins = m_title->contentsMargins();
            return m_title->fontMetrics().horizontalAdvance(m_title->text()) + 2 * m_title->margin()
                + margins.left() + margins.right();
        }
        // The hint is clamped to the field's size limits. `numberRow` fixes the width, so this
        // returns that fixed width.
        int fieldWidth() const
        {
            return m_field->sizeHint()
                .expandedTo(m_field->minimumSize())
                .boundedTo(m_field->maximumSize())
                .width();
        }
        int titleWidthBeside(int width) const { return width - m_layout->spacing() - fieldWidth(); }
        // The title fits beside the field when its one-line width fits in what remains after the
        // spacing and the field.
        bool fitsBeside(int width) const { return oneLineWidth() <= titleWidthBeside(width); }

        QLabel* m_title;
        QWidget* m_field;
        QBoxLayout* m_layout;
    };

} // namespace

// Shows are appended to `shows`, and the one-argument form uses the editor's own list.
FieldBinder::FieldBinder(RuleEditor& editor, std::vector<std::function<void(const Rule&)>>& shows)
    : m_editor(editor)
    , m_shows(shows)
{
}

FieldBinder::FieldBinder(RuleEditor& editor)
    : FieldBinder(editor, editor.m_shows)
{
}

// When `access.write` returns no rule, nothing is committed.
template <class Value>
void FieldBinder::write(RuleEditor& editor, const FieldAccess<Value>& access, Value value,
    const std::optional<std::string>& typingKey)
{
    if (auto changed = access.write(editor.rule(), std::move(value)))
        editor.commit(std::move(*changed), typingKey);
}

TextField* FieldBinder::textField(
    const QString& label, const std::string& field, FieldAccess<std::string> access)
{
    // The typing key is built from the rule's id, the field and the control's current run. Commits
    // made during one run therefore carry the same key.
    auto* control = new TextField(label);
    control->setObjectName(objectName(field));
    // With the control as the connection's context, the connection ends when the control is
    // deleted.
    QObject::connect(control, &TextField::typed, control,
        [editor = &m_editor, control, field, access](const std::string& text) {
            write(*editor, access, text, typingKey(editor->rule().id, field, control->run()));
        });
    // When the rule gives no value for this field, the control keeps what it shows.
    m_shows.push_back([control, access](const Rule& rule) {
        if (auto value = access.read(rule))
            control->showStoredText(*value);
    });
    // The new show runs at once with the editor's current rule, so the control starts filled.
    m_shows.back()(m_editor.rule());
    return control;
}

// `Value(value)` turns the signal's argument into the field's type, for example the combo box's
// `int` index or the check box's `bool`.
template <class Control, class Signal, class Value, class Show>
Control* FieldBinder::bound(Control* control, const std::string& field, Signal changed,
    FieldAccess<Value> access, Show show)
{
    control->setObjectName(objectName(field));
    QObject::connect(control, changed, control,
        [editor = &m_editor, access](auto value) { write(*editor, access, Value(value)); });
    m_shows.push_back([control, access, show](const Rule& rule) {
        if (auto value = access.read(rule))
            show(*control, *value);
    });
    m_shows.back()(m_editor.rule());
    return control;
}

QCheckBox* FieldBinder::toggle(
    const QString& label, const std::string& field, FieldAccess<bool> access)
{
    // `clicked` is the user's alone: showing a value emits only `toggled`.
    return bound(new QCheckBox(label), field, &QCheckBox::clicked, std::move(access),
        [](QCheckBox& control, bool value) {
            // An unchanged value is left alone. A changed one is set with the box's signals
            // blocked, so no listener hears a value that came from the rule.
            if (control.isChecked() == value)
                return;
            QSignalBlocker blocker(&control);
            control.setChecked(value);
        });
}

IntegerField* FieldBinder::integerField(
    const QString& label, const std::string& field, FieldAccess<std::int64_t> access)
{
    return bound(new IntegerField(label), field, &IntegerField::valueCommitted, std::move(access),
        [](IntegerField& control, std::int64_t value) { control.setValue(value); });
}

QWidget* FieldBinder::numberRow(const QString& label, const std::string& field,
    FieldAccess<std::int64_t> access, int fieldWidth)
{
    // `numberRow` fixes the field's width, which `NumberRow` uses in its beside-or-above
    // arithmetic.
    auto* control = integerField(label, field, std::move(access));
    control->setFixedWidth(fieldWidth);
    return new NumberRow(label, control);
}

QWidget* FieldBinder::pickerRow(const QString& label, const std::string& field,
    const QStringList& entries, FieldAccess<int> access)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(label, row);
    auto* picker = new QComboBox(row);
    nameChoices(*picker, label);
    takeWheelOnlyWhenFocused(*picker);
    // The entries are texts of their own, never read as rich text; each stands for its place.
    for (int index = 0; index < entries.size(); ++index)
        picker->addItem(entries[index], index);
    // `activated` is the user's alone; `currentIndexChanged` also follows what is shown.
    auto* control = bound(
        picker, field, &QComboBox::activated, std::move(access), [](QComboBox& shown, int index) {
            if (shown.currentIndex() == index)
                return;
            QSignalBlocker blocker(&shown);
            shown.setCurrentIndex(index);
        });
    title->setBuddy(control);
    layout->addWidget(title);
    layout->addWidget(control);
    // The stretch keeps the picker at its own width at the left.
    layout->addStretch(1);
    return row;
}

Stepper* FieldBinder::stepper(const QString& labelFormat, const std::string& field,
    std::int64_t minimum, std::int64_t maximum, FieldAccess<std::int64_t> access)
{
    return bound(new Stepper(labelFormat, minimum, maximum), field, &Stepper::stepped,
        std::move(access), [](Stepper& control, std::int64_t value) { control.setValue(value); });
}

TokenPicker* FieldBinder::tokenPicker(FieldAccess<std::string> access)
{
    // The picker's closures may outlive the editor. After the editor is gone, reading gives an
    // empty text and writing does nothing.
    QPointer<RuleEditor> editor(&m_editor);
    return new TokenPicker({ [editor, access]() -> std::string {
                                if (!editor)
                                    return {};
                                return access.read(editor->rule()).value_or(std::string());
                            },
        [editor, access](std::string text) {
            if (editor)
                write(*editor, access, std::move(text));
        } });
}

} // namespace sorvik
