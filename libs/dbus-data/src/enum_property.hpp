#pragma once

#include <optional>
#include <string>

namespace vantic
{

// Reads a string property as getDbusPropertyString does; `value` stays
// empty when the property has no usable text.
int readEnumText(const char* service, const char* path, const char* interface, const char* property,
                 std::optional<std::string>& value);

} // namespace vantic
