// Copying a run of colour indices into display memory with the transparent colour left out
// (the row writer's runs, the general placement's spans): a word, 16, 32 or 64 bytes at a
// time, the widest way this CPU runs chosen once, at the first run long enough for it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace decode {

// The ways of copy_opaque, narrowest first; each writes the same bytes. Words: 8 or 4
// bytes in a general register; Sse2: 16 bytes, built in on x86-64; Avx2: 32 bytes;
// Avx512: 64 bytes. Each blends the run over what `to` holds.
enum class OpaqueWay { Words, Sse2, Avx2, Avx512 };

// Whether this build and this CPU run `way`.
bool runs(OpaqueWay way);
// Copies as copy_opaque does, the given way (one that runs here).
void copy_opaque_by(OpaqueWay way, uint8_t* to, const uint8_t* from, size_t n, uint8_t t);

// One word of `from` over `old`, the word `to` held, its bytes equal to t left out: per
// byte, the high bit of ((x & 7F) + 7F) | x is set exactly where x = from ^ t is not zero.
template <typename Word>
inline void copy_opaque_word(uint8_t* to, const uint8_t* from, Word old, uint8_t t) {
    constexpr Word ones = static_cast<Word>(~Word{0}) / 0xFF;  // 01 in every byte
    constexpr Word low7 = ones * 0x7F;
    Word f;
    std::memcpy(&f, from, sizeof f);
    const Word x = f ^ static_cast<Word>(ones * t);
    const Word opaque = static_cast<Word>(((((x & low7) + low7) | x) & ~low7) >> 7) * 0xFF;
    const Word result = (f & opaque) | (old & static_cast<Word>(~opaque));
    std::memcpy(to, &result, sizeof result);
}

template <typename Word>
inline Word word_at(const uint8_t* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// copy_opaque a word at a time. The last word may overlap the one before, which gives the
// same bytes again: what it finds in `to` is read before the word before it is written, so
// that no load waits for the stores just made there.
inline void copy_opaque_words(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    if (n >= 8) {
        const auto last_old = word_at<uint64_t>(to + n - 8);
        for (size_t i = 0; i + 8 <= n; i += 8) copy_opaque_word<uint64_t>(to + i, from + i, word_at<uint64_t>(to + i), t);
        if (n % 8 != 0) copy_opaque_word<uint64_t>(to + n - 8, from + n - 8, last_old, t);
    } else if (n >= 4) {
        const auto first_old = word_at<uint32_t>(to), last_old = word_at<uint32_t>(to + n - 4);
        copy_opaque_word<uint32_t>(to, from, first_old, t);
        copy_opaque_word<uint32_t>(to + n - 4, from + n - 4, last_old, t);
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (from[i] != t) to[i] = from[i];
        }
    }
}

#if defined(__SSE2__)
// copy_opaque sixteen bytes at a time (8-15 bytes as two overlapping blocks of eight,
// fewer a word at a time), the last block overlapping as copy_opaque_words' last word.
inline void copy_opaque_sse2(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    if (n >= 16) {
        const auto load = [](const uint8_t* f) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(f)); };
        const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
        auto block = [tt, load](uint8_t* d, const uint8_t* f, __m128i old) {
            const __m128i v = load(f);
            const __m128i left_out = _mm_cmpeq_epi8(tt, v);
            // v where it is not t, old where it is.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                             _mm_xor_si128(v, _mm_and_si128(left_out, _mm_xor_si128(v, old))));
        };
        const __m128i last_old = load(to + n - 16);
        size_t i = 0;
        for (; i + 64 <= n; i += 64) {
            const __m128i a = load(to + i), b = load(to + i + 16), c = load(to + i + 32), d = load(to + i + 48);
            block(to + i, from + i, a);
            block(to + i + 16, from + i + 16, b);
            block(to + i + 32, from + i + 32, c);
            block(to + i + 48, from + i + 48, d);
        }
        if (i + 32 <= n) {
            const __m128i a = load(to + i), b = load(to + i + 16);
            block(to + i, from + i, a);
            block(to + i + 16, from + i + 16, b);
            i += 32;
        }
        if (i + 16 <= n) block(to + i, from + i, load(to + i));
        if (n % 16 != 0) block(to + n - 16, from + n - 16, last_old);
        return;
    }
    if (n >= 8) {
        // The same eight bytes at a time: the first eight and the last eight.
        const auto load8 = [](const uint8_t* f) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f)); };
        const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
        const __m128i v = load8(from), w = load8(from + n - 8);
        const __m128i old_v = load8(to), old_w = load8(to + n - 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to),
                         _mm_xor_si128(v, _mm_and_si128(_mm_cmpeq_epi8(tt, v), _mm_xor_si128(v, old_v))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to + n - 8),
                         _mm_xor_si128(w, _mm_and_si128(_mm_cmpeq_epi8(tt, w), _mm_xor_si128(w, old_w))));
        return;
    }
    copy_opaque_words(to, from, n, t);
}
#endif

