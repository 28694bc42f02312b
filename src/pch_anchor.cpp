// Compiles the precompiled header that the Hub's modules reuse; it holds no
// code of its own.
