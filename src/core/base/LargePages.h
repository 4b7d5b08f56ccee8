#pragma once
// Large blocks of fresh memory filled at once (a whole library's list at launch)
// may ask the system for large pages: on some machines, virtual ones among them,
// the first touch of each small page costs far more than the use of its bytes,
// and one large page stands for hundreds of them. Only the large pages wholly
// inside the block are concerned; its bytes and its ownership do not change, and
// a system without large pages simply keeps small ones.
#include <cstddef>

namespace LargePages {
// The size of one large page, or 0 where the system has none to give.
size_t size();
// Asks for large pages under [data, data + bytes). Returns whether any large page
// fits in the block and was asked for.
bool prefer(void* data, size_t bytes);
} // namespace LargePages
