// Compiles the precompiled header that the benchmarks reuse; it holds no
// code of its own.
