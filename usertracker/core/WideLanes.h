#pragma once
// TRELLAN_WIDE_LANES before a function whose loops the compiler vectorises: it is built
// twice, once for processors with twice as many lanes (AVX2), and the loader picks one.
// Integer and plain float operations only, so both builds give the same results. The
// loader picks the build before ThreadSanitizer's runtime is up, which that cannot take:
// there, one build.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TRELLAN_THREAD_SANITIZER
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TRELLAN_THREAD_SANITIZER)
#define TRELLAN_WIDE_LANES
#else
#define TRELLAN_WIDE_LANES __attribute__((target_clones("avx2", "default")))
#endif
