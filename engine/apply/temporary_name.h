#pragma once

#include "engine/model/uuid.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace sorvik {

/// A hidden temporary name, ".", a random UUID and ".twtmp", kept in place: a batch holds one
/// per move.
class TemporaryName {
public:
    TemporaryName()
    {
        constexpr std::string_view suffix = ".twtmp";
        auto uuid = Uuid::random().textCharacters();
        m_text[0] = '.';
        auto end = std::copy(uuid.begin(), uuid.end(), m_text.begin() + 1);
        std::copy(suffix.begin(), suffix.end(), end);
    }
    std::string_view view() const { return { m_text.data(), m_text.size() }; }

private:
    std::array<char, 43> m_text {};
};

} // namespace sorvik
