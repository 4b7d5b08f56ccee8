#pragma once
// Words known by their place in a list kept elsewhere (places 0, 1, 2... in the
// order added): open addressing over place + 1 (0: empty), each word's hash kept
// beside it so that characters are compared only when the hashes match. Made for
// the many small tables built while a library is read: one value kept per thread
// and reset for each use keeps its memory.
#include <QStringView>

#include <cstring>
#include <vector>

class WordSlots {
public:
    // A word's hash for these tables, and for any other kept only in memory: a few
    // multiplications per four characters. Every word of every meeting read at
    // start-up is hashed several times, and qHash's keyed hash costs several times
    // more. Not keyed: the words are the user's own, not a stranger's.
    static size_t hashOf(QStringView word)
    {
        const char16_t* p = word.utf16();
        qsizetype n = word.size();
        quint64 h = 0x9E3779B97F4A7C15ull ^ quint64(n);
        for (; n >= 4; p += 4, n -= 4) {
            quint64 x;
            std::memcpy(&x, p, 8);
            h = (h ^ x) * 0xFF51AFD7ED558CCDull;
            h ^= h >> 32;
        }
        // The last one to three characters, as a little-endian copy of them would read
        // (a copy of a length known only here is a call of its own for every word).
        quint64 tail = 0;
        switch (n) {
        case 3:
            tail = quint64(p[2]) << 32;
            [[fallthrough]];
        case 2:
            tail |= quint64(p[1]) << 16;
            [[fallthrough]];
        case 1:
            tail |= quint64(p[0]);
            break;
        default:
            break;
        }
        h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 29;
        h *= 0x9E3779B97F4A7C15ull;
        return size_t(h ^ (h >> 32));
    }

    // Empty, with room for `expected` words before it grows.
    void reset(size_t expected)
    {
        size_t size = 64;
        while (size < expected * 2)
            size *= 2;
        m_slots.assign(size, 0);
        m_hashes.clear();
    }

    // Equal words, compared here rather than through a call: nearly every word a
    // table finds is compared once, with equal hashes, and is the one looked for:
    // four characters at a time, then one by one (memcmp is a call of its own for
    // every word, most of them a few characters long).
    static bool same(QStringView a, QStringView b)
    {
        if (a.size() != b.size())
            return false;
        const char16_t* p = a.utf16();
        const char16_t* q = b.utf16();
        qsizetype n = a.size();
        for (; n >= 4; p += 4, q += 4, n -= 4) {
            quint64 x, y;
            std::memcpy(&x, p, 8);
            std::memcpy(&y, q, 8);
            if (x != y)
                return false;
        }
        for (; n > 0; ++p, ++q, --n)
            if (*p != *q)
                return false;
        return true;
    }

    // The place of `word`, whose hash is `hash`, or -1; `wordAt(place)` gives the
    // word at a place.
    template <typename WordAt>
    qsizetype find(QStringView word, size_t hash, const WordAt& wordAt) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask; m_slots[at] != 0; at = (at + 1) & mask) {
            const qsizetype k = qsizetype(m_slots[at]) - 1;
            if (m_hashes[size_t(k)] == hash && same(wordAt(k), word))
                return k;
        }
        return -1;
    }

    // Adds the word of the next place.
    void add(size_t hash)
    {
        m_hashes.push_back(hash);
        if (m_hashes.size() * 2 <= m_slots.size()) {
            place(m_hashes.size() - 1);
            return;
        }
        m_slots.assign(m_slots.size() * 2, 0);
        for (size_t k = 0; k < m_hashes.size(); ++k)
            place(k);
    }

private:
    void place(size_t k)
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = m_hashes[k] & mask;
        while (m_slots[at] != 0)
            at = (at + 1) & mask;
        m_slots[at] = quint32(k + 1);
    }

    std::vector<quint32> m_slots;
    std::vector<size_t> m_hashes; // per place
};
