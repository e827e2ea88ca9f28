/*
 * Turns a list of rules into work done once per batch, then applies it to each file's name. The
 * constructor runs `prepare` on every rule: it compiles find expressions, parses lists, and builds
 * date templates and AI metadata keys. It then walks the rules backwards to give each one a length
 * limit. `m_rules`, `m_preparations` and `m_lengthLimits` are indexed by the same position.
 * `apply` splits the name into base and extension and runs each applying rule through `RuleStep`
 * in order. It stops early on a stop request, or when a rule leaves the name past its limit.
 */
#include "engine/pipeline/prepared_rules.h"

#include "engine/model/text.h"
#include "engine/pipeline/padded_number.h"
#include "engine/pipeline/rename_engine.h"
#include "engine/pipeline/token_resolver.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include <unicode/uchar.h>

namespace sorvik {

namespace {

    // Digits of the bijective base 26 used by `alphaNumber`.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A greedy table for `romanNumber`: values descend and include the subtractive pairs. So 1994
    // takes M, CM, XC, IV and gives MCMXCIV.
    constexpr std::array<std::pair<std::int64_t, std::string_view>, 13> romanNumerals { {
        { 1000, "M" },
        { 900, "CM" },
        { 500, "D" },
        { 400, "CD" },
        { 100, "C" },
        { 90, "XC" },
        { 50, "L" },
        { 40, "XL" },
        { 10, "X" },
        { 9, "IX" },
        { 5, "V" },
        { 4, "IV" },
        { 1, "I" },
    } };
    constexpr std::string_view defaultDateFormat = "yyyy-MM-dd";
    // Both arrays are read by index in the AI step: 0 title, 1 type, 2 date, 3 party. A rule's own
    // keys are built from `aiFields`, and `sharedAIKeys` are the fallbacks.
    constexpr std::array<std::string_view, 4> aiFields { "title", "type", "date", "party" };
    constexpr std::array<std::string_view, 4> sharedAIKeys { "ai.title", "ai.type", "ai.date",
        "ai.party" };
    constexpr std::string_view aiJoiner = "_";
    // Besides scalars with Emoji_Presentation, a character holding either of these is counted as
    // emoji and is dropped whole by `removeEmoji`.
    constexpr char32_t combiningEnclosingKeycap = 0x20E3;
    constexpr char32_t variationSelector16 = 0xFE0F;

    /// The form in which texts are compared ignoring letter case: lower-cased and composed,
    /// so that canonically equivalent texts compare equal byte for byte.
    std::string folded(std::string_view value) { return text::nfc(text::lowercased(value)); }

    // Any value other than first or last maps to all.
    Regex::Occurrence regexOccurrence(Occurrence occurrence)
    {
        switch (occurrence) {
        case Occurrence::first:
            return Regex::Occurrence::first;
        case Occurrence::last:
            return Regex::Occurrence::last;
        case Occurrence::all:
            break;
        }
        return Regex::Occurrence::all;
    }

    /// Byte offset of the first occurrence of `needle` (literal, case-sensitive) that begins
    /// and ends between two characters, so that cutting or inserting there never splits one.
    std::optional<std::size_t> findWhole(std::string_view haystack, std::string_view needle)
    {
        // An empty needle finds nothing, so an empty before, after or marker setting leaves the
        // name as it is.
        if (needle.empty())
            return std::nullopt;
        auto found = haystack.find(needle);
        if (found == std::string_view::npos)
            return std::nullopt;
        // In ASCII without CR, every byte offset is taken as a boundary, so the first find is
        // already whole. A CR is excluded because it may form one character with the byte after
        // it.
        if (text::isAscii(haystack) && haystack.find('\r') == std::string_view::npos)
            return found;
        auto boundaries = text::characterBoundaries(haystack);
        auto isBoundary = [&boundaries](std::size_t offset) {
            return std::binary_search(boundaries.begin(), boundaries.end(), offset);
        };
        // Later occurrences are tried too, overlapping ones included (`found + 1`), until one
        // starts and ends on boundaries. For "e" in an "e" followed by U+0301, offset 1 is no
        // boundary, so nothing is found.
        for (; found != std::string_view::npos; found = haystack.find(needle, found + 1)) {
            if (isBoundary(found) && isBoundary(found + needle.size()))
                return found;
        }
        return std::nullopt;
    }

