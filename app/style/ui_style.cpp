/*
 * Derives the program's fonts and text colours from the application font and palette, and keeps
 * widgets in step when the palette changes. Each text style has a size drawn against a body of 13,
 * scaled to the body pixel size the application font has now, and a default weight. Tones are
 * either grey levels made by fading the text colour or fixed colours with a light and a dark
 * value, chosen by comparing the window's lightness with its text's. A single watcher, made on
 * first use as a child of the application, filters the application's palette-change event and
 * calls each follower whose owner still lives; setTone and followApplicationPalette register with
 * it. The rest makes plain-text labels and tooltips, escapes mnemonics and converts between
 * QString and UTF-8.
 */
#include "app/style/ui_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QStringDecoder>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace sorvik {

namespace {

    struct StyleMetrics {
        TextStyle style;
        // The size where the body is 13, the desktop size the design was drawn at.
        int designSize;
        QFont::Weight weight;
    };

    constexpr int designBodySize = 13;

    // metrics searches this table in order; a style missing from it gets the first row, body.
    constexpr std::array<StyleMetrics, 9> styleMetrics { {
        { TextStyle::body, 13, QFont::Normal },
        { TextStyle::callout, 12, QFont::Normal },
        { TextStyle::caption, 10, QFont::Normal },
        { TextStyle::headline, 13, QFont::DemiBold },
        { TextStyle::title2, 17, QFont::Normal },
        { TextStyle::title3, 15, QFont::Normal },
        { TextStyle::monospacedBody, 13, QFont::Normal },
        { TextStyle::size14, 14, QFont::Normal },
        { TextStyle::size10, 10, QFont::Normal },
    } };

    const StyleMetrics& metrics(TextStyle style)
    {
        auto found = std::find_if(styleMetrics.begin(), styleMetrics.end(),
            [style](const StyleMetrics& candidate) { return candidate.style == style; });
        return found != styleMetrics.end() ? *found : styleMetrics.front();
    }

    // Opacity of the grey tones over the text colour.
    double toneOpacity(Tone tone)
    {
        switch (tone) {
        case Tone::secondary:
            return 0.62;
        case Tone::tertiary:
            return 0.42;
        case Tone::quaternary:
            return 0.26;
        // Any other tone keeps the full opacity of the text colour.
        default:
            return 1.0;
        }
    }

    QColor withOpacity(QColor color, double opacity)
    {
        // Multiplies rather than sets, so a colour already partly transparent keeps its ratio:
        // alpha 0.8 with 0.62 gives about 0.5.
        color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
        return color;
    }

    QColor toneColor(Tone tone, QColor base, bool dark, bool disabled)
    {
        QColor color;
        // The coloured tones pick a fixed value by light or dark mode and are halved in opacity
        // when disabled; every other tone fades `base`, which for a disabled group already is that
        // group's colour.
        switch (tone) {
        case Tone::orange:
            // Deeper than the dark value in light mode, so that orange text stays readable on
            // light surfaces.
            color = dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xD4, 0x6A, 0x00);
            break;
        case Tone::green:
            color = dark ? QColor(0x32, 0xD7, 0x4B) : QColor(0x1F, 0x8A, 0x3B);
            break;
        case Tone::red:
            color = dark ? QColor(0xFF, 0x45, 0x3A) : QColor(0xD7, 0x00, 0x15);
            break;
        default:
            return withOpacity(base, toneOpacity(tone));
        }
        return disabled ? withOpacity(color, 0.5) : color;
    }

    // Calls its followers whenever the application palette changes. The application sends
    // the change to itself once, after the new palette is in place.
    class ApplicationPaletteWatcher : public QObject {
    public:
        static ApplicationPaletteWatcher* instance()
        {
            // A QPointer, so that once the application deletes the watcher a later call makes a
            // new one; before an application exists this returns null and callers skip
            // registering.
            static QPointer<ApplicationPaletteWatcher> watcher;
            if (!watcher && QCoreApplication::instance()) {
                watcher = new ApplicationPaletteWatcher(QCoreApplication::instance());
                QCoreApplication::instance()->installEventFilter(watcher);
            }
            return watcher;
        }

        void add(QObject& owner, std::function<void()> apply)
        {
            m_followers.push_back({ QPointer<QObject>(&owner), std::move(apply) });
        }

    protected:
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (watched == QCoreApplication::instance()
                && event->type() == QEvent::ApplicationPaletteChange)
                notify();
            // Returns false so the event still reaches the application and every other filter.
            return false;
        }

    private:
        struct Follower {
            QPointer<QObject> owner;
            std::function<void()> apply;
        };

        explicit ApplicationPaletteWatcher(QObject* parent)
            : QObject(parent)
        {
        }

        void notify()
        {
            // Followers whose owner has been destroyed are dropped first, so a lambda bound to a
            // deleted widget is not called.
            std::erase_if(m_followers, [](const Follower& follower) { return !follower.owner; });
            // A follower may add followers while it applies; they already saw the new palette.
            auto followers = m_followers;
            // Walking a copy keeps the loop valid when add grows m_followers meanwhile; each owner
            // is checked again because an earlier follower may have deleted it.
            for (const auto& follower : followers) {
                if (follower.owner)
                    follower.apply();
            }
        }

        std::vector<Follower> m_followers;
    };

    constexpr const char* toneProperty = "sorvikTone";

    void applyTone(QWidget& widget)
    {
        auto tone = static_cast<Tone>(widget.property(toneProperty).toInt());
        // Colours come from the application palette, not the widget's, so a tone is never faded
        // again on top of the widget's earlier tone.
        auto application = QGuiApplication::palette();
        bool dark = isDarkPalette(application);
        auto palette = widget.palette();
        // Both the label role and the text role are set in each group; the disabled group passes
        // true so the coloured tones fade by half.
        for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
            for (auto role : { QPalette::WindowText, QPalette::Text }) {
                palette.setColor(group, role,
                    toneColor(
                        tone, application.color(group, role), dark, group == QPalette::Disabled));
            }
        }
        // An equal palette is not set again, sparing the widget a palette-change event when
        // nothing changed.
        if (palette != widget.palette())
            widget.setPalette(palette);
    }

} // namespace

