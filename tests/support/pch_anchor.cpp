// Compiles the precompiled header that every test suite reuses; it holds no
// code of its own.