    /// A count from the settings as a number of characters: negative counts are none.
    std::size_t characterCountSetting(std::int64_t value)
    {
        // For example, -3 becomes 0.
        return static_cast<std::size_t>(std::max<std::int64_t>(value, 0));
    }

    bool isEmojiCharacter(std::string_view character)
    {
        for (char32_t scalar : text::scalars(character)) {
            if (scalar == combiningEnclosingKeycap || scalar == variationSelector16
                || u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_EMOJI_PRESENTATION))
                return true;
        }
        return false;
    }

    void removeEmoji(std::string& name)
    {
        // No ASCII character is presented as an emoji by default.
        if (text::isAscii(name))
            return;
        std::string result;
        result.reserve(name.size());
        // A character is dropped whole when any of its scalars marks it as emoji, so a base joined
        // to U+FE0F goes together with the selector.
        for (auto character : text::characters(name)) {
            if (!isEmojiCharacter(character))
                result.append(character);
        }
        name = std::move(result);
    }

    std::string alphaNumber(std::int64_t number)
    {
        // Numbers below 1 are written as 1. Trace for 28: (27 % 26) = 1 gives B, then remaining
        // becomes 27 / 26 = 1, which gives A. Reversed, that is "AB". Likewise 26 gives Z and 27
        // gives AA.
        std::int64_t remaining = std::max<std::int64_t>(number, 1);
        std::string letters;
        while (true) {
            letters.push_back(alphabet[static_cast<std::size_t>((remaining - 1) % 26)]);
            if (remaining <= 26)
                break;
            remaining = (remaining - 1) / 26;
        }
        std::reverse(letters.begin(), letters.end());
        return letters;
    }

    std::string romanNumber(std::int64_t number)
    {
        // Only 1 to 3999 are written as numerals; 0 or 4000, for example, come out in decimal.
        if (number < 1 || number > 3999)
            return std::to_string(number);
        std::string numerals;
        for (const auto& [value, numeral] : romanNumerals) {
            while (number >= value) {
                numerals.append(numeral);
                number -= value;
            }
        }
        return numerals;
    }

    /// The base name a list value gives: without its extension when it ends with the working
    /// one (ignoring letter case), so that a list may name files with or without it.
    std::string listedBaseName(std::string_view value, std::string_view ext)
    {
        if (ext.empty())
            return std::string(value);
        // Folding both sides lets "Scan.PDF" match the extension "pdf" and give "Scan". The cut is
        // by characters of `ext` plus the dot, not by folded bytes.
        std::string ending = folded(std::string(".").append(ext));
        if (!folded(value).ends_with(ending))
            return std::string(value);
        return std::string(text::dropLast(value, text::characterCount(ext) + 1));
    }

    /// Runs the single-form transform over the working name with `options`. The working name
    /// stands as the last path component of a file beside the real one, so only its text
    /// after a "/" takes part; the extension never does.
    void transformWorkingName(
        std::string& name, const RenameOptions& options, const RenameContext& context)
    {
        // The text up to and including the last "/" is removed from the name, not kept aside.
        if (auto slash = name.rfind('/'); slash != std::string::npos)
            name.erase(0, slash + 1);
        // The transform of nothing is nothing (no numbering or date is asked of it).
        if (name.empty())
            return;
        name = RenameEngine::transformBaseName(
            std::move(name), context.item, context.index, options, nullptr, nullptr);
    }

    /// The effect of one rule on the working name and extension. What it renders or
    /// replaces stops being made once it is longer than `limit`, the longest the full name
    /// may be after the rule.
    struct RuleStep {
        // References to the run's state: `name` and `ext` are changed in place, and `position`
        // finds this rule's entries in `rules`.
        const PreparedRules& rules;
        std::size_t position;
        const PreparedRules::Preparation& preparation;
        const RenameContext& context;
        std::size_t limit;
        std::string& name;
        std::string& ext;

