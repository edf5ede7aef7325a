/*
 * Converts between JSON values and D-Bus message contents, using signatures known only at run
 * time. The signature helpers measure and split complete types. appendJson recurses over a
 * signature and writes each JSON value into the containers it opens. decodeOne reads a message
 * back by peeking at each next type. Values are checked for kind and range as they are written, so
 * building a message also validates a value against its type. Decoding loses information that
 * encoding needs: variants lose their type and dicts become [key, value] pairs, which appendJson
 * accepts back.
 */
#include "json_dbus.hpp"

#include <limits>
#include <stdexcept>

namespace fake
{

namespace
{

bool isBasic(char c)
{
    // Includes 'h' as a basic code, so signatures with it pass the checks, although appendBasic
    // has no case for it.
    return std::string_view("bynqiuxtdsogh").find(c) != std::string_view::npos;
}

// Returns the length of the bracketed type at pos, brackets included, by counting nesting depth.
// For "a{sv}" from pos 1 it returns 4. If the closing bracket never comes, as in "(si", it throws.
std::size_t matching(const std::string& sig, std::size_t pos, char open, char close)
{
    int depth = 0;
    for (std::size_t i = pos; i < sig.size(); ++i)
    {
        if (sig[i] == open)
            ++depth;
        else if (sig[i] == close && --depth == 0)
            return i - pos + 1;
    }
    throw std::invalid_argument("unbalanced signature: " + sig);
}

// Range-checks a JSON integer against T. Unsigned JSON numbers, which nlohmann uses for
// non-negative literals, only need the upper bound. Signed ones are checked against both bounds,
// and a positive one is compared as uint64_t so the check for T=uint64_t does not overflow.
// Example: 300 for 'y' exceeds 255 and throws; -1 for 'q' is below 0 and throws.
template <typename T>
T integer(const Json& v, const std::string& sig)
{
    if (v.is_boolean() && sig == "b")
        return v.get<bool>();
    if (!v.is_number_integer())
        throw std::invalid_argument("value for " + sig + " is not an integer: " + v.dump());
    if (v.is_number_unsigned())
    {
        auto u = v.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<T>::max()))
            throw std::invalid_argument("value out of range for " + sig);
        return static_cast<T>(u);
    }
    auto s = v.get<int64_t>();
    if (s < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        (s > 0 && static_cast<uint64_t>(s) > static_cast<uint64_t>(std::numeric_limits<T>::max())))
        throw std::invalid_argument("value out of range for " + sig);
    return static_cast<T>(s);
}

std::string text(const Json& v, const std::string& sig)
{
    if (!v.is_string())
        throw std::invalid_argument("value for " + sig + " is not a string: " + v.dump());
    return v.get<std::string>();
}

void appendBasic(dbus::Message& m, char type, const Json& v)
{
    std::string sig(1, type);
    // Each case appends the C++ type that matches the code. 'b' demands a real JSON boolean, so 0
    // or 1 is rejected, while 'd' takes integers as well.
    switch (type)
    {
        case 'b':
            if (!v.is_boolean())
                throw std::invalid_argument("value for b is not a boolean");
            m.append(v.get<bool>());
            break;
        case 'y': m.append(integer<uint8_t>(v, sig)); break;
        case 'n': m.append(integer<int16_t>(v, sig)); break;
        case 'q': m.append(integer<uint16_t>(v, sig)); break;
        case 'i': m.append(integer<int32_t>(v, sig)); break;
        case 'u': m.append(integer<uint32_t>(v, sig)); break;
        case 'x': m.append(integer<int64_t>(v, sig)); break;
        case 't': m.append(integer<uint64_t>(v, sig)); break;
        case 'd':
            if (!v.is_number())
                throw std::invalid_argument("value for d is not a number");
            m.append(v.get<double>());
            break;
        case 's': m.append(text(v, sig)); break;
        case 'o': m.append(dbus::ObjectPath(text(v, sig))); break;
        case 'g': m.append(dbus::Signature{text(v, sig)}); break;
        default: throw std::invalid_argument("unsupported type " + sig);
    }
}

