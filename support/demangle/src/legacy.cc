#include "demangle/demangle.h"
char legacy_markers[] = "$.";
void set_legacy_marker_char(char c) { legacy_markers[0] = c; }
char* legacy_cplus_demangle(legacy_demangle_state*, const char*) { return nullptr; }
void legacy_state_release(legacy_demangle_state*) {}
int legacy_operator_name_demangle(const char*, char*, size_t, int32_t) { return 0; }
const char* legacy_operator_code_for(const char*, int32_t) { return nullptr; }
