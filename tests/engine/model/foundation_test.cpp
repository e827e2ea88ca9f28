/*
 * Exercises the model's value types: random and parsed Uuid text, Date conversion from Unix time
 * and its JSON round trip, FileURL percent-encoding, parsing and path editing, and the strict json
 * helpers. Those helpers read typed fields, serialize with sorted keys and escaped slashes, and
 * locate numbers too large for a double. Most tests round-trip a value through text and compare it
 * by equality or bit for bit. Bad input must throw json::DecodeError, or a plain Error when
 * serializing, often with an exact message.
 */
#include "engine/model/date.h"
#include "engine/model/file_url.h"
#include "engine/model/json.h"
#include "engine/model/uuid.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace sorvik {
namespace {

    TEST(Uuid, RandomValuesAreVersionFourAndDistinct)
    {
        std::unordered_set<Uuid> seen;
        for (int index = 0; index < 1000; ++index) {
            Uuid uuid = Uuid::random();
            // The high nibble of byte 6 holds the UUID version and the top two bits of byte 8 the
            // variant, fixed at binary 10, so both checks hold for each of the thousand draws.
            EXPECT_EQ(uuid.bytes[6] >> 4, 4);
            EXPECT_EQ(uuid.bytes[8] & 0xC0, 0x80);
            // insert reports false on a repeat, so any duplicate among the thousand values fails
            // here.
            EXPECT_TRUE(seen.insert(uuid).second);
        }
    }

    TEST(Uuid, TextIsUpperCaseAndParsesEitherCase)
    {
        auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        // Parsing the upper-case text gives back the same value, so text() and parse invert each
        // other.
        EXPECT_EQ(Uuid::parse(parsed->text()), parsed);
    }