// A dict key given as JSON object key (always text) for a numeric type.
Json keyJson(const std::string& key, char type)
{
    // The key text goes back to a JSON value of the key's type. For 'b', anything but "true" is
    // false. "-5" goes through stoll and "42" through stoull, and the integer range is checked
    // later by appendBasic. Non-numeric text makes stoll, stoull or stod throw.
    if (type == 's' || type == 'o' || type == 'g')
        return key;
    if (type == 'b')
        return key == "true";
    if (type == 'd')
        return std::stod(key);
    if (!key.empty() && key[0] == '-')
        return std::stoll(key);
    return std::stoull(key);
}

} // namespace

// Measures recursively. An array is its 'a' plus its element type, so "aas" is 3. A struct or dict
// entry runs to its matching bracket. A basic type or a variant is 1. A position past the end, as
// with a trailing "a", throws.
std::size_t completeTypeLength(const std::string& sig, std::size_t pos)
{
    if (pos >= sig.size())
        throw std::invalid_argument("incomplete signature: " + sig);
    char c = sig[pos];
    if (c == 'a')
        return 1 + completeTypeLength(sig, pos + 1);
    if (c == '(')
        return matching(sig, pos, '(', ')');
    if (c == '{')
        return matching(sig, pos, '{', '}');
    if (c == 'v' || isBasic(c))
        return 1;
    throw std::invalid_argument("bad signature: " + sig);
}

std::vector<std::string> splitSignature(const std::string& sig)
{
    std::vector<std::string> out;
    // Each step takes one complete type, so "sa{sv}i" splits into "s", "a{sv}" and "i". An empty
    // signature gives an empty list.
    for (std::size_t pos = 0; pos < sig.size();)
    {
        auto n = completeTypeLength(sig, pos);
        out.push_back(sig.substr(pos, n));
        pos += n;
    }
    return out;
}

bool isSingleType(const std::string& sig)
{
    try
    {
        // An empty text, an invalid signature and more than one type, such as "si", all give
        // false.
        return !sig.empty() && completeTypeLength(sig) == sig.size();
    }
    catch (const std::invalid_argument&)
    {
        return false;
    }
}

void appendJson(dbus::Message& m, const std::string& sig, const Json& value)
{
    char c = sig.at(0);
    if (c == 'a')
    {
        std::string elem = sig.substr(1);
        m.openContainer('a', elem.c_str());
        // A dict's key signature is taken as one character, since dict keys are basic types. The
        // entries come either from a JSON object, whose text keys keyJson converts, or from [key,
        // value] pairs, which keep order and duplicates.
        if (elem[0] == '{')
        {
            // For "a{sv}": elem is "{sv}", inner is "sv", the key signature is "s" and the value
            // signature is "v".
            std::string inner = elem.substr(1, elem.size() - 2);
            std::string keySig = inner.substr(0, 1);
            std::string valueSig = inner.substr(1);
            auto entry = [&](const Json& k, const Json& v) {
                m.openContainer('e', inner.c_str());
                appendJson(m, keySig, k);
                appendJson(m, valueSig, v);
                m.closeContainer();
            };
            if (value.is_object())
                for (const auto& [k, v] : value.items())
                    entry(keyJson(k, keySig[0]), v);
            else if (value.is_array())
                for (const auto& pair : value)
                {
                    if (!pair.is_array() || pair.size() != 2)
                        throw std::invalid_argument("dict entry is not [key, value]: " +
                                                    pair.dump());
                    entry(pair[0], pair[1]);
                }
            else
                throw std::invalid_argument("value for " + sig + " is not an object or array");
        }
        else
        {
            if (!value.is_array())
                throw std::invalid_argument("value for " + sig + " is not an array");
            for (const auto& v : value)
                appendJson(m, elem, v);
        }
        m.closeContainer();
    }
    else if (c == '(')
    {
        // Struct members are split from the text between the parentheses and matched one-to-one
        // with the array items, so "(si)" needs a two-item array such as ["x", 1].
        std::string inner = sig.substr(1, sig.size() - 2);
        auto members = splitSignature(inner);
        if (!value.is_array() || value.size() != members.size())
            throw std::invalid_argument("value for " + sig + " is not an array of its members");
        m.openContainer('r', inner.c_str());
        for (std::size_t i = 0; i < members.size(); ++i)
            appendJson(m, members[i], value[i]);
        m.closeContainer();
    }
    else if (c == 'v')
    {
        if (!value.is_object() || !value.contains("type") || !value.contains("value"))
            throw std::invalid_argument("value for v is not {\"type\":..., \"value\":...}");
        // The variant names its own type, which must be one complete type, and its value is
        // written as that type.
        auto inner = value["type"].get<std::string>();
        if (!isSingleType(inner))
            throw std::invalid_argument("bad variant type " + inner);
        m.openContainer('v', inner.c_str());
        appendJson(m, inner, value["value"]);
        m.closeContainer();
    }
    else
        appendBasic(m, c, value);
}

