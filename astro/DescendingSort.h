#pragma once
// Stable descending sorts of a value array, optionally carrying a companion
// array (8-byte values such as indices or times) along.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace astro {

namespace detail {

// The defining bubble sort: equal values never swap, and a NaN never compares
// less, so it stays where the passes leave it.
template <typename Swap>
void BubbleDescending(double* values, int count, Swap swapCompanions)
{
    for (int i = 2; i <= count; ++i)
        for (int j = count; j >= i; --j)
            if (values[j - 2] < values[j - 1]) {
                std::swap(values[j - 2], values[j - 1]);
                swapCompanions(j - 2, j - 1);
            }
}

inline bool HasNaN(const double* values, int count)
{
    for (int i = 0; i < count; ++i)
        if (std::isnan(values[i]))
            return true;
    return false;
}

// Without NaNs the bubble sort's result is the stable descending order, which
// a merge sort reaches in n log n.
inline std::vector<int> StableDescendingOrder(const double* values, int count)
{
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [values](int a, int b) { return values[a] > values[b]; });
    return order;
}

template <typename T>
void Permute(T* data, const std::vector<int>& order)
{
    std::vector<T> copy(data, data + order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        data[i] = copy[static_cast<std::size_t>(order[i])];
}

constexpr int kBubbleLimit = 32;

} // namespace detail

// Sorts values[0..count-1] into descending order, stable (equal values keep
// their order), moving companions[k] with values[k]. Count 0 or 1 changes
// nothing.
template <typename T>
void SortDescendingWithIndex(double* values, T* companions, int count)
{
    if (count <= detail::kBubbleLimit || detail::HasNaN(values, count)) {
        detail::BubbleDescending(values, count,
                                 [companions](int a, int b) { std::swap(companions[a], companions[b]); });
        return;
    }
    const std::vector<int> order = detail::StableDescendingOrder(values, count);
    detail::Permute(values, order);
    detail::Permute(companions, order);
}

// SortDescendingWithIndex without companions.
inline void SortDescending(double* values, int count)
{
    if (count <= detail::kBubbleLimit || detail::HasNaN(values, count)) {
        detail::BubbleDescending(values, count, [](int, int) {});
        return;
    }
    detail::Permute(values, detail::StableDescendingOrder(values, count));
}

} // namespace astro
