#pragma once
// Values that every model file writes the same way: numbers and errnos.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sim::model
{

// A JSON number, or a text such as "0x6a" or "106"; none for anything else.
std::optional<long> number(const nlohmann::json& v);

// Errno from a model value: a number, an errno name ("EACCES") or "nack"
// (ENXIO); none for anything else.
std::optional<int> errnoOf(const nlohmann::json& value);

// "ENXIO" for ENXIO; the number as text when it has no name.
std::string errnoName(int error);

} // namespace sim::model
