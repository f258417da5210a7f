// Compiles the test framework's precompiled header with the flags every
// suite has; it runs no test of its own.
