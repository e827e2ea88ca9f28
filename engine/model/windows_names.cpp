/*
 * Checks a UTF-8 name against what volumes made for Windows refuse, and words the row text for the
 * first problem found. `problem` looks for reserved and control bytes, then at the last byte, then
 * at the UTF-16 length; `nameText` and `subfolderText` share one clause per problem and differ
 * only in their subject.
 */
#include "engine/model/windows_names.h"

namespace sorvik::WindowsNames {

namespace {

    constexpr std::string_view reserved = "\\*?\"<>|";
    constexpr std::size_t longestName = 255;

    /// How many UTF-16 code units `name` takes: one per scalar, two above U+FFFF (a UTF-8
    /// sequence of four bytes). Bytes that are not UTF-8 count one each.
    std::size_t utf16Length(std::string_view name)
    {
        std::size_t units = 0;
        for (unsigned char byte : name) {
            // A byte that is not a continuation byte (10xxxxxx) starts a scalar, and a lead byte
            // of 0xF0 or above starts one that UTF-16 writes as two units. So "é" (C3 A9) counts
            // 1, and a four-byte emoji counts 2.
            if ((byte & 0xC0) != 0x80)
                ++units;
            if (byte >= 0xF0)
                ++units;
        }
        return units;
    }

    std::string_view clause(Problem problem)
    {
        switch (problem) {
        case Problem::reservedCharacter:
            return "contains \\ * ? \" < > or |, which this volume can't hold";
        case Problem::controlCharacter:
            return "contains a control character, which this volume can't hold";
        case Problem::trailingDotOrSpace:
            return "ends with a dot or a space, which this volume can't hold";
        case Problem::tooLong:
            return "is too long for this volume";
        }
        return {};
    }

} // namespace

std::optional<Problem> problem(std::string_view name)
{
    // Every byte of a multibyte sequence is 0x80 or above, so it is never taken for a reserved or
    // control character.
    for (char character : name) {
        if (reserved.find(character) != std::string_view::npos)
            return Problem::reservedCharacter;
        if (static_cast<unsigned char>(character) < 0x20)
            return Problem::controlCharacter;
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return Problem::trailingDotOrSpace;
    if (utf16Length(name) > longestName)
        return Problem::tooLong;
    return std::nullopt;
}

std::string nameText(Problem problem) { return "Name " + std::string(clause(problem)); }

std::string subfolderText(Problem problem)
{
    return "Subfolder name " + std::string(clause(problem));
}

} // namespace sorvik::WindowsNames
