#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names that volumes made for Windows can hold: FAT, exFAT, and NTFS where it is mounted
// to keep Windows' rules. Their drivers refuse the rest, and a FUSE driver of FAT loses a file
// whose rename to such a name fails, so a batch never tries one there.
namespace sorvik::WindowsNames {

/// What such a volume refuses in a name.
enum class Problem {
    /// One of \ * ? " < > | (":" and "/" no volume of sorvik's takes).
    reservedCharacter,
    /// A character below U+0020.
    controlCharacter,
    /// A dot or a space at its end.
    trailingDotOrSpace,
    /// More than 255 UTF-16 code units.
    tooLong,
};

/// What a volume made for Windows refuses in `name` (UTF-8), or nothing.
std::optional<Problem> problem(std::string_view name);

/// The row text of a file's new name with `problem`.
std::string nameText(Problem problem);
/// The row text of a subfolder with `problem` in one of its names.
std::string subfolderText(Problem problem);

} // namespace sorvik::WindowsNames
