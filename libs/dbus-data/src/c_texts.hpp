#pragma once

// The malloc'd texts and text arrays that the C interface hands out; the
// caller releases each with free().

#include "c_result.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace vantic
{

// malloc'd copy of exactly `text`; NULL when the allocation fails.
inline char* copyText(std::string_view text) noexcept
{
    char* p = static_cast<char*>(std::malloc(text.size() + 1));
    if (!p)
        return nullptr;
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\0';
    return p;
}

// copyText that throws std::bad_alloc.
inline char* copyTextOrThrow(std::string_view text)
{
    char* p = copyText(text);
    if (!p)
        throw std::bad_alloc();
    return p;
}

// Hands a copy of `text` out through `out`, replacing nothing on failure.
inline int handOut(std::string_view text, char** out) noexcept
{
    char* p = copyText(text);
    if (!p)
        return resultNoMemory;
    *out = p;
    return resultOk;
}

// A calloc'd array of `size` texts (at least one slot, so that no text is
// still an allocation), freed with every text it holds unless released.
class TextArray
{
  public:
    // Throws std::bad_alloc.
    explicit TextArray(std::size_t size) : size_(size)
    {
        texts_ = static_cast<char**>(std::calloc(size ? size : 1, sizeof(char*)));
        if (!texts_)
            throw std::bad_alloc();
    }
    TextArray(const TextArray&) = delete;
    TextArray& operator=(const TextArray&) = delete;
    ~TextArray()
    {
        if (!texts_)
            return;
        for (std::size_t i = 0; i < size_; ++i)
            std::free(texts_[i]);
        std::free(texts_);
    }

    // Slot i becomes a copy of `text`; throws std::bad_alloc.
    void set(std::size_t i, std::string_view text) { texts_[i] = copyTextOrThrow(text); }

    // Gives up ownership of the array and its texts.
    char** release() noexcept
    {
        char** p = texts_;
        texts_ = nullptr;
        return p;
    }

  private:
    char** texts_ = nullptr;
    std::size_t size_;
};

// A TextArray holding a copy of each element of `texts`, released to the
// caller; throws std::bad_alloc.
template <typename Texts>
char** copyTexts(const Texts& texts)
{
    TextArray array(std::size(texts));
    std::size_t i = 0;
    for (const auto& text : texts)
        array.set(i++, text);
    return array.release();
}

} // namespace vantic
