#pragma once

#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace sorvik {

/// The base of every failure sorvik reports; `what()` is the text the user sees.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

/// What a failure says to the user: the text of sorvik's errors and the system's, and words of
/// sorvik's for memory that could not be had (whose own text is a type's name).
inline std::string failureText(const std::exception& failure)
{
    if (dynamic_cast<const std::bad_alloc*>(&failure)
        || dynamic_cast<const std::length_error*>(&failure))
        return "There isn\u2019t enough memory.";
    return failure.what();
}

} // namespace sorvik
