#pragma once

// C++ types of D-Bus values and their signatures, deduced at compile time:
//   bool b, uint8_t y, int16_t n, uint16_t q, int32_t i, uint32_t u,
//   int64_t x, uint64_t t, double d, std::string s, ObjectPath o,
//   Signature g, std::vector<T> aT, std::map<K,V> and
//   std::vector<std::pair<K,V>> a{KV} (the vector keeps order and
//   duplicates), std::tuple<T...> (T...), std::variant<T...> v.
// A std::monostate alternative of a variant has no signature; it is what a
// variant holds when none of the other alternatives matched.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace dbus
{

struct ObjectPath
{
    std::string str;

    ObjectPath() = default;
    ObjectPath(std::string s) : str(std::move(s)) {}
    ObjectPath(const char* s) : str(s) {}
    auto operator<=>(const ObjectPath&) const = default;

    // Last element of the path with the bus-label escaping ("_2d" for "-")
    // undone; "" for "/" or an empty path.
    std::string filename() const;
};

struct Signature
{
    std::string str;
    auto operator<=>(const Signature&) const = default;
};

namespace detail
{

template <std::size_t N>
struct SigStr
{
    char data[N + 1]{};
    static constexpr std::size_t size = N;
    constexpr const char* c_str() const { return data; }
    constexpr std::string_view view() const { return {data, N}; }
};

template <std::size_t N>
constexpr SigStr<N - 1> lit(const char (&s)[N])
{
    SigStr<N - 1> r;
    for (std::size_t i = 0; i + 1 < N; ++i)
        r.data[i] = s[i];
    return r;
}

template <std::size_t A, std::size_t B>
constexpr SigStr<A + B> operator+(const SigStr<A>& a, const SigStr<B>& b)
{
    SigStr<A + B> r;
    for (std::size_t i = 0; i < A; ++i)
        r.data[i] = a.data[i];
    for (std::size_t i = 0; i < B; ++i)
        r.data[A + i] = b.data[i];
    return r;
}

template <typename T>
struct Traits; // no signature: not a D-Bus type

template <typename T>
struct Traits<const T> : Traits<T>
{};

template <char C>
struct Basic
{
    static constexpr char code = C;
    static constexpr bool basic = true;
    static constexpr SigStr<1> sig = [] {
        SigStr<1> s;
        s.data[0] = C;
        return s;
    }();
};

// clang-format off
template <> struct Traits<bool> : Basic<'b'> {};
template <> struct Traits<uint8_t> : Basic<'y'> {};
template <> struct Traits<int16_t> : Basic<'n'> {};
template <> struct Traits<uint16_t> : Basic<'q'> {};
template <> struct Traits<int32_t> : Basic<'i'> {};
template <> struct Traits<uint32_t> : Basic<'u'> {};
template <> struct Traits<int64_t> : Basic<'x'> {};
template <> struct Traits<uint64_t> : Basic<'t'> {};
template <> struct Traits<double> : Basic<'d'> {};
template <> struct Traits<std::string> : Basic<'s'> {};
template <> struct Traits<const char*> : Basic<'s'> {};
template <> struct Traits<char*> : Basic<'s'> {};
template <> struct Traits<ObjectPath> : Basic<'o'> {};
template <> struct Traits<Signature> : Basic<'g'> {};
// clang-format on

template <typename K, typename V>
struct Traits<std::pair<K, V>>
{
    static constexpr bool basic = false;
    static constexpr auto sig = lit("{") + Traits<K>::sig + Traits<V>::sig + lit("}");
    static constexpr auto contents = Traits<K>::sig + Traits<V>::sig;
};

template <typename T>
struct Traits<std::vector<T>>
{
    static constexpr bool basic = false;
    static constexpr auto sig = lit("a") + Traits<T>::sig;
    static constexpr auto contents = Traits<T>::sig;
};

template <typename K, typename V>
struct Traits<std::map<K, V>>
{
    static constexpr bool basic = false;
    static constexpr auto sig = lit("a") + Traits<std::pair<K, V>>::sig;
    static constexpr auto contents = Traits<std::pair<K, V>>::sig;
};

template <typename... T>
struct Traits<std::tuple<T...>>
{
    static constexpr bool basic = false;
    static constexpr auto contents = (lit("") + ... + Traits<T>::sig);
    static constexpr auto sig = lit("(") + contents + lit(")");
};

template <typename... T>
struct Traits<std::variant<T...>>
{
    static constexpr bool basic = false;
    static constexpr auto sig = lit("v");
};

template <typename T>
using Bare = std::remove_cvref_t<T>;

template <typename T>
inline constexpr bool isMonostate = std::is_same_v<Bare<T>, std::monostate>;

} // namespace detail

// Signature of one type, e.g. signatureOf<std::map<std::string, int32_t>>
// is "a{si}".
template <typename T>
inline constexpr auto signatureOf = detail::Traits<std::decay_t<T>>::sig;

// Signature of a sequence of values, e.g. signatureOfAll<std::string,
// uint8_t, uint8_t> is "syy".
template <typename... T>
inline constexpr auto signatureOfAll = (detail::lit("") + ... +
                                        detail::Traits<std::decay_t<T>>::sig);

} // namespace dbus