Json defaultJson(const std::string& sig)
{
    // Picks the zero value by the first type code. Every integer code, and anything else
    // unmatched, falls to 0. A struct gets one zero per member, so "(sb)" gives ["", false]. A
    // variant holds an empty string.
    switch (sig.at(0))
    {
        case 'b': return false;
        case 'd': return 0.0;
        case 's':
        case 'g': return "";
        case 'o': return "/";
        case 'a': return Json::array();
        case '(':
        {
            Json out = Json::array();
            for (const auto& t : splitSignature(sig.substr(1, sig.size() - 2)))
                out.push_back(defaultJson(t));
            return out;
        }
        case 'v': return Json{{"type", "s"}, {"value", ""}};
        default: return 0;
    }
}

Json decodeOne(dbus::Message& m)
{
    // peek gives the next type code and, for a container, the contents signature that is needed to
    // enter it.
    auto [type, contents] = m.peek();
    switch (type)
    {
        case 'b': return m.read<bool>();
        case 'y': return m.read<uint8_t>();
        case 'n': return m.read<int16_t>();
        case 'q': return m.read<uint16_t>();
        case 'i': return m.read<int32_t>();
        case 'u': return m.read<uint32_t>();
        case 'x': return m.read<int64_t>();
        case 't': return m.read<uint64_t>();
        case 'd': return m.read<double>();
        case 's': return m.read<std::string>();
        case 'o': return m.read<dbus::ObjectPath>().str;
        case 'g': return m.read<dbus::Signature>().str;
        case 'h':
        {
            int fd = -1;
            // The descriptor is read through sd-bus directly and returned as its number.
            dbus::check(sd_bus_message_read_basic(m.get(), 'h', &fd), "read");
            return fd;
        }
        case 'a':
        case 'r':
        case 'e':
        {
            // Arrays, structs and dict entries all become JSON arrays, so a{sv} yields an array of
            // two-item arrays.
            Json out = Json::array();
            m.enterContainer(type, contents.c_str());
            while (!m.atEnd())
                out.push_back(decodeOne(m));
            m.exitContainer();
            return out;
        }
        case 'v':
        {
            // The variant's type is dropped; only its contents are returned.
            m.enterContainer('v', contents.c_str());
            Json out = decodeOne(m);
            m.exitContainer();
            return out;
        }
        default: throw std::invalid_argument("cannot decode type " + std::string(1, type));
    }
}

Json decodeAll(dbus::Message& m)
{
    Json out = Json::array();
    // Calls decodeOne until atEnd reports the end, so a message with no values gives [].
    while (!m.atEnd())
        out.push_back(decodeOne(m));
    return out;
}

} // namespace fake
