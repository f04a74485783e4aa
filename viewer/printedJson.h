// --info's and --check's JSON documents printed one way, through nlohmann/json: two-space indent, members in the
// order built, UTF-8 kept as it is and each byte that is not well-formed UTF-8 as U+FFFD, then a newline. GL-free.
#pragma once

#include <string>

#include "convert/json.h"

inline std::string printedJson(const nlohmann::ordered_json& document)
{
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
