// Leaks that are not ours, left out of the leak checker's report in every
// test program: fontconfig keeps a cache for the life of the process.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
