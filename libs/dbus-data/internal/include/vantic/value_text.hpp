#pragma once

#include "dbus_value.hpp"

#include <string>

namespace vantic
{

// The table reader's text of a value: strings whole, integers in decimal,
// doubles as "%.2f" in the C locale, booleans "1"/"0", lists "".
std::string valueText(const DbusValue& value);

} // namespace vantic
