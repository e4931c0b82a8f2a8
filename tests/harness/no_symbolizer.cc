// Linked into every instrumented program: a sanitizer report gives each
// frame as (module+0xOFFSET), which brenn turns into a function, file and
// line, and no symbolizer process is started, however the program is run.
// ASAN_OPTIONS or TSAN_OPTIONS given at run time still win.
extern "C" const char* __asan_default_options() { return "symbolize=0"; }
extern "C" const char* __tsan_default_options() { return "symbolize=0"; }
