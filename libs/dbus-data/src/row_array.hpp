#pragma once

// A calloc'd table of C records under construction: released with the
// table's row-freeing function unless handed out.

#include "c_result.hpp"

#include <cstdlib>
#include <new>
#include <string_view>

namespace vantic
{

template <typename Row, void (*freeRow)(Row*)>
class RowArray
{
  public:
    // Throws std::bad_alloc. No rows still gives an array to free.
    explicit RowArray(std::size_t count) : count_(count)
    {
        rows_ = static_cast<Row*>(std::calloc(count ? count : 1, sizeof(Row)));
        if (!rows_)
            throw std::bad_alloc();
    }
    RowArray(const RowArray&) = delete;
    RowArray& operator=(const RowArray&) = delete;
    ~RowArray()
    {
        if (!rows_)
            return;
        for (std::size_t i = 0; i < count_; ++i)
            freeRow(&rows_[i]);
        std::free(rows_);
    }

    Row& operator[](std::size_t i) { return rows_[i]; }

    // Gives up ownership.
    Row* release()
    {
        Row* r = rows_;
        rows_ = nullptr;
        return r;
    }

  private:
    Row* rows_ = nullptr;
    std::size_t count_;
};

// A text field of a row: a malloc'd copy; throws std::bad_alloc.
inline void setText(char*& field, std::string_view text)
{
    field = copyTextOrThrow(text);
}

// Frees a text field and clears it.
inline void clearText(char*& field)
{
    std::free(field);
    field = nullptr;
}

} // namespace vantic
