#pragma once

// JSON values <-> D-Bus values, typed by a signature given at run time.

#include <dbus/message.hpp>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake
{

using Json = nlohmann::ordered_json;

// Length of the complete type that starts at `pos`; throws on a bad one.
std::size_t completeTypeLength(const std::string& sig, std::size_t pos = 0);
// Splits a signature into its complete types.
std::vector<std::string> splitSignature(const std::string& sig);
// True for exactly one complete type.
bool isSingleType(const std::string& sig);

// Appends `value` as the one complete type `sig`:
//   b: true/false; y n q i u x t: numbers; d: number; s o g: strings;
//   aT: array; a{KV}: object (in its order) or array of [key, value];
//   (..): array of the members; v: {"type": SIG, "value": VALUE}.
void appendJson(dbus::Message& m, const std::string& sig, const Json& value);
// A zero value of `sig` (false, 0, "", "/", [], ...).
Json defaultJson(const std::string& sig);

// Reads the next value; a variant gives its contents, a{..} an array of
// [key, value] pairs (order and duplicates kept), a struct an array.
Json decodeOne(dbus::Message& m);
// Every remaining value of the message.
Json decodeAll(dbus::Message& m);

} // namespace fake
