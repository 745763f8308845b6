// Marks the few functions that hold nearly all of the arithmetic: on x86-64 each is built twice,
// for the baseline and for AVX2 with FMA, and the loader picks the copy the processor can run.
// Everything they call is inlined into them, so it is built for the same target.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(RNNOISE_BASELINE_ONLY)
    #define RNN_VECTORISED __attribute__ ((target_clones ("arch=x86-64-v3", "default"), flatten))
#else
    #define RNN_VECTORISED __attribute__ ((flatten))
#endif
