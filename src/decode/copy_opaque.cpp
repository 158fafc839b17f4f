// copy_opaque's wide ways, built for the CPUs that have them (the program itself targets
// every x86-64), and the choice among them made once.
#include "decode/copy_opaque.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define PALIMAR_WIDE_OPAQUE 1
#endif

namespace decode {

namespace {

#if defined(PALIMAR_WIDE_OPAQUE)
[[gnu::target("avx2")]] inline __m256i load32(const uint8_t* f) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f));
}

// 32 bytes of `from` over `old`, what `to` held: old where from is t.
[[gnu::target("avx2")]] inline void block32(uint8_t* to, const uint8_t* from, __m256i old, __m256i tt) {
    const __m256i v = load32(from);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(v, old, _mm256_cmpeq_epi8(v, tt)));
}

// Thirty-two bytes at a time, a blend of each block over what `to` held; shorter runs as
// SSE2 takes them. The last block overlaps as copy_opaque_words' last word.
[[gnu::target("avx2")]] void copy_opaque_avx2(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    if (n < 32) {
        copy_opaque_sse2(to, from, n, t);
        return;
    }
    const __m256i tt = _mm256_set1_epi8(static_cast<char>(t));
    const __m256i last_old = load32(to + n - 32);
    size_t i = 0;
    for (; i + 128 <= n; i += 128) {
        const __m256i a = load32(to + i), b = load32(to + i + 32), c = load32(to + i + 64), d = load32(to + i + 96);
        block32(to + i, from + i, a, tt);
        block32(to + i + 32, from + i + 32, b, tt);
        block32(to + i + 64, from + i + 64, c, tt);
        block32(to + i + 96, from + i + 96, d, tt);
    }
    for (; i + 32 <= n; i += 32) block32(to + i, from + i, load32(to + i), tt);
    if (n % 32 != 0) block32(to + n - 32, from + n - 32, last_old, tt);
}

[[gnu::target("avx512f,avx512bw")]] inline __m512i load64(const uint8_t* f) { return _mm512_loadu_si512(f); }

// 64 bytes of `from` over `old`, what `to` held: old where from is t.
[[gnu::target("avx512f,avx512bw")]] inline void block64(uint8_t* to, const uint8_t* from, __m512i old,
                                                         __m512i tt) {
    const __m512i v = load64(from);
    _mm512_storeu_si512(to, _mm512_mask_blend_epi8(_mm512_cmpeq_epi8_mask(v, tt), v, old));
}

// Sixty-four bytes at a time, a blend over what `to` held as with AVX2 (not a masked store:
// a store whose mask leaves out every byte still costs a slow assist on a page never written,
// as the transparent part of display memory may be); 32-63 bytes as two blocks of 32.
[[gnu::target("avx512f,avx512bw")]] void copy_opaque_avx512(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    if (n < 64) {
        copy_opaque_avx2(to, from, n, t);
        return;
    }
    const __m512i tt = _mm512_set1_epi8(static_cast<char>(t));
    const __m512i last_old = load64(to + n - 64);
    size_t i = 0;
    for (; i + 256 <= n; i += 256) {
        const __m512i a = load64(to + i), b = load64(to + i + 64), c = load64(to + i + 128), d = load64(to + i + 192);
        block64(to + i, from + i, a, tt);
        block64(to + i + 64, from + i + 64, b, tt);
        block64(to + i + 128, from + i + 128, c, tt);
        block64(to + i + 192, from + i + 192, d, tt);
    }
    for (; i + 64 <= n; i += 64) block64(to + i, from + i, load64(to + i), tt);
    if (n % 64 != 0) block64(to + n - 64, from + n - 64, last_old, tt);
}

// What CPUID and the system's saved register state (XCR0) say: the instructions are there
// and the system keeps their registers across a task switch.
bool cpu_has(OpaqueWay way) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (way != OpaqueWay::Avx2 && way != OpaqueWay::Avx512) return true;
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & (kOsxsave | kAvx)) != (kOsxsave | kAvx)) return false;
    unsigned xcr0 = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    constexpr unsigned kYmm = 0x6, kZmm = 0xE6;  // XCR0: SSE and AVX state; and the three AVX-512 parts
    constexpr unsigned kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30;
    if (way == OpaqueWay::Avx2) return (xcr0 & kYmm) == kYmm && (b & kAvx2) != 0;
    return (xcr0 & kZmm) == kZmm && (b & (kAvx512f | kAvx512bw)) == (kAvx512f | kAvx512bw);
}

#endif

// The widest way this CPU runs.
CopyOpaqueFn* widest() {
#if defined(PALIMAR_WIDE_OPAQUE)
    if (cpu_has(OpaqueWay::Avx512)) return copy_opaque_avx512;
    if (cpu_has(OpaqueWay::Avx2)) return copy_opaque_avx2;
#endif
#if defined(__SSE2__)
    return copy_opaque_sse2;
#else
    return copy_opaque_words;
#endif
}

// copy_opaque_wide until the first run it takes: the choice made, then the copy.
void choose_and_copy(uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    CopyOpaqueFn* const way = widest();
    copy_opaque_wide.store(way, std::memory_order_relaxed);
    way(to, from, n, t);
}

}  // namespace

std::atomic<CopyOpaqueFn*> copy_opaque_wide{choose_and_copy};

bool runs(OpaqueWay way) {
    switch (way) {
        case OpaqueWay::Words: return true;
#if defined(__SSE2__)
        case OpaqueWay::Sse2: return true;
#endif
#if defined(PALIMAR_WIDE_OPAQUE)
        case OpaqueWay::Avx2:
        case OpaqueWay::Avx512: return cpu_has(way);
#endif
        default: return false;
    }
}

void copy_opaque_by(OpaqueWay way, uint8_t* to, const uint8_t* from, size_t n, uint8_t t) {
    switch (way) {
#if defined(__SSE2__)
        case OpaqueWay::Sse2: copy_opaque_sse2(to, from, n, t); return;
#endif
#if defined(PALIMAR_WIDE_OPAQUE)
        case OpaqueWay::Avx2: copy_opaque_avx2(to, from, n, t); return;
        case OpaqueWay::Avx512: copy_opaque_avx512(to, from, n, t); return;
#endif
        default: copy_opaque_words(to, from, n, t); return;
    }
}

}  // namespace decode