    TEST(Uuid, RejectsMalformedText)
    {
        // Each string breaks one rule: empty, no hyphens, a digit short, a digit too many, a
        // non-hex letter, an underscore for a hyphen, and a hyphen moved one place.
        for (const char* text :
            { "", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F" }) {
            EXPECT_FALSE(Uuid::parse(text)) << text;
        }
    }

    TEST(Date, FileTimesConvertExactlyAndRoundTripThroughJson)
    {
        struct Case {
            std::time_t seconds;
            long nanoseconds;
        };
        // The cases cover zero, nanoseconds at both ends of their range, and a time before Unix
        // time zero.
        for (Case time : { Case { 0, 0 }, Case { 978307200, 0 }, Case { 1700000000, 123456789 },
                 Case { 1700000000, 999999999 }, Case { -86400, 500 } }) {
            Date date = Date::fromTimespec(time.seconds, time.nanoseconds);
            Date read = json::parse(json::serialize(nlohmann::json(date))).get<Date>();
            // memcmp compares the doubles bit for bit, so a change in the last bit or in the sign
            // of zero fails where == might pass.
            EXPECT_EQ(std::memcmp(&read.seconds, &date.seconds, sizeof(double)), 0);
        }
        // Date counts seconds from Unix time 978307200, so that moment gives zero and one and a
        // half seconds after it gives 1.5.
        EXPECT_EQ(Date::fromTimespec(978307200, 0).seconds, 0.0);
        EXPECT_EQ(Date::fromUnixSeconds(978307201.5).seconds, 1.5);
    }

    TEST(Date, DecodingIsStrict)
    {
        // A JSON number decodes to a Date, but a string of digits or a boolean does not.
        EXPECT_THROW(nlohmann::json("12").get<Date>(), json::DecodeError);
        EXPECT_THROW(nlohmann::json(true).get<Date>(), json::DecodeError);
        EXPECT_EQ(nlohmann::json(12).get<Date>().seconds, 12.0);
    }

    TEST(FileURL, TextPercentEncodesEverythingButTheKeptCharacters)
    {
        struct Case {
            FileURL url;
            const char* text;
        };
        // Letters, digits and the characters in the sixth case pass unescaped. Every other byte,
        // including UTF-8 bytes and bytes that are not valid UTF-8, becomes an upper-case percent
        // escape. A folder URL ends in exactly one slash whether or not its path had one.
        const Case cases[] = {
            { FileURL("/tmp/a b.txt"), "file:///tmp/a%20b.txt" },
            { FileURL("/tmp/caf\xC3\xA9"), "file:///tmp/caf%C3%A9" },
            { FileURL("/tmp/x", true), "file:///tmp/x/" },
            { FileURL("/tmp/x/", true), "file:///tmp/x/" },
            { FileURL("/", true), "file:///" },
            { FileURL("/a/!$&'()*+,;=:@-._~"), "file:///a/!$&'()*+,;=:@-._~" },
            { FileURL("/a/%#?[]\"<>\\^`{|}"),
                "file:///a/%25%23%3F%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D" },
            { FileURL("/bytes/\xFF\x01"), "file:///bytes/%FF%01" },
        };
        for (const auto& entry : cases) {
            EXPECT_EQ(entry.url.text(), entry.text);
            auto parsed = FileURL::parse(entry.text);
            ASSERT_TRUE(parsed) << entry.text;
            // Parsing each expected text must give back an equal FileURL, folder flag included.
            EXPECT_EQ(*parsed, entry.url) << entry.text;
        }
    }

    TEST(FileURL, ParsingAcceptsAnyValidEscapeAndRefusesTheRest)
    {
        // Escapes may use lower-case hex, the host may be empty or localhost, and the scheme
        // matches in any case. A relative path, another scheme, a short or bad escape or another
        // host gives no URL.
        EXPECT_EQ(FileURL::parse("file:///a/%c3%a9")->path, "/a/\xC3\xA9");
        EXPECT_EQ(FileURL::parse("file://localhost/a")->path, "/a");
        EXPECT_EQ(FileURL::parse("FILE:///a")->path, "/a");
        for (const char* text : { "", "file://", "file:relative", "http:///a", "file:///a%2",
                 "file:///a%zz", "/a", "file://host/a" }) {
            EXPECT_FALSE(FileURL::parse(text)) << text;
        }
    }

    TEST(FileURL, ANulByteIsRefusedWithItsReason)
    {
        using namespace std::string_literals;
        // The NUL comes either escaped or as a raw byte. The s suffix keeps the embedded zero in
        // the std::string.
        for (std::string text : { "file:///a/b%00.jpg"s, "file:///a/%00"s, "file:///a/b\0.jpg"s }) {
            std::string failure;
            EXPECT_FALSE(FileURL::parse(text, &failure)) << text;
            EXPECT_EQ(failure, FileURL::nulByteText) << text;
        }
        std::string failure;
        EXPECT_FALSE(FileURL::parse("http:///a", &failure));
        EXPECT_EQ(failure, "") << "no more to say than not a local file URL";
        // A stored URL with a NUL fails its document, saying why.
        try {
            // Decoding from JSON turns the NUL refusal into a DecodeError whose reason() carries
            // the same text.
            nlohmann::json("file:///a%00b").get<FileURL>();
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(error.reason(), FileURL::nulByteText);
        }
    }

    TEST(FileURL, PathOperations)
    {
        FileURL file("/photos/2024/img.jpg");
        EXPECT_EQ(file.lastPathComponent(), "img.jpg");
        EXPECT_EQ(file.deletingLastPathComponent(), FileURL("/photos/2024", true));
        EXPECT_EQ(FileURL("/a").deletingLastPathComponent(), FileURL("/", true));
        EXPECT_EQ(FileURL("/", true).appending("a"), FileURL("/a"));
        EXPECT_EQ(FileURL("/a/./b//c/../d").standardized(), FileURL("/a/b/d"));
        // standardized() drops "." and empty components and resolves ".." against the component
        // before it. A ".." at the root stays at the root.
        EXPECT_EQ(FileURL("/..").standardized(), FileURL("/", false));
    }

    TEST(FileURL, StandardizedPathsAreRecognised)
    {
        const std::pair<const char*, bool> cases[] = { { "/", true }, { "/a/b.txt", true },
            { "/a/.b/..c", true }, { "", false }, { "a/b", false }, { "/a//b", false },
            { "/a/./b", false }, { "/a/..", false }, { "/.", false }, { "/a/b/.", false } };
        // standardized() must always yield a standardized URL and leave a standardized one
        // unchanged. Names such as ".b" and "..c" are ordinary names, while empty or relative
        // paths, doubled slashes and "." or ".." components are not standardized.
        for (const auto& [path, isStandard] : cases) {
            FileURL url;
            url.path = path;
            EXPECT_EQ(url.isStandardized(), isStandard) << path;
            EXPECT_TRUE(url.standardized().isStandardized()) << path;
            if (isStandard) {
                EXPECT_EQ(url.standardized(), url) << path;
            }
        }
    }

    TEST(FileURL, JsonHoldsTheTextAndSlashesAreEscapedWhenStored)
    {
        nlohmann::json value = FileURL("/a b/c");
        EXPECT_EQ(value, "file:///a%20b/c");
        // json::serialize writes each "/" as "\/", and parsing that text gives back the same URL.
        EXPECT_EQ(json::serialize(value), "\"file:\\/\\/\\/a%20b\\/c\"");
        EXPECT_EQ(json::parse(json::serialize(value)).get<FileURL>(), FileURL("/a b/c"));
        EXPECT_THROW(nlohmann::json("/a").get<FileURL>(), json::DecodeError);
    }

    TEST(Json, StrictAccessors)
    {
        auto object = json::parse(
            R"({"s": "x", "i": 5, "f": 5.0, "b": true, "n": null, "big": 18446744073709551615,
            "neg": -9223372036854775808, "list": [1, "two"]})");
        // json::field reads a key as one exact type. An integer may be read as a double, but 5.0
        // is never read as an integer.
        EXPECT_EQ(json::field<std::string>(object, "s"), "x");
        EXPECT_EQ(json::field<std::int64_t>(object, "i"), 5);
        EXPECT_EQ(
            json::field<std::int64_t>(object, "neg"), std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(json::field<double>(object, "i"), 5.0);
        EXPECT_TRUE(json::field<bool>(object, "b"));

        struct Failure {
            const char* key;
            const char* what;
        };
        auto expectFailure = [&](auto read, const char* expected) {
            try {
                read();
                ADD_FAILURE() << "no failure, expected " << expected;
            } catch (const json::DecodeError& error) {
                EXPECT_STREQ(error.what(), expected);
            }
        };
        expectFailure([&] { json::field<std::int64_t>(object, "f"); },
            "f: Expected an integer but found a number");
        expectFailure([&] { json::field<std::int64_t>(object, "b"); },
            "b: Expected an integer but found a boolean");
        // 18446744073709551615 fits only in uint64 and -9223372036854775808 only in int64, so
        // reading either as the other type fails and the message quotes the number.
        expectFailure([&] { json::field<std::int64_t>(object, "big"); },
            "big: Number 18446744073709551615 does not fit in a 64-bit integer");
        EXPECT_EQ(json::field<std::uint64_t>(object, "big"), 18446744073709551615ULL);
        EXPECT_EQ(json::field<std::uint64_t>(object, "i"), 5U);
        expectFailure([&] { json::field<std::uint64_t>(object, "neg"); },
            "neg: Number -9223372036854775808 does not fit in an unsigned 64-bit integer");
        expectFailure([&] { json::field<std::uint64_t>(object, "f"); },
            "f: Expected an integer but found a number");
        // A null counts as a wrong value, not a missing one, and its message is prefixed with the
        // key. A missing key has its own message without that prefix.
        expectFailure([&] { json::field<std::string>(object, "n"); }, "n: Unexpected null value");
        expectFailure(
            [&] { json::field<std::string>(object, "missing"); }, "Missing key \"missing\"");
        expectFailure(
            [&] { json::field<bool>(object, "s"); }, "s: Expected a boolean but found a string");
        // An error inside an array names the element's index after the key, as list[1].
        expectFailure([&] { json::field<std::vector<std::int64_t>>(object, "list"); },
            "list[1]: Expected an integer but found a string");
        expectFailure([&] { json::field<std::string>(nlohmann::json::array(), "s"); },
            "Expected an object but found an array");

        // optionalField treats null and a missing key alike as absent, but still throws on a value
        // of the wrong type.
        EXPECT_FALSE(json::optionalField<std::string>(object, "n"));
        EXPECT_FALSE(json::optionalField<std::string>(object, "missing"));
        EXPECT_THROW(json::optionalField<std::string>(object, "i"), json::DecodeError);
        EXPECT_THROW(json::parse("{"), json::DecodeError);
    }

    TEST(Json, SerializeSortsKeysIndentsAndEscapesSlashes)
    {
        nlohmann::json value = { { "b", { 1, 2 } }, { "a", "x/y" },
            { "c", nlohmann::json::object() }, { "d", "\xC3\xA9" } };
        // Keys are sorted, indentation is two spaces, " : " separates key and value, an empty
        // object spans a blank line, "/" is escaped and UTF-8 is written as is.
        EXPECT_EQ(json::serialize(value),
            "{\n  \"a\" : \"x\\/y\",\n  \"b\" : [\n    1,\n    2\n  ],\n  \"c\" : {\n\n  },\n  "
            "\"d\" : \"\xC3\xA9\"\n}");
        // Text that is not valid UTF-8 cannot be serialized and throws Error.
        EXPECT_THROW(json::serialize(nlohmann::json("\xFF")), Error);
    }

    TEST(Json, SerializeEscapesTextLikeNlohmannWithSlashes)
    {
        for (std::string text : { "plain", "x/y", "a\"b", "back\\slash", "tab\there", "\x01\x1F",
                 "\x7F", "caf\xC3\xA9", "", "\xF0\x9F\x93\xB7 photo" }) {
            std::string expected;
            // The expected text is nlohmann's own dump with each "/" turned into "\/". Every other
            // escape must therefore match nlohmann exactly, whether the text is a value or a key.
            for (char character : nlohmann::json(text).dump())
                expected += character == '/' ? std::string("\\/") : std::string(1, character);
            EXPECT_EQ(json::serialize(nlohmann::json(text)), expected) << text;
            nlohmann::json object = { { text, text } };
            EXPECT_EQ(json::serialize(object), "{\n  " + expected + " : " + expected + "\n}");
        }
        EXPECT_THROW(json::serialize(nlohmann::json { { "\xFF", 1 } }), Error);
    }

    TEST(Json, DoublesRoundTripExactly)
    {
        for (double number :
            { 0.1, 1.0 / 3.0, 1e-300, 7.38e8 + 0.123456789, -0.0, 123456789012345.678 }) {
            // Every double, including -0.0 and one needing seventeen significant digits, must come
            // back through serialize and parse with the same bits.
            double read = json::parse(json::serialize(nlohmann::json(number))).get<double>();
            EXPECT_EQ(std::memcmp(&read, &number, sizeof(double)), 0) << number;
        }
    }

    TEST(Json, ANumberOutOfRangeIsFoundWhereItIs)
    {
        struct Case {
            std::string text;
            std::optional<std::string> path;
            std::string number;
        };
        // Each case holds the text, the path to its first out-of-range number, and that number as
        // written. The path uses dotted keys and bracketed indices and is empty for a bare number.
        // nullopt means no such number is found.
        const Case cases[] = {
            { "1e400", std::string(), "1e400" },
            { "[0, -1e999]", std::string("[1]"), "-1e999" },
            { "{\"a\": {\"b\": [true, null, {}, [], \"x\", 1.5, 2e308]}}", std::string("a.b[6]"),
                "2e308" },
            { "{\"after\": 1" + std::string(400, '0') + "}", std::string("after"),
                "1" + std::string(400, '0') },
            { "{\"a\": [{\"b\": 1}, {\"c\": [1e400]}]}", std::string("a[1].c[0]"), "1e400" },
            // Numbers that do fit, and documents that fail for another reason.
            { "{\"a\": 1e-400, \"b\": 1.7976931348623157e308}", std::nullopt, "" },
            { "{\"a\": 1e400", std::string("a"), "1e400" },
            { "{\"a\": x}", std::nullopt, "" },
        };
        for (const auto& [text, path, number] : cases) {
            // 1e-400 and the largest finite double are not out of range. An unclosed object still
            // reports the number it reached, while "x" fails before any number.
            auto found = json::findOutOfRangeNumber(text);
            ASSERT_EQ(found.has_value(), path.has_value()) << text;
            if (!found)
                continue;
            EXPECT_EQ(found->path, *path) << text;
            EXPECT_EQ(found->number, number) << text;
            // offset points at the number's first character in the original text.
            EXPECT_EQ(text.substr(found->offset, number.size()), number) << text;
        }
        try {
            // json::parse reports such a number as a DecodeError carrying its path and its text as
            // written.
            json::parse("{\"presets\": [{\"rules\": [1, 1e400]}]}");
            ADD_FAILURE() << "a number out of range was read";
        } catch (const json::DecodeError& error) {
            EXPECT_EQ(
                std::string(error.what()), "presets[0].rules[1]: The number 1e400 is out of range");
        }
    }

    TEST(Json, NumbersWithoutAJsonFormAreRefused)
    {
        for (double number :
            { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity() }) {
            // NaN and both infinities have no JSON form, so serializing any of them throws Error.
            EXPECT_THROW(json::serialize(nlohmann::json { { "date", number } }), Error) << number;
        }
    }

} // namespace
} // namespace sorvik
