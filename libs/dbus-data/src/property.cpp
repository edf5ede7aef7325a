// Generic property Set and Get, and their typed C forms.

#include "c_texts.hpp"
#include <vantic/dbus_value.hpp>
#include "system_bus.hpp"
#include <vantic.h>

#include <dbus/properties.hpp>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

using namespace vantic;

namespace
{

// True when any of the given pointers is null; the C entry points use it to refuse a missing
// argument before any bus call.
bool anyNull(std::initializer_list<const void*> args)
{
    for (const void* p : args)
        if (!p)
            return true;
    return false;
}

// Longest text, in bytes, that getDbusPropertyString hands out; the check there compares size()
// against it.
constexpr std::size_t maxStringResult = 199;

} // namespace

namespace
{

// Reads a property that must hold alternative Index of DbusValue and hands
// that value to use(), whose result is the call's.
template <std::size_t Index, typename Use>
int withAlternative(const char* service, const char* path, const char* interface,
                    const char* property, Use use)
{
    return guarded([&] {
        DbusValue v;
        // Any non-OK result of the generic read is returned unchanged, and use() is not called.
        int r = _getDbusProperty(service, path, interface, property, &v);
        if (r != resultOk)
            return r;
        // The property must already hold alternative Index; a value of another alternative is not
        // converted but reported as resultBusFailure.
        const auto* value = std::get_if<Index>(&v);
        if (!value)
            return resultBusFailure;
        return use(*value);
    });
}

template <std::size_t Index, typename T>
int getScalar(const char* service, const char* path, const char* interface, const char* property,
              T* out)
{
    // A null destination is refused before any bus call; *out is written only inside the callback,
    // so a failed read leaves it as it was.
    if (!out)
        return resultBusFailure;
    return withAlternative<Index>(service, path, interface, property, [&](const T& value) {
        *out = value;
        return resultOk;
    });
}

} // namespace

extern "C" {

BMC_EXPORT int _setDbusProperty(const char* service, const char* path, const char* interface,
                                const char* property, DbusValue value)
{
    // All four names are required; the value itself is passed on as given.
    if (anyNull({service, path, interface, property}))
        return resultBusFailure;
    return guarded([&] {
        dbus::setProperty(systemBus(), service, path, interface, property, value);
        return resultOk;
    });
}

BMC_EXPORT int _getDbusProperty(const char* service, const char* path, const char* interface,
                                const char* property, DbusValue* out)
{
    if (anyNull({service, path, interface, property, out}))
        return resultBusFailure;
    // *out is assigned only after getProperty returns, so a failed call leaves the caller's value
    // untouched.
    return guarded([&] {
        *out = dbus::getProperty<DbusValue>(systemBus(), service, path, interface, property);
        return resultOk;
    });
}

BMC_EXPORT int setDbusPropertyBool(const char* service, const char* path, const char* interface,
                                   const char* property, bool value)
{
    // std::in_place_index picks the bool alternative by position, so overload resolution cannot
    // place the value in another alternative.
    return _setDbusProperty(service, path, interface, property,
                            DbusValue(std::in_place_index<boolIndex>, value));
}

BMC_EXPORT int setDbusPropertyUint64(const char* service, const char* path, const char* interface,
                                     const char* property, uint64_t value)
{
    return _setDbusProperty(service, path, interface, property,
                            DbusValue(std::in_place_index<uint64Index>, value));
}

BMC_EXPORT int setDbusPropertyString(const char* service, const char* path, const char* interface,
                                     const char* property, const char* value)
{
    // A null text is refused; the std::string is built inside guarded, together with the nested
    // set call.
    if (!value)
        return resultBusFailure;
    return guarded([&] {
        return _setDbusProperty(service, path, interface, property,
                                DbusValue(std::in_place_index<stringIndex>, value));
    });
}

BMC_EXPORT int setDbusPropertyVectorString(const char* service, const char* path,
                                           const char* interface, const char* property,
                                           const char* const* list)
{
    if (!list)
        return resultBusFailure;
    return guarded([&] {
        std::vector<std::string> strings;
        // The list must end with a NULL pointer; a list whose first entry is NULL sets an empty
        // string list.
        for (const char* const* p = list; *p; ++p)
            strings.emplace_back(*p);
        return _setDbusProperty(
            service, path, interface, property,
            DbusValue(std::in_place_index<stringListIndex>, std::move(strings)));
    });
}

BMC_EXPORT int getDbusPropertyString(const char* service, const char* path, const char* interface,
                                     const char* property, char** out)
{
    if (!out)
        return resultBusFailure;
    return withAlternative<stringIndex>(service, path, interface, property,
                                        [&](const std::string& text) {
                                            // Empty texts and texts of 200 bytes or more are no value.
                                            if (text.empty() || text.size() > maxStringResult)
                                                return resultOk;
                                            // Only texts of 1 to 199 bytes reach handOut, which
                                            // decides how the copy reaches *out.
                                            return handOut(text, out);
                                        });
}

BMC_EXPORT int getDbusPropertyVectorString(const char* service, const char* path,
                                           const char* interface, const char* property, char*** out,
                                           int* count)
{
    if (!out || !count)
        return resultBusFailure;
    return withAlternative<stringListIndex>(
        service, path, interface, property, [&](const auto& strings) {
            const auto* list = &strings;
            // The count goes back as an int, so a list longer than INT32_MAX is refused.
            if (list->size() > static_cast<std::size_t>(INT32_MAX))
                return resultBusFailure;
            int n = static_cast<int>(list->size());
            // An empty list is counted as zero entries, and *out is left as the caller set it.
            if (n == 0)
            {
                *count = 0;
                return resultOk;
            }
            char** array = copyTexts(*list);
            *count = n;
            *out = array;
            return resultOk;
        });
}

BMC_EXPORT int getDbusPropertyUint8(const char* service, const char* path, const char* interface,
                                    const char* property, uint8_t* out)
{
    // Only a property stored in the byte alternative is accepted; any other integer alternative
    // yields resultBusFailure.
    return getScalar<byteIndex>(service, path, interface, property, out);
}

BMC_EXPORT int getDbusPropertyBool(const char* service, const char* path, const char* interface,
                                   const char* property, bool* out)
{
    return getScalar<boolIndex>(service, path, interface, property, out);
}

} // extern "C"