// The way for runs of at least kWideOpaque bytes: the widest this CPU runs (SSE2's, or the
// words', when it has nothing wider). It starts as the function that asks the CPU, makes
// the choice and copies: asked at the first such run rather than when the program starts,
// since the question is slow under a hypervisor (about 15 us of every start-up on this
// machine's) and a run that draws no transparent colour never needs the answer.
using CopyOpaqueFn = void(uint8_t* to, const uint8_t* from, size_t n, uint8_t t);
extern std::atomic<CopyOpaqueFn*> copy_opaque_wide;
constexpr size_t kWideOpaque = 32;

// Copies n bytes to where they do not overlap their source, leaving out those equal to
// t: their bytes of `to` keep what they hold.
inline void copy_opaque(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    if (n >= kWideOpaque) {
        copy_opaque_wide.load(std::memory_order_relaxed)(to, from, n, t);
        return;
    }
#if defined(__SSE2__)
    copy_opaque_sse2(to, from, n, t);
#else
    copy_opaque_words(to, from, n, t);
#endif
}

// Copies a run of n >= 1 bytes as the row writer writes one into the window: the
// transparent colour t left out when `skip` (as copy_opaque), else every byte. A run of up
// to 32 bytes with no call and no loop (the row ends of narrow images): 8 to 32 as two
// overlapping blocks of 16 or 8, what the second finds in `to` read before the first is
// written; fewer a word or a byte at a time.
inline void copy_run(uint8_t* to, const uint8_t* from, int n, bool skip, uint8_t t) {
    if (n > 32) {
        if (!skip) std::memcpy(to, from, static_cast<size_t>(n));
        else copy_opaque(to, from, static_cast<size_t>(n), t);
        return;
    }
#if defined(__SSE2__)
    if (n >= 8) {
        const int second = n >= 16 ? n - 16 : n - 8;
        const auto load = [n](const uint8_t* f) {
            return n >= 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(f))
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(f));
        };
        const auto store = [n](uint8_t* d, __m128i v) {
            if (n >= 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            else _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
        };
        __m128i a = load(from), b = load(from + second);
        if (skip) {
            const __m128i tt = _mm_set1_epi8(static_cast<char>(t));
            const __m128i old_a = load(to), old_b = load(to + second);
            // a where it is not t, old_a where it is; b likewise.
            a = _mm_xor_si128(a, _mm_and_si128(_mm_cmpeq_epi8(tt, a), _mm_xor_si128(a, old_a)));
            b = _mm_xor_si128(b, _mm_and_si128(_mm_cmpeq_epi8(tt, b), _mm_xor_si128(b, old_b)));
        }
        store(to, a);
        store(to + second, b);
        return;
    }
#else
    if (n >= 8) {
        if (!skip) std::memcpy(to, from, static_cast<size_t>(n));
        else copy_opaque_words(to, from, static_cast<size_t>(n), t);
        return;
    }
#endif
    if (n >= 4) {
        if (!skip) {
            const auto first = word_at<uint32_t>(from), last = word_at<uint32_t>(from + n - 4);
            std::memcpy(to, &first, 4);
            std::memcpy(to + n - 4, &last, 4);
        } else {
            const auto first_old = word_at<uint32_t>(to), last_old = word_at<uint32_t>(to + n - 4);
            copy_opaque_word<uint32_t>(to, from, first_old, t);
            copy_opaque_word<uint32_t>(to + n - 4, from + n - 4, last_old, t);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (!skip || from[i] != t) to[i] = from[i];
    }
}

}  // namespace decode