        void operator()(const ReplaceConfig& config) const
        {
            // There is no expression when the find text was empty or did not compile.
            if (!preparation.find)
                return;
            auto occurrence = regexOccurrence(config.occurrence);
            // Scope picks the name, the extension, or both; each part is replaced on its own, so a
            // match never spans the dot.
            if (config.scope != ReplaceScope::ext)
                name = preparation.find->replacing(name, config.replacement, occurrence, limit);
            if (config.scope != ReplaceScope::name)
                ext = preparation.find->replacing(ext, config.replacement, occurrence, limit);
        }

        void operator()(const RemoveConfig& config) const
        {
            // Each cut works on the result of the last: first and last counts, then the range,
            // then before and after. For example, "IMG_0042" with first 4 gives "0042".
            if (config.first > 0)
                name = std::string(text::dropFirst(name, characterCountSetting(config.first)));
            if (config.last > 0)
                name = std::string(text::dropLast(name, characterCountSetting(config.last)));
            // The range is half-open over character positions and clamped into the name. With 5
            // characters, start -2 and end 9 become 0 and 5, and the name is emptied.
            if (config.rangeStart < config.rangeEnd) {
                auto boundaries = text::characterBoundaries(name);
                auto count = static_cast<std::int64_t>(boundaries.size() - 1);
                auto start = std::min(std::max<std::int64_t>(config.rangeStart, 0), count);
                auto end = std::min(std::max(config.rangeEnd, start), count);
                auto from = boundaries[static_cast<std::size_t>(start)];
                name.erase(from, boundaries[static_cast<std::size_t>(end)] - from);
            }
            // The text before the first whole `before` is cut, and so is the text after the first
            // whole `after`; both markers stay.
            if (auto found = findWhole(name, config.before))
                name.erase(0, *found);
            if (auto found = findWhole(name, config.after))
                name.erase(*found + config.after.size());
        }

        void operator()(const CleanConfig& config) const
        {
            // Emoji go first, then the working-name transform runs with the other clean options.
            if (config.emoji)
                removeEmoji(name);
            RenameOptions options;
            options.removeWeird = config.weird;
            options.stripAccents = config.accents;
            options.removeDigits = config.digits;
            options.removeBrackets = config.brackets;
            options.tidy = config.tidy;
            transformWorkingName(name, options, context);
        }

        void operator()(const CaseConfig& config) const
        {
            // Pascal case lowercases and then capitalizes each word and joins them with nothing
            // between. It bypasses `transformWorkingName`, so the name is not cut at a "/".
            if (!config.pascal) {
                RenameOptions options;
                options.caseStyle = config.style;
                transformWorkingName(name, options, context);
                return;
            }
            std::string joined;
            for (const auto& word : RenameEngine::splitWords(name))
                joined += text::capitalized(text::lowercased(word));
            name = std::move(joined);
        }

        void operator()(const SpaceConfig& config) const
        {
            RenameOptions options;
            options.spaceMode = config.mode;
            transformWorkingName(name, options, context);
        }

        void operator()(const InsertConfig& config) const
        {
            // Rendered once against the name and extension as they stand before the insertion, and
            // bounded by `limit`.
            std::string inserted = TokenResolver::render(config.text, context, name, ext, limit);
            switch (config.position) {
            case InsertPosition::prefix:
                name.insert(0, inserted);
                break;
            case InsertPosition::suffix:
                name.append(inserted);
                break;
            case InsertPosition::index: {
                auto boundaries = text::characterBoundaries(name);
                // `boundaries.size() - 1` is the character count, so an index past the end
                // appends: for "abc", index 10 inserts at byte 3.
                auto at = std::min(characterCountSetting(config.index), boundaries.size() - 1);
                name.insert(boundaries[at], inserted);
                break;
            }
            case InsertPosition::afterText:
                // Without a whole occurrence of the marker, nothing is inserted.
                if (auto found = findWhole(name, config.marker))
                    name.insert(*found + config.marker.size(), inserted);
                break;
            }
        }

