// jex: the map file and the memory-usage table.
#define JEX_SOURCE_NAME "jexlang"

#include "jex.h"
#include "jexlang.h"

// STAND-IN: the map file and the memory-usage table are not written yet.
void print_map_file() { report_message("%P%F: map files are not supported yet\n"); }

void print_memory_usage() { report_message("%P%F: --print-memory-usage is not supported yet\n"); }
