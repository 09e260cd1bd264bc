// Linked into every program of the ThreadSanitizer build. The sanitizer reads
// these before TSAN_OPTIONS, which the tests do not pass on to the zv they
// start.
extern "C" const char* __tsan_default_options() { return ZV_TSAN_OPTIONS; }
