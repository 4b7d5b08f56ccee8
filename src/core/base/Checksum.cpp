/*
 * Folds the bytes into two 64-bit lanes, sixteen at a time, then takes a leftover eight and a
 * short tail before mixing both lanes into one value.
 */
#include "Checksum.h"

#include <bit>
#include <cstring>

quint64 checksum64(QByteArrayView bytes)
{
    constexpr quint64 k1 = 0x9E3779B97F4A7C15ull;
    constexpr quint64 k2 = 0xC2B2AE3D27D4EB4Full;
    auto mix = [](quint64 h) {
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        h ^= h >> 33;
        return h;
    };
    quint64 a = k1 ^ quint64(bytes.size());
    quint64 b = k2;
    const char* p = bytes.constData();
    qsizetype n = bytes.size();
    for (; n >= 16; p += 16, n -= 16) {
        quint64 x, y;
        std::memcpy(&x, p, 8);
        std::memcpy(&y, p + 8, 8);
        a = std::rotl(a ^ (x * k2), 31) * k1;
        b = std::rotl(b ^ (y * k1), 29) * k2;
    }
    if (n >= 8) {
        quint64 x;
        std::memcpy(&x, p, 8);
        b = std::rotl(b ^ (x * k1), 29) * k2;
        p += 8;
        n -= 8;
    }
    quint64 tail = 0;
    // Here n is 0 to 7 and the bytes not copied stay zero: 21 bytes make one round and a 5-byte
    // tail.
    std::memcpy(&tail, p, size_t(n));
    a ^= tail * k2 + quint64(n);
    return mix(a ^ mix(b));
}
