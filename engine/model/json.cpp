/*
 * Implements the strict reading and the stored writing of JSON documents. Each decoder refuses
 * values of the wrong JSON type by throwing a DecodeError. As enclosing decoders catch and rethrow
 * that error, each one adds its key or index to the front of the error's path. `parse` turns
 * nlohmann's failures into DecodeError; when a number overflows, it reads the text a second time
 * with a SAX handler that tracks the path of containers, so that it can name the number and where
 * it sits. `serialize` walks the value recursively and hands keys and strings to `appendString`
 * from json_stream.h.
 */
#include "engine/model/json.h"

#include "engine/model/json_stream.h"

#include <cmath>
#include <limits>
#include <vector>

namespace sorvik::json {

// The base Error is given the bare reason, but `what()` is overridden to return `m_message`, which
// `rebuildMessage` must set in every constructor and after every change to the path.
DecodeError::DecodeError(std::string reason)
    : Error(reason)
    , m_reason(std::move(reason))
{
    rebuildMessage();
}

DecodeError::DecodeError(std::string reason, std::string path)
    : Error(reason)
    , m_reason(std::move(reason))
    , m_path(std::move(path))
{
    rebuildMessage();
}

void DecodeError::prependKey(std::string_view key)
{
    // A path that begins with an index joins without a dot: key "rules" before "[2].kind" gives
    // "rules[2].kind", and before "kind" it gives "rules.kind".
    if (m_path.empty() || m_path.front() == '[')
        m_path = std::string(key) + m_path;
    else
        m_path = std::string(key) + "." + m_path;
    rebuildMessage();
}

void DecodeError::prependIndex(std::size_t index)
{
    // Index 2 before "kind" gives "[2].kind", and before "[0]" it gives "[2][0]".
    std::string component = "[" + std::to_string(index) + "]";
    if (m_path.empty() || m_path.front() == '[')
        m_path = component + m_path;
    else
        m_path = component + "." + m_path;
    rebuildMessage();
}

void DecodeError::rebuildMessage()
{
    // With no path the message is the reason alone; with a path it is, for example, "rules[2]:
    // Missing key \"kind\"".
    m_message = m_path.empty() ? m_reason : m_path + ": " + m_reason;
}

std::string describeType(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    default:
        return "an unknown value";
    }
}

void requireObject(const Json& value)
{
    if (!value.is_object())
        throw DecodeError("Expected an object but found " + describeType(value));
}

std::string Decoder<std::string>::decode(const Json& value)
{
    if (!value.is_string())
        throw DecodeError("Expected a string but found " + describeType(value));
    return value.get_ref<const std::string&>();
}

bool Decoder<bool>::decode(const Json& value)
{
    if (!value.is_boolean())
        throw DecodeError("Expected a boolean but found " + describeType(value));
    return value.get<bool>();
}

std::int64_t Decoder<std::int64_t>::decode(const Json& value)
{
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        // An unsigned value above the largest int64, such as 9223372036854775808, fails here
        // instead of wrapping round to a negative number.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeError(
                "Number " + std::to_string(number) + " does not fit in a 64-bit integer");
        return static_cast<std::int64_t>(number);
    }
    // Only integers stored as signed reach this test. Floats, booleans and every other type fall
    // through to the type error.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    throw DecodeError("Expected an integer but found " + describeType(value));
}

std::uint64_t Decoder<std::uint64_t>::decode(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    // A value that nlohmann stores as signed is refused, and its number is named in the text,
    // rather than being converted.
    if (value.is_number_integer())
        throw DecodeError("Number " + std::to_string(value.get<std::int64_t>())
            + " does not fit in an unsigned 64-bit integer");
    throw DecodeError("Expected an integer but found " + describeType(value));
}

double Decoder<double>::decode(const Json& value)
{
    if (!value.is_number())
        throw DecodeError("Expected a number but found " + describeType(value));
    // Integers pass `is_number` too, so they are accepted and converted to double.
    return value.get<double>();
}

const Json& member(const Json& object, std::string_view key)
{
    requireObject(object);
    auto found = object.find(key);
    if (found == object.end())
        throw DecodeError("Missing key \"" + std::string(key) + "\"");
    // An explicit null is refused with the key placed in the path. A missing key names the key in
    // its reason instead.
    if (found->is_null()) {
        DecodeError error("Unexpected null value");
        error.prependKey(key);
        throw error;
    }
    return *found;
}

namespace {

    /// Follows a document's values to the first number the parser refuses as out of range.
    class OutOfRangeLocator final : public Json::json_sax_t {
    public:
        const std::optional<OutOfRangeNumber>& found() const { return m_found; }

