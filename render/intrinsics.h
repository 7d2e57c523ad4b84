// The x86 vector intrinsics, for the files that compile kernels for AVX2
// or AVX-512 by target attribute.
//
// GCC 12's AVX-512 header fills the unused source of some unmasked
// operations (min, max) from a deliberately uninitialized vector, which its
// own -Wuninitialized then reports where they are inlined.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
