#pragma once

#include "engine/model/file_item.h"

#include <string>

namespace sorvik {

/// A row of the file list in words, as a screen reader reads what the list shows with
/// colours and icons: the status and what it means, and the row as one sentence ("IMG_1.jpg,
/// renamed to 2024-07-14_IMG_1.jpg, ready").
struct SpokenRow {
    /// The status in a word or two ("Ready", "Conflict").
    std::string status;
    /// What the status means for this file: a problem's reason, the access it waits for.
    std::string statusDetail;
    /// The file's name, what it becomes, and its status.
    std::string sentence;

    friend bool operator==(const SpokenRow&, const SpokenRow&) = default;
};

/// The words for `row`. A file that moves to another folder says where it goes.
SpokenRow spokenRow(const PreviewRow& row);

} // namespace sorvik