        bool null() override { return value(); }
        bool boolean(bool) override { return value(); }
        bool number_integer(number_integer_t) override { return value(); }
        bool number_unsigned(number_unsigned_t) override { return value(); }
        bool number_float(number_float_t, const string_t&) override { return value(); }
        bool string(string_t&) override { return value(); }
        bool binary(binary_t&) override { return value(); }
        bool start_object(std::size_t) override
        {
            // Each container pushes a level. Objects keep their latest key; arrays count the
            // values read so far.
            m_levels.push_back({ false, 0, {} });
            return true;
        }
        bool key(string_t& key) override
        {
            // Each key replaces the one before, so the path always names the member that is being
            // read.
            m_levels.back().key = key;
            return true;
        }
        bool end_object() override { return endContainer(); }
        bool start_array(std::size_t) override
        {
            m_levels.push_back({ true, 0, {} });
            return true;
        }
        bool end_array() override { return endContainer(); }
        bool parse_error(std::size_t position, const std::string& lastToken,
            const nlohmann::detail::exception& error) override
        {
            // The overflow of a number (its code is 406) is told once its text is read.
            if (error.id == 406 && position >= lastToken.size())
                m_found = OutOfRangeNumber { path(), lastToken, position - lastToken.size() };
            // Returning false stops the parse at its first error of any kind, so an overflow is
            // recorded only when it is the first failure. The position guard keeps the offset from
            // going below zero.
            return false;
        }

    private:
        struct Level {
            bool isArray = false;
            /// An array's values so far: the index of the next.
            std::size_t count = 0;
            /// An object's last key.
            std::string key;
        };

        bool value()
        {
            // A value is counted once it has been read, so while a value is being read the count
            // is that value's index. Through `endContainer`, a finished container counts as one
            // value of its parent.
            if (!m_levels.empty() && m_levels.back().isArray)
                ++m_levels.back().count;
            return true;
        }

        bool endContainer()
        {
            // The level is popped before counting, so the finished container is counted in its
            // parent's level.
            m_levels.pop_back();
            return value();
        }

        /// The path of the value being read.
        std::string path() const
        {
            // The levels for key "presets", index 0 and key "rules" give "presets[0].rules". An
            // object inside a top-level array gives "[0].x".
            std::string path;
            for (const Level& level : m_levels) {
                if (level.isArray) {
                    path += "[" + std::to_string(level.count) + "]";
                    continue;
                }
                if (!path.empty())
                    path += ".";
                path += level.key;
            }
            return path;
        }

        std::vector<Level> m_levels;
        std::optional<OutOfRangeNumber> m_found;
    };

} // namespace

std::optional<OutOfRangeNumber> findOutOfRangeNumber(std::string_view text)
{
    OutOfRangeLocator locator;
    // The result of `sax_parse` is not used: `m_found` is set only when the parse stopped on an
    // overflow.
    Json::sax_parse(text, &locator);
    return locator.found();
}

std::string outOfRangeReason(std::string_view number)
{
    // A number of 400 digits is shown as its first 24 characters followed by an ellipsis.
    constexpr std::size_t shownLength = 24;
    std::string shown(number.substr(0, shownLength));
    if (number.size() > shownLength)
        shown += "\u2026";
    return "The number " + shown + " is out of range";
}

Json parse(std::string_view text)
{
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::out_of_range& error) {
        if (auto number = findOutOfRangeNumber(text))
            throw DecodeError(outOfRangeReason(number->number), number->path);
        // If the second reading finds no overflow, the failure is reported as invalid JSON with
        // nlohmann's own text.
        throw DecodeError(std::string("The data is not valid JSON: ") + error.what());
    } catch (const nlohmann::json::exception& error) {
        throw DecodeError(std::string("The data is not valid JSON: ") + error.what());
    }
}

namespace {

    std::string scalarText(const Json& value)
    {
        // nlohmann writes NaN and infinities as null, which would not read back as the number
        // that was stored; refuse them like any value that cannot be encoded.
        if (value.is_number_float() && !std::isfinite(value.get<double>()))
            throw Error("The data couldn’t be written because it isn’t in the correct format.");
        return value.dump();
    }

    void write(const Json& value, int depth, std::string& out)
    {
        // Indentation is two spaces for each level of depth.
        auto indent = [&out](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
        if (value.is_object()) {
            if (value.empty()) {
                // An empty container is written as its opening bracket, a blank line, and its
                // closing bracket at the container's own depth; at depth 0 that is "{\n\n}".
                out += "{\n\n";
                indent(depth);
                out += "}";
                return;
            }
            out += "{\n";
            bool first = true;
            // nlohmann's object type is an ordered map keyed by std::string: iteration is
            // already in sorted key order.
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += ",\n";
                first = false;
                indent(depth + 1);
                appendString(out, it.key());
                // The space on both sides of the colon gives the stored `"key" : value` form.
                out += " : ";
                write(it.value(), depth + 1, out);
            }
            out += "\n";
            indent(depth);
            out += "}";
            return;
        }
        if (value.is_array()) {
            if (value.empty()) {
                out += "[\n\n";
                indent(depth);
                out += "]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& element : value) {
                if (!first)
                    out += ",\n";
                first = false;
                indent(depth + 1);
                write(element, depth + 1, out);
            }
            out += "\n";
            indent(depth);
            out += "]";
            return;
        }
        // Strings, both values and keys, go through `appendString`, which does their escaping.
        // Other scalars use nlohmann's `dump`, after the check that they are finite.
        if (value.is_string())
            appendString(out, value.get_ref<const std::string&>());
        else
            out += scalarText(value);
    }

} // namespace

std::string serialize(const Json& value)
{
    std::string out;
    // Writing starts at depth 0, and no newline follows the last closing bracket.
    write(value, 0, out);
    return out;
}

} // namespace sorvik::json
