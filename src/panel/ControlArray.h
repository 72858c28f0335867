#pragma once

#include <array>
#include <cstddef>

/// Number of channels on the front panel's channel pages (A..F).
inline constexpr int kChannelPages = 6;

/**
 * References to the controls of one kind on the six channel pages, indexed by
 * channel number 1..6. The window owns the controls; an element is nullptr
 * when the window has no control of that name.
 */
template <class T> class TControlArray
{
public:
    /// Control of channel n (1..6); throws std::out_of_range for any other n.
    T *operator[](int n) const { return m_items.at(slot(n)); }
    T *&operator[](int n) { return m_items.at(slot(n)); }

    static constexpr int first() { return 1; }
    static constexpr int last() { return kChannelPages; }

private:
    static std::size_t slot(int n) { return n >= 1 ? std::size_t(n - 1) : std::size_t(-1); }
    std::array<T *, kChannelPages> m_items{};
};