        void operator()(const NumberingConfig& config) const
        {
            // The number is start + ordinal × step. For example, start 1, step 2 and ordinal 3
            // give 7.
            std::int64_t ordinal = config.perFolder ? context.folderIndex : context.index;
            std::int64_t product = 0;
            std::int64_t number = 0;
            // A number beyond 64 bits cannot be written; the rule then leaves the name alone.
            if (__builtin_mul_overflow(ordinal, config.step, &product)
                || __builtin_add_overflow(config.start, product, &number))
                return;
            std::string numberText;
            switch (config.style) {
            case NumberStyle::decimal:
                numberText = RenamePipeline::paddedNumber(number, config.padding);
                break;
            case NumberStyle::alpha:
                numberText = alphaNumber(number);
                break;
            case NumberStyle::roman:
                numberText = romanNumber(number);
                break;
            }
            switch (config.placement) {
            case NumberPlacement::prefix:
                name.insert(0, numberText + config.separator);
                break;
            case NumberPlacement::suffix:
                name.append(config.separator).append(numberText);
                break;
            // Replace puts the number in place of the name, after `baseText` and the separator
            // when there is one: "Trip", "-" and "007" give "Trip-007".
            case NumberPlacement::replace:
                name = config.baseText.empty() ? numberText
                                               : config.baseText + config.separator + numberText;
                break;
            }
        }

        void operator()(const DateConfig& config) const
        {
            // The template was built once in `prepare`; the date goes before or after the name
            // with the separator between.
            if (config.source == DateSource::none)
                return;
            std::string date
                = TokenResolver::render(preparation.dateTemplate, context, name, ext, limit);
            if (config.placement == Placement::prefix)
                name = date + config.separator + name;
            else
                name = name + config.separator + date;
        }

        void operator()(const PatternConfig& config) const
        {
            // The rendered template becomes the whole base name; the extension is kept.
            name = TokenResolver::render(config.templateText, context, name, ext, limit);
        }

        void operator()(const LimitConfig& config) const
        {
            // A negative maximum empties the name. For "holiday" with 3, the start "hol" is kept,
            // or the end "day" with `keepEnd`.
            auto kept = characterCountSetting(config.maxCharacters);
            name
                = std::string(config.keepEnd ? text::suffix(name, kept) : text::prefix(name, kept));
        }

        void operator()(const ExtConfig& config) const
        {
            switch (config.mode) {
            case ExtMode::keep:
                break;
            case ExtMode::lower:
                ext = text::lowercased(ext);
                break;
            case ExtMode::upper:
                ext = text::uppercased(ext);
                break;
            case ExtMode::change:
                // Dots and spaces are trimmed off the value's ends, so ".PNG " gives "PNG"; a
                // value made only of them removes the extension.
                ext = std::string(text::trimming(config.value, ". "));
                break;
            case ExtMode::remove:
                ext.clear();
                break;
            }
        }

        void operator()(const ListConfig& config) const
        {
            if (!preparation.listRows)
                return;
            const auto& listRows = *preparation.listRows;
            std::string_view value;
            // By position, the file's index picks the row and its last column is the new name. By
            // name, the row found through the first column gives its second column.
            if (!config.byName) {
                // A file past the list's rows, or with an empty row, keeps its name.
                if (context.index < 0
                    || static_cast<std::uint64_t>(context.index) >= listRows.size())
                    return;
                const auto& row = listRows[static_cast<std::size_t>(context.index)];
                if (row.empty())
                    return;
                value = row.back();
            } else {
                auto found = rules.listRowMatching(position, context.item);
                if (!found)
                    return;
                value = listRows[*found][1];
            }
            // A listed value that ends in the working extension loses it, so "Report.pdf" and
            // "Report" both give "Report" for a .pdf file.
            name = listedBaseName(value, ext);
        }

        void operator()(const AIConfig& config) const
        {
            // The rule's own key wins over the shared one when it exists, even if its value is
            // empty.
            auto field = [this](std::size_t index) -> std::string_view {
                const auto& metadata = context.metadata;
                if (auto own = metadata.find(preparation.aiKeys[index]); own != metadata.end())
                    return own->second;
                if (auto shared = metadata.find(sharedAIKeys[index]); shared != metadata.end())
                    return shared->second;
                return {};
            };
            std::string_view title = field(0);
            // Without a title, the rule leaves the name alone.
            if (title.empty())
                return;
            std::string_view date = config.includeDate ? field(2) : std::string_view();
            std::vector<std::string_view> parts;
            // Empty parts are skipped, so no joiner is doubled: in documents mode, type "invoice"
            // and title "Rent", with no date or party, give "invoice_Rent".
            if (config.mode == AIMode::documents)
                parts = { date, field(1), field(3), title };
            else
                parts = { date, title };
            std::string joined;
            for (auto part : parts) {
                if (part.empty())
                    continue;
                if (!joined.empty())
                    joined.append(aiJoiner);
                joined.append(part);
            }
            name = std::move(joined);
        }

