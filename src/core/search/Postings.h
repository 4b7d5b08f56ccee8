#pragma once
// The entries that hold a word, in the form the word index keeps them in memory and
// in its stored file alike: ascending, as the gaps between them in variable-length
// integers while that is smaller, else one bit per entry. A PostingView reads such
// bytes wherever they lie (the index's own memory, or its mapped file); a Posting
// grows them. Entries at or past the view's limit are never given: bytes read from
// a file cannot make a reader step outside its tables.
#include <QtGlobal>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

struct PostingView {
    const quint8* data = nullptr;
    size_t size = 0;
    bool bits = false;
    qint32 count = 0;
    qint32 limit = 0x7FFFFFFF; // no entry at or past this is given

    template <typename F> void forEach(F&& f) const
    {
        if (bits) {
            const size_t bytes = std::min(size, (size_t(limit) + 7) / 8);
            for (size_t byte = 0; byte < bytes; ++byte)
                for (quint32 b = data[byte]; b; b &= b - 1) {
                    const auto e = qint32(byte * 8 + size_t(std::countr_zero(b)));
                    if (e < limit)
                        f(e);
                }
            return;
        }
        qint64 entry = -1;
        for (size_t i = 0; i < size;) {
            quint64 gap = 0;
            for (int shift = 0; i < size && shift < 35; shift += 7) {
                const quint8 b = data[i++];
                gap |= quint64(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            entry += qint64(gap);
            if (gap == 0 || entry >= limit)
                return;
            f(qint32(entry));
        }
    }

    // Marks the entries in `hit`; returns how many were new and marked in `asked`.
    size_t markInto(std::vector<quint64>& hit, const std::vector<quint64>& asked) const
    {
        size_t fresh = 0;
        if (bits) {
            const size_t words = std::min({hit.size(), (size + 7) / 8, (size_t(limit) + 63) / 64});
            for (size_t w = 0; w < words; ++w) {
                quint64 b = 0;
                const size_t from = w * 8;
                std::memcpy(&b, data + from, std::min<size_t>(8, size - from));
                const quint64 added = b & ~hit[w];
                if (added) {
                    hit[w] |= added;
                    fresh += size_t(std::popcount(added & asked[w]));
                }
            }
            return fresh;
        }
        forEach([&](qint32 e) {
            if (size_t(e) / 64 >= hit.size())
                return;
            const quint64 bit = quint64(1) << (e % 64);
            quint64& w = hit[size_t(e) / 64];
            if (!(w & bit)) {
                w |= bit;
                if (asked[size_t(e) / 64] & bit)
                    ++fresh;
            }
        });
        return fresh;
    }
};

class Posting {
public:
    void add(qint32 entry)
    {
        if (entry <= m_last)
            return;
        if (m_bits) {
            const size_t byte = size_t(entry) / 8;
            if (m_data.size() <= byte) {
                // Grown by a quarter at a time (a vector would double): most words end up here.
                m_data.reserve(std::max(byte + 1, m_data.size() + m_data.size() / 4));
                m_data.resize(m_data.capacity());
            }
            m_data[byte] |= quint8(1u << (entry % 8));
        } else {
            quint32 gap = quint32(entry - m_last);
            if (m_data.size() + 5 > m_data.capacity())
                m_data.reserve(m_data.size() + m_data.size() / 4 + 8);
            while (gap >= 0x80) {
                m_data.push_back(quint8(gap | 0x80));
                gap >>= 7;
            }
            m_data.push_back(quint8(gap));
            // Once one bit per entry takes less room, the entries become bits.
            if (m_data.size() > size_t(entry) / 8 + 16) {
                std::vector<quint8> bits(size_t(entry) / 8 + 1 + size_t(entry) / 32, 0);
                view().forEach([&](qint32 e) { bits[size_t(e) / 8] |= quint8(1u << (e % 8)); });
                m_data = std::move(bits);
                m_bits = true;
            }
        }
        m_last = entry;
        ++m_count;
    }
    bool empty() const { return m_count == 0; }
    qint32 count() const { return qint32(m_count); }
    PostingView view() const { return {m_data.data(), m_data.size(), bool(m_bits), count()}; }
    size_t bytes() const { return m_data.capacity(); }
    // Asks the processor for the bytes add(entry) will touch.
    void prefetchFor(qint32 entry) const
    {
        if (!m_data.empty())
            __builtin_prefetch(m_data.data() + std::min(m_data.size() - 1, m_bits ? size_t(entry) / 8 : m_data.size()));
    }

private:
    std::vector<quint8> m_data;
    qint32 m_last = -1;
    quint32 m_count : 31 = 0;
    quint32 m_bits : 1 = 0;
};
