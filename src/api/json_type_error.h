#pragma once

#include <stdexcept>
#include <string>

// A failed type check while reading JSON: a member of the wrong type, or a required member that
// is missing. It is a program error, not an application exception; the API error model maps it
// to UnableToProcess by its text.
class JsonTypeError : public std::runtime_error
{
public:
    // "type 'Null' is not a subtype of type 'bool' in \"result\""
    JsonTypeError(const std::string &found, const std::string &expected, const std::string &where)
        : std::runtime_error("type '" + found + "' is not a subtype of type '" + expected + "' in \""
                             + where + "\"")
    {}
};
