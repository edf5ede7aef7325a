/*
 * Wraps one sd_bus_message reference and converts C++ values to D-Bus values and back. append and
 * read fold over their arguments and pass each one to appendOne or readOne, which pick a branch by
 * type at compile time. Basic values go through appendBasic or readBasic. Vectors, maps, pairs and
 * tuples open or enter an 'a', 'e' or 'r' container with the contents signature from
 * detail::Traits and recurse into their elements. Variants go into a 'v' container of the held
 * alternative's signature, and are read back through readVariant. Reads consume the body in order,
 * so values must be read in the order they were appended, and every failed read throws
 * Error(-EBADMSG).
 */
#pragma once

#include "error.hpp"
#include "types.hpp"

#include <string>
#include <utility>

#include <systemd/sd-bus.h>

namespace dbus
{

// Owner of one sd_bus_message reference, with typed append and read.
class Message
{
  public:
    Message() = default;
    // Takes over the caller's reference.
    explicit Message(sd_bus_message* m) noexcept : m_(m) {}
    // Adds a reference of its own (for messages sd-bus lends to callbacks).
    static Message borrow(sd_bus_message* m) { return Message(sd_bus_message_ref(m)); }
    // Leaves the source holding null, so only this object keeps the reference.
    Message(Message&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Message& operator=(Message&& o) noexcept
    {
        // Swapping hands this object's old reference to `o`, which drops it when `o` is destroyed.
        std::swap(m_, o.m_);
        return *this;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
    ~Message() { sd_bus_message_unref(m_); }

    sd_bus_message* get() const noexcept { return m_; }
    explicit operator bool() const noexcept { return m_ != nullptr; }

    // Appends left to right: append(std::string("a"), uint32_t(1)) adds "s" then "u", giving the
    // body signature "su". If one value throws, the values before it stay appended.
    template <typename... T>
    Message& append(const T&... values)
    {
        (appendOne(values), ...);
        return *this;
    }

    // T is value-initialized and then filled, so it must be default-constructible.
    template <typename T>
    T read()
    {
        T v{};
        readOne(v);
        return v;
    }

    // Reads in argument order; if one read throws, the outputs before it are already filled.
    template <typename... T>
    void read(T&... values)
    {
        (readOne(values), ...);
    }

    // Reads a variant into the alternative whose signature equals the
    // variant's exact contents signature. Without a match the value is
    // skipped, `out` becomes a default-constructed variant and the result is
    // false.
    template <typename... T>
    bool readVariant(std::variant<T...>& out);

    // Skips the values of the given signature, e.g. "v" or "a{sv}".
    void skip(const char* types);
    bool atEnd(bool complete = false);
    // Type and contents signature of the next value ('\0' at the end).
    std::pair<char, std::string> peek();
    void rewind(bool complete = true);
    void seal(uint64_t cookie = 0, uint64_t timeoutUsec = 0);

    std::string signature() const; // of the whole message body
    std::string sender() const;
    std::string destination() const;
    std::string path() const;
    std::string interface() const;
    std::string member() const;
    bool isMethodCall(const char* interface, const char* member) const;
    bool isSignal(const char* interface, const char* member) const;
    bool isMethodError() const;
    const sd_bus_error* error() const;

    // Replies to this method call.
    Message newMethodReturn() const;
    Message newMethodError(const Error& e) const;

    // For custom container handling.
    void openContainer(char type, const char* contents);
    void closeContainer();
    bool enterContainer(char type, const char* contents);
    void exitContainer();

  private:
    template <typename T>
    void appendOne(const T& v);
    template <typename T>
    void readOne(T& v);
    void appendBasic(char type, const void* p);
    // False when the message has no value left at this level.
    bool readBasic(char type, void* p);

    // Null for a default-constructed or moved-from message.
    sd_bus_message* m_ = nullptr;
};

namespace detail
{

// These traits pick the appendOne and readOne branches. Only std::vector, std::map, std::pair,
// std::tuple and std::variant match exactly; any other container reaches the static_assert.
template <typename T>
struct IsVector : std::false_type
{};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type
{};
template <typename T>
struct IsMap : std::false_type
{};
template <typename K, typename V>
struct IsMap<std::map<K, V>> : std::true_type
{};
template <typename T>
struct IsPair : std::false_type
{};
template <typename K, typename V>
struct IsPair<std::pair<K, V>> : std::true_type
{};
template <typename T>
struct IsTuple : std::false_type
{};
template <typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type
{};
template <typename T>
struct IsVariant : std::false_type
{};
template <typename... T>
struct IsVariant<std::variant<T...>> : std::true_type
{};

} // namespace detail

template <typename T>
void Message::appendOne(const T& v)
{
    using U = std::decay_t<T>;
    // bool must be tested before is_arithmetic_v, because bool is an arithmetic type too.
    if constexpr (std::is_same_v<U, bool>)
    {
        // sd-bus takes a D-Bus boolean as an int, so true is appended as 1.
        int b = v ? 1 : 0;
        appendBasic('b', &b);
    }
    else if constexpr (std::is_same_v<U, std::string>)
        appendBasic('s', v.c_str());
    else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
        appendBasic('s', v);
    else if constexpr (std::is_same_v<U, ObjectPath> || std::is_same_v<U, Signature>)
        appendBasic(detail::Traits<U>::code, v.str.c_str());
    else if constexpr (std::is_arithmetic_v<U>)
        appendBasic(detail::Traits<U>::code, &v);
    else if constexpr (detail::IsVector<U>::value || detail::IsMap<U>::value)
    {
        // The contents signature comes from Traits. For std::map<std::string, int32_t> the array
        // opens with "{si}", and each element then opens its own 'e' container "si" through the
        // pair branch. An empty vector or map still writes an empty array.
        openContainer('a', detail::Traits<U>::contents.c_str());
        for (const auto& e : v)
            appendOne(e);
        closeContainer();
    }
    else if constexpr (detail::IsPair<U>::value)
    {
        openContainer('e', detail::Traits<U>::contents.c_str());
        appendOne(v.first);
        appendOne(v.second);
        closeContainer();
    }
    else if constexpr (detail::IsTuple<U>::value)
    {
        openContainer('r', detail::Traits<U>::contents.c_str());
        std::apply([this](const auto&... e) { (appendOne(e), ...); }, v);
        closeContainer();
    }
    else if constexpr (detail::IsVariant<U>::value)
    {
        // The held alternative is written inside a 'v' container of its own signature: a variant
        // holding double opens 'v' with "d". An empty (monostate) variant throws -EINVAL before
        // any container is opened.
        std::visit(
            [this](const auto& alt) {
                using A = std::decay_t<decltype(alt)>;
                if constexpr (detail::isMonostate<A>)
                    throw Error(-EINVAL, "append empty variant");
                else
                {
                    openContainer('v', signatureOf<A>.c_str());
                    appendOne(alt);
                    closeContainer();
                }
            },
            v);
    }
    else
        static_assert(sizeof(U) == 0, "not a D-Bus type");
}

// Mirrors appendOne branch by branch, so a type read back with the same T takes the same path it
// was written with.
template <typename T>
void Message::readOne(T& v)
{
    using U = T;
    if constexpr (std::is_same_v<U, bool>)
    {
        int b = 0;
        if (!readBasic('b', &b))
            throw Error(-EBADMSG, "read b");
        v = b != 0;
    }
    else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, ObjectPath> ||
                       std::is_same_v<U, Signature>)
    {
        // The text is copied into the target string by the assignment below, before the next read.
        const char* s = nullptr;
        if (!readBasic(detail::Traits<U>::code, &s))
            throw Error(-EBADMSG, "read string");
        if constexpr (std::is_same_v<U, std::string>)
            v = s;
        else
            v.str = s;
    }
    else if constexpr (std::is_arithmetic_v<U>)
    {
        if (!readBasic(detail::Traits<U>::code, &v))
            throw Error(-EBADMSG, "read basic");
    }
    else if constexpr (detail::IsVector<U>::value || detail::IsMap<U>::value)
    {
        // v is cleared only after the array is entered, so elements from earlier contents never
        // mix with the new ones.
        if (!enterContainer('a', detail::Traits<U>::contents.c_str()))
            throw Error(-EBADMSG, "read array");
        v.clear();
        // Loops until no element is left at this array level; an empty array leaves v empty.
        while (!atEnd())
        {
            // A map element is a dict entry, so it is read through an explicit 'e' container into
            // a fresh key and value on each pass.
            if constexpr (detail::IsMap<U>::value)
            {
                // Duplicate keys: the later entry wins.
                typename U::value_type::second_type value{};
                typename U::key_type key{};
                if (!enterContainer(
                        'e', detail::Traits<std::pair<typename U::key_type,
                                                      typename U::mapped_type>>::contents.c_str()))
                    throw Error(-EBADMSG, "read dict entry");
                readOne(key);
                readOne(value);
                exitContainer();
                v.insert_or_assign(std::move(key), std::move(value));
            }
            else
            {
                // A vector of pairs also goes element by element through the pair branch, so its
                // reply order and duplicate keys are kept.
                typename U::value_type e{};
                readOne(e);
                v.push_back(std::move(e));
            }
        }
        // Leaves the array, so the next read continues after it.
        exitContainer();
    }
    else if constexpr (detail::IsPair<U>::value)
    {
        if (!enterContainer('e', detail::Traits<U>::contents.c_str()))
            throw Error(-EBADMSG, "read dict entry");
        readOne(v.first);
        readOne(v.second);
        exitContainer();
    }
    else if constexpr (detail::IsTuple<U>::value)
    {
        if (!enterContainer('r', detail::Traits<U>::contents.c_str()))
            throw Error(-EBADMSG, "read struct");
        std::apply([this](auto&... e) { (readOne(e), ...); }, v);
        exitContainer();
    }
    else if constexpr (detail::IsVariant<U>::value)
        readVariant(v);
    else
        static_assert(sizeof(U) == 0, "not a D-Bus type");
}

template <typename... T>
bool Message::readVariant(std::variant<T...>& out)
{
    // peek yields 'v' and the exact contents signature. Any other type, including '\0' at the end
    // of the message, throws.
    auto [type, contents] = peek();
    if (type != 'v')
        throw Error(-EBADMSG, "read variant");
    bool matched = false;
    // First alternative in index order whose signature is the contents'.
    auto tryOne = [&]<typename A>(A*) {
        // monostate alternatives have no signature and are never matched.
        if constexpr (!detail::isMonostate<A>)
        {
            // Only an exact match counts. For variant<monostate, int32_t, double> with contents
            // "d", int32_t is passed over and double is read. Contents "u" matches neither int32_t
            // nor uint64_t. After a match, later alternatives with the same signature are ignored.
            if (matched || contents != signatureOf<A>.view())
                return;
            matched = true;
            enterContainer('v', contents.c_str());
            A value{};
            readOne(value);
            exitContainer();
            // out changes only here, after the value is fully read, so a throw during the read
            // leaves it as it was.
            out.template emplace<A>(std::move(value));
        }
    };
    (tryOne(static_cast<T*>(nullptr)), ...);
    if (!matched)
    {
        // Skipping consumes the unmatched variant so later reads line up. Index 0 is the first
        // alternative, e.g. std::monostate in variant<monostate, T>.
        skip("v");
        out.template emplace<0>();
    }
    return matched;
}

} // namespace dbus
