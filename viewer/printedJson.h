// --info's and --check's JSON documents printed one way, through nlohmann/json: two-space indent, members in the
// order built, UTF-8 kept as it is and each byte that is not well-formed UTF-8 as U+FFFD, then a newline. GL-free.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "convert/json.h"

inline std::string printedJson(const nlohmann::ordered_json& document)
{
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// A real number as its shortest text that reads back the same, and a whole one without a fraction ("30", not
// "30.0"), as scripts reading a rate have always had it.
inline nlohmann::ordered_json jsonReal(double value)
{
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.0e15) {
        return int64_t(value);
    }
    return value;
}
