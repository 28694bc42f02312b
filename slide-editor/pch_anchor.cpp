// Compiles the precompiled header that the engine's libraries reuse; it holds
// no code of its own.