        void operator()(const OrganizeConfig&) const
        {
            // The subfolder is the pipeline's matter; the name stays as it is.
        }
    };

    /// Whether a rule of a kind may leave the full name shorter than it found it: all but
    /// those that only add to the name, or leave it alone.
    struct MayShorten {
        // Insert and date rules only add to the name and organize rules leave it alone. Numbering
        // may shorten it only by replacing it, an extension rule whenever its mode is not keep,
        // and every other kind is assumed to shorten.
        bool operator()(const InsertConfig&) const { return false; }
        bool operator()(const DateConfig&) const { return false; }
        bool operator()(const OrganizeConfig&) const { return false; }
        bool operator()(const NumberingConfig& config) const
        {
            return config.placement == NumberPlacement::replace;
        }
        bool operator()(const ExtConfig& config) const { return config.mode != ExtMode::keep; }
        template <class Config> bool operator()(const Config&) const { return true; }
    };

    /// Whether the rule may leave the full name shorter; its condition is not looked at.
    bool mayShorten(const Rule& rule)
    {
        // A disabled rule never runs, so it cannot shorten.
        return rule.isEnabled && std::visit(MayShorten {}, rule.kind.config);
    }

    std::size_t fullLength(const std::string& name, const std::string& ext)
    {
        // The 1 is for the dot that `joined` writes: "photo" and "jpg" give 9.
        return name.size() + (ext.empty() ? 0 : ext.size() + 1);
    }

    std::string joined(std::string name, const std::string& ext)
    {
        if (ext.empty())
            return name;
        name.push_back('.');
        name.append(ext);
        return name;
    }

    PreparedRules::Preparation prepare(const Rule& rule)
    {
        PreparedRules::Preparation preparation;
        if (const auto* replace = std::get_if<ReplaceConfig>(&rule.kind.config)) {
            // An empty find text prepares nothing, so the replace step returns early.
            if (replace->find.empty())
                return preparation;
            bool caseInsensitive = !replace->caseSensitive;
            if (replace->regex) {
                // Validity is judged by the expression's text alone. A case-insensitive one is
                // compiled a second time without the flag, while a case-sensitive one reuses the
                // first result.
                preparation.find = Regex::tryCompile(replace->find, caseInsensitive);
                preparation.hasInvalidExpression = caseInsensitive
                    ? !Regex::tryCompile(replace->find).has_value()
                    : !preparation.find.has_value();
            } else {
                // A plain find text becomes an escaped pattern, so it matches literally under the
                // same case setting.
                preparation.find
                    = Regex::tryCompile(Regex::escapedPattern(replace->find), caseInsensitive);
            }
        } else if (const auto* list = std::get_if<ListConfig>(&rule.kind.config)) {
            try {
                // A list that fails to parse leaves `listRows` unset, and the list step then does
                // nothing.
                preparation.listRows = CSVParser::parse(list->text);
            } catch (const Error&) {
                return preparation;
            }
            if (!list->byName)
                return preparation;
            const auto& listRows = *preparation.listRows;
            for (std::size_t row = 0; row < listRows.size(); ++row) {
                // Only two-column rows can be looked up by name. Keys are folded, and
                // `try_emplace` keeps the earliest row of a repeated name.
                if (listRows[row].size() == 2)
                    preparation.listRowByName.try_emplace(folded(listRows[row][0]), row);
            }
        } else if (const auto* date = std::get_if<DateConfig>(&rule.kind.config)) {
            // For example, source modified with an empty format gives
            // "{date.modified:yyyy-MM-dd}".
            std::string_view token = date->source == DateSource::modified ? "date.modified"
                : date->source == DateSource::created                     ? "date.created"
                                                                          : "today";
            std::string_view format = date->format.empty() ? defaultDateFormat : date->format;
            preparation.dateTemplate
                = std::string("{").append(token).append(":").append(format).append("}");
        } else if (std::holds_alternative<AIConfig>(rule.kind.config)) {
            // Keys take the form "ai.<id>.title" and so on, in the order of `aiFields`.
            std::string prefix = "ai." + rule.id.text() + ".";
            for (std::size_t index = 0; index < aiFields.size(); ++index)
                preparation.aiKeys[index] = prefix + std::string(aiFields[index]);
        }
        return preparation;
    }

} // namespace

