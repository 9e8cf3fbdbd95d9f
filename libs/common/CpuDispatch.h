#pragma once

// The packaged build targets the amd64 baseline (SSE2). A hot loop marked LUMORA_CPU_CLONES is
// compiled once per instruction-set level below, and the loader picks the best one that the
// processor has (GNU ifunc), so a newer machine keeps the speed of a -march build.
// Sanitizer and clang builds take the plain function: ifunc resolvers run before the sanitizer
// runtimes are set up, and clang 14's support of the attribute is incomplete.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define LUMORA_CPU_CLONES \
    __attribute__((target_clones("default", "arch=x86-64-v2", "arch=x86-64-v3")))
// The same with a copy for AVX-512 too, for loops of float64 arithmetic, which gain from eight
// lanes where byte loops do not.
#define LUMORA_CPU_CLONES_WIDE \
    __attribute__((target_clones("default", "arch=x86-64-v2", "arch=x86-64-v3", "arch=x86-64-v4")))
#else
#define LUMORA_CPU_CLONES
#define LUMORA_CPU_CLONES_WIDE
#endif
