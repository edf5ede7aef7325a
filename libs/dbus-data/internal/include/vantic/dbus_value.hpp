#pragma once

// The library's property value and its generic property operations.

#include <bmc/export.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

// One property value; the alternatives' order is fixed (the typed getters
// and the table reader choose by index). Reading a D-Bus variant selects the
// first alternative of exactly the variant's type; any other type becomes a
// default-constructed value (alternative 0, empty).
using DbusValue =
    std::variant<std::vector<std::tuple<std::string, std::string, std::string>>, // a(sss)
                 std::vector<std::string>,                                       // as
                 std::vector<double>,                                            // ad
                 std::string,                                                    // s
                 int64_t,                                                        // x
                 uint64_t,                                                       // t
                 double,                                                         // d
                 int32_t,                                                        // i
                 uint32_t,                                                       // u
                 int16_t,                                                        // n
                 uint16_t,                                                       // q
                 uint8_t,                                                        // y
                 bool,                                                           // b
                 std::vector<uint32_t>,                                          // au
                 std::vector<uint16_t>>;                                         // aq

namespace vantic
{

enum ValueIndex : std::size_t
{
    tripleListIndex = 0,
    stringListIndex = 1,
    doubleListIndex = 2,
    stringIndex = 3,
    int64Index = 4,
    uint64Index = 5,
    doubleIndex = 6,
    int32Index = 7,
    uint32Index = 8,
    int16Index = 9,
    uint16Index = 10,
    byteIndex = 11,
    boolIndex = 12,
    uint32ListIndex = 13,
    uint16ListIndex = 14,
};

template <std::size_t I, typename T>
inline constexpr bool alternativeIs = std::is_same_v<std::variant_alternative_t<I, DbusValue>, T>;

static_assert(std::variant_size_v<DbusValue> == 15);
static_assert(
    alternativeIs<tripleListIndex, std::vector<std::tuple<std::string, std::string, std::string>>>);
static_assert(alternativeIs<stringListIndex, std::vector<std::string>>);
static_assert(alternativeIs<doubleListIndex, std::vector<double>>);
static_assert(alternativeIs<stringIndex, std::string>);
static_assert(alternativeIs<int64Index, int64_t>);
static_assert(alternativeIs<uint64Index, uint64_t>);
static_assert(alternativeIs<doubleIndex, double>);
static_assert(alternativeIs<int32Index, int32_t>);
static_assert(alternativeIs<uint32Index, uint32_t>);
static_assert(alternativeIs<int16Index, int16_t>);
static_assert(alternativeIs<uint16Index, uint16_t>);
static_assert(alternativeIs<byteIndex, uint8_t>);
static_assert(alternativeIs<boolIndex, bool>);
static_assert(alternativeIs<uint32ListIndex, std::vector<uint32_t>>);
static_assert(alternativeIs<uint16ListIndex, std::vector<uint16_t>>);

} // namespace vantic

extern "C" {

// Exported under plain names for the library's own use (they take C++
// types, so C callers cannot use them).
BMC_EXPORT int _setDbusProperty(const char* service, const char* path, const char* interface,
                                const char* property, DbusValue value);
BMC_EXPORT int _getDbusProperty(const char* service, const char* path, const char* interface,
                                const char* property, DbusValue* out);
}

// Text after the last "."; "Unknown" without any ".".
BMC_EXPORT std::string getLastStr(const std::string& text);
