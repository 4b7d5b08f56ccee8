#pragma once
// The runs of a text between white space, white space as QChar::isSpace() tells
// it. Every character of every meeting read passes here more than once (its
// words for both indexes, its word pairs), so the check is made without a call
// and printable ASCII, none of which is white space, is passed over eight
// characters at a time where the processor can.
#include <QStringView>
#include <QtGlobal>
#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace WhiteSpaceRuns {

// QChar::isSpace without a call: below U+1680 only U+0085 and U+00A0 are white
// space beyond ASCII, and above it the spaces U+2000 to U+200A, the line and
// paragraph separators and a few more.
Q_ALWAYS_INLINE bool isSpace(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    if (c < 0x1680)
        return c == 0x85 || c == 0xA0;
    if (c < 0x2000)
        return c == 0x1680;
    return c <= 0x200A || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The first character from `at` on that is not printable ASCII.
Q_ALWAYS_INLINE const char16_t* afterPrintableAscii(const char16_t* at, const char16_t* const end)
{
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(0x20);
    const __m128i nonAscii = _mm_set1_epi16(0x80);
    for (; end - at >= 8; at += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Compared as signed: units from U+8000 up read as negative, so not printable.
        const __m128i printable = _mm_and_si128(_mm_cmpgt_epi16(v, space), _mm_cmplt_epi16(v, nonAscii));
        const auto mask = unsigned(_mm_movemask_epi8(printable));
        if (mask != 0xFFFF)
            return at + std::countr_one(mask) / 2;
    }
#endif
    while (at != end && *at > 0x20 && *at < 0x80)
        ++at;
    return at;
}

// Calls f(white space before, run) for each run of `text`, in order; white space
// after the last run is given to none.
template <typename F>
void forEach(QStringView text, F&& f)
{
    const char16_t* at = text.utf16();
    const char16_t* const end = at + text.size();
    for (;;) {
        const char16_t* const space = at;
        while (at != end && isSpace(*at))
            ++at;
        if (at == end)
            return;
        const char16_t* const start = at;
        for (++at;; ++at) {
            at = afterPrintableAscii(at, end);
            if (at == end || isSpace(*at))
                break;
        }
        f(QStringView(space, start - space), QStringView(start, at - start));
    }
}

} // namespace WhiteSpaceRuns