QFont styleFont(TextStyle style) { return styleFont(style, metrics(style).weight); }

QFont styleFont(TextStyle style, QFont::Weight weight)
{
    // The monospaced style starts from the system fixed font, the others from the application
    // font; both take the scaled pixel size, which replaces any point size.
    auto result = style == TextStyle::monospacedBody
        ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
        : QGuiApplication::font();
    result.setPixelSize(pixelSize(style));
    result.setWeight(weight);
    return result;
}

int pixelSize(TextStyle style)
{
    // QFontInfo gives the pixel size actually resolved even when the application font is set in
    // points; a result of zero or less falls back to the design body.
    int body = QFontInfo(QGuiApplication::font()).pixelSize();
    if (body <= 0)
        body = designBodySize;
    // With a body of 15 pixels, title2 is lround(15 × 17 / 13) = lround(19.6) = 20, and caption
    // lround(15 × 10 / 13) = 12.
    auto scaled = std::lround(double(body) * metrics(style).designSize / designBodySize);
    return std::max(1, static_cast<int>(scaled));
}

QFont pixelFont(int pixels, QFont::Weight weight)
{
    auto result = QGuiApplication::font();
    result.setPixelSize(std::max(1, pixels));
    result.setWeight(weight);
    return result;
}

QColor toneColor(Tone tone, const QPalette& palette, QPalette::ColorRole role)
{
    // The disabled test reads the palette's current group, so a caller sets the group before
    // calling.
    return toneColor(tone, palette.color(role), isDarkPalette(palette),
        palette.currentColorGroup() == QPalette::Disabled);
}

QColor toneColor(Tone tone) { return toneColor(tone, QGuiApplication::palette()); }

void setTone(QWidget& widget, Tone tone)
{
    // A valid property means the widget already follows the watcher; setting the tone again only
    // reapplies it, so one follower is added per widget.
    bool following = widget.property(toneProperty).isValid();
    widget.setProperty(toneProperty, static_cast<int>(tone));
    applyTone(widget);
    // The lambda holds the widget by reference; the watcher's QPointer on the widget drops the
    // follower once the widget is destroyed.
    if (!following) {
        if (auto* watcher = ApplicationPaletteWatcher::instance())
            watcher->add(widget, [&widget] { applyTone(widget); });
    }
}

bool isDarkPalette(const QPalette& palette)
{
    // Dark when the window is less light than its text: a dark grey window with white text is
    // dark, the reverse light.
    return palette.color(QPalette::Window).lightnessF()
        < palette.color(QPalette::WindowText).lightnessF();
}

void followApplicationPalette(QObject& owner, std::function<void()> apply)
{
    // Applied at once as well, so the owner does not wait for the next change to get its colours.
    apply();
    if (auto* watcher = ApplicationPaletteWatcher::instance())
        watcher->add(owner, std::move(apply));
}

void setPlainText(QLabel& label, const QString& text)
{
    // The format is set before the text, so markup in the text is shown as written rather than
    // detected and parsed.
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    return label;
}

QString plainToolTip(const QString& text)
{
    // An empty text stays empty so that no tooltip shows at all.
    if (text.isEmpty())
        return {};
    // Escapes markup characters and wraps the text as a paragraph, so long lines wrap in the
    // tooltip.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget& widget, const QString& text)
{
    widget.setToolTip(plainToolTip(text));
    // The description gets the plain text, not the converted markup.
    widget.setAccessibleDescription(text);
}

QString escapeMnemonics(const QString& text)
{
    QString escaped = text;
    // Doubling each ampersand makes Qt show it as written instead of underlining the next letter:
    // "A&B" becomes "A&&B".
    escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
    return escaped;
}

QString toQString(std::string_view utf8)
{
    // Decodes the whole buffer in one call; the size is passed explicitly since the view need not
    // end in a null, and a leading byte-order mark is kept as a character.
    QStringDecoder decoder(QStringConverter::Utf8,
        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string toUtf8(const QString& text)
{
    // Copies by byte count, so embedded null characters survive.
    auto bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace sorvik