PreparedRules::PreparedRules(std::vector<Rule> rules)
    : m_rules(std::move(rules))
{
    m_preparations.reserve(m_rules.size());
    for (const Rule& rule : m_rules) {
        m_preparations.push_back(prepare(rule));
        // This records whether any enabled AI rule exists, whatever its condition.
        if (rule.isEnabled && std::holds_alternative<AIConfig>(rule.kind.config))
            m_hasEnabledAIRule = true;
    }
    // A rule gets `workingNameLimit` when a later rule may shorten the name; otherwise it gets the
    // engine's limit. Its own `mayShorten` does not count. For insert, remove, insert, only the
    // first insert gets `workingNameLimit`.
    m_lengthLimits.assign(m_rules.size(), RenameEngine::nameLengthLimit);
    bool isShortenedLater = false;
    // `position-- > 0` visits size-1 down to 0 without unsigned wrap-around.
    for (std::size_t position = m_rules.size(); position-- > 0;) {
        if (isShortenedLater)
            m_lengthLimits[position] = workingNameLimit;
        isShortenedLater = isShortenedLater || mayShorten(m_rules[position]);
    }
}

bool PreparedRules::applies(std::size_t position, const FileItem& item) const
{
    const Rule& rule = m_rules[position];
    // A rule with no condition applies to every file; a disabled one applies to none.
    return rule.isEnabled && (!rule.condition || rule.condition->matches(item));
}

std::optional<std::size_t> PreparedRules::listRowMatching(
    std::size_t position, const FileItem& item) const
{
    const auto& byName = m_preparations[position].listRowByName;
    std::string name = item.name();
    // There is no match when no row can be looked up by name, or when the name is not valid UTF-8.
    if (byName.empty() || !text::isValidUtf8(name))
        return std::nullopt;
    std::optional<std::size_t> first;
    // The full name and the base name are both looked up, and the lower row wins: row 3 for
    // "a.txt" and row 1 for "a" give 1.
    for (const std::string& candidate : { name, item.baseName() }) {
        if (auto found = byName.find(folded(candidate)); found != byName.end())
            first = std::min(first.value_or(found->second), found->second);
    }
    return first;
}

std::string PreparedRules::apply(const RenameContext& context, std::stop_token stop) const
{
    const FileItem& item = context.item;
    std::string name = item.name();
    // A name that is not valid UTF-8 is returned as it is, and no rule runs.
    if (!text::isValidUtf8(name))
        return name;
    // Folders have no extension. A file's extension and its dot are cut off the working name and
    // joined back at the end.
    std::string ext = item.isDirectory ? std::string() : extensionOfName(name);
    if (!ext.empty())
        name.resize(name.size() - ext.size() - 1);
    for (std::size_t position = 0; position < m_rules.size(); ++position) {
        // A stop request ends the run, yet what the earlier rules made is still returned,
        // shortened.
        if (stop.stop_requested())
            break;
        if (!applies(position, item))
            continue;
        std::size_t limit = m_lengthLimits[position];
        std::visit(
            RuleStep { *this, position, m_preparations[position], context, limit, name, ext },
            m_rules[position].kind.config);
        // Past its limit a name cannot become valid again (or, past the longest path, is not
        // carried further): the rules after it are not run.
        if (fullLength(name, ext) > limit)
            return RenameEngine::shortened(joined(std::move(name), ext));
    }
    // `shortened` gets the rejoined name here just as on the early return above.
    return RenameEngine::shortened(joined(std::move(name), ext));
}

} // namespace sorvik
