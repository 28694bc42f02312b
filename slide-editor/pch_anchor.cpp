// Compiles the precompiled headers that the engine's libraries reuse; it holds
// no code of its own.
