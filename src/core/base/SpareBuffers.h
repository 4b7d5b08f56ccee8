#pragma once
// The memory of blocks gone, used again for the next ones: sound comes in tens of
// blocks a second, each about the size of the last, and need not cost the allocator
// a round each. Not thread-safe: its owner's lock guards it.
#include <cstddef>
#include <utility>
#include <vector>

template <class T>
class SpareBuffers {
public:
    explicit SpareBuffers(size_t kept) : m_kept(kept) {}
    // [from, to) copied into the memory of a block gone, when one is kept.
    std::vector<T> copied(const T* from, const T* to)
    {
        std::vector<T> out;
        if (!m_spare.empty()) {
            out = std::move(m_spare.back());
            m_spare.pop_back();
        }
        out.assign(from, to);
        return out;
    }
    // Keeps `used`'s memory, up to `kept` blocks.
    void giveBack(std::vector<T>&& used)
    {
        if (used.capacity() > 0 && m_spare.size() < m_kept)
            m_spare.push_back(std::move(used));
    }
    void clear() { m_spare.clear(); }

private:
    size_t m_kept;
    std::vector<std::vector<T>> m_spare;
};
