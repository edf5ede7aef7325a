#pragma once

// Owner of a table getter's result, released as the SNMP plug-in does: the
// row-freeing function on every record, then one free() of the array.

#include <cstdlib>
#include <string>

namespace vtest
{

template <typename Record, void (*release)(Record*)>
struct Rows
{
    Record* p = nullptr;
    int count = 0;
    Rows() = default;
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    ~Rows()
    {
        if (!p)
            return;
        for (int i = 0; i < count; ++i)
            release(&p[i]);
        std::free(p);
    }
    const Record& operator[](int i) const { return p[i]; }
};

inline std::string str(const char* text)
{
    return text ? text : "<null>";
}

} // namespace vtest
