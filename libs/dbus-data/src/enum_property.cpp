/*
 * Reads a string property, frees the returned malloc'd text on every path, and sets value only on
 * success with non-null text; allocation failures return -2.
 */
#include "enum_property.hpp"

#include "c_result.hpp"
#include <vantic.h>

#include <cstdlib>
#include <memory>

namespace vantic
{

int readEnumText(const char* service, const char* path, const char* interface, const char* property,
                 std::optional<std::string>& value)
{
    char* text = nullptr;
    int r = getDbusPropertyString(service, path, interface, property, &text);
    std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
    if (r != resultOk)
        return r;
    return guarded([&] {
        if (text)
            value.emplace(text);
        return resultOk;
    });
}

} // namespace vantic
