#include "app/store/terminal_text.h"

namespace sorvik::TerminalText {

namespace {

    constexpr char hexDigits[] = "0123456789ABCDEF";

    /// Whether a terminal acts on the character instead of showing it: the C0 and C1
    /// controls, DEL, the line and paragraph separators, and the bidirectional controls.
    bool isActedOn(char32_t character)
    {
        if (character < 0x20 || (character >= 0x7F && character <= 0x9F))
            return true;
        switch (character) {
        case 0x061C: // Arabic letter mark
        case 0x200E: // left-to-right mark
        case 0x200F: // right-to-left mark
        case 0x2028: // line separator
        case 0x2029: // paragraph separator
            return true;
        default:
            break;
        }
        // Embeddings and overrides, then isolates.
        return (character >= 0x202A && character <= 0x202E)
            || (character >= 0x2066 && character <= 0x2069);
    }

    /// The length of the valid UTF-8 sequence at `index` and its character; 0 when the byte
    /// there begins none (a stray continuation byte, an overlong form, a surrogate, a value
    /// beyond U+10FFFF, or a sequence cut short).
    std::size_t sequenceAt(std::string_view text, std::size_t index, char32_t& character)
    {
        auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            character = lead;
            return 1;
        }
        std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || index + length > text.size())
            return 0;
        char32_t value = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        for (std::size_t offset = 1; offset < length; ++offset) {
            auto next = static_cast<unsigned char>(text[index + offset]);
            if ((next & 0xC0) != 0x80)
                return 0;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t smallest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return 0;
        character = value;
        return length;
    }

    void appendByteEscape(std::string& out, unsigned char byte)
    {
        out += "\\x";
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0x0F];
    }

    void appendUnicodeEscape(std::string& out, char32_t character)
    {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hexDigits[(character >> shift) & 0x0F];
    }

    /// Calls `visit` with each character of `text` and its bytes, or with 0 and one byte that
    /// is not part of valid UTF-8 (`isValid` false).
    template <class Visit> void forEachCharacter(std::string_view text, Visit visit)
    {
        std::size_t index = 0;
        while (index < text.size()) {
            char32_t character = 0;
            std::size_t length = sequenceAt(text, index, character);
            bool isValid = length > 0;
            if (!isValid)
                length = 1;
            visit(character, text.substr(index, length), isValid);
            index += length;
        }
    }

} // namespace

std::string escaped(std::string_view text, Lines lines)
{
    std::string out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t character, std::string_view bytes, bool isValid) {
        if (!isValid)
            appendByteEscape(out, static_cast<unsigned char>(bytes.front()));
        else if (character == '\\' && lines == Lines::escaped)
            out += "\\\\";
        else if (character == '\n')
            out += lines == Lines::kept ? "\n" : "\\n";
        else if (character == '\r')
            out += "\\r";
        else if (character == '\t')
            out += lines == Lines::kept ? "\t" : "\\t";
        else if (character < 0x20 || character == 0x7F)
            appendByteEscape(out, static_cast<unsigned char>(character));
        else if (isActedOn(character))
            appendUnicodeEscape(out, character);
        else
            out.append(bytes);
    });
    return out;
}

std::string escapedJSON(std::string_view json)
{
    std::string out;
    out.reserve(json.size());
    forEachCharacter(json, [&](char32_t character, std::string_view bytes, bool isValid) {
        // A JSON writer never leaves a byte that is not UTF-8; a replacement character keeps
        // the document valid if one ever did. Outside its strings a document holds no
        // character a terminal acts on but the line breaks of its layout; inside them every
        // C0 control is escaped already.
        if (!isValid)
            out += "\\uFFFD";
        else if (character != '\n' && isActedOn(character))
            appendUnicodeEscape(out, character);
        else
            out.append(bytes);
    });
    return out;
}

} // namespace sorvik::TerminalText
