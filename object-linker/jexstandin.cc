// STAND-IN: parts of the link that are not built yet.  Each reports "not
// supported yet" and ends the link with status 1 (an opened output is
// removed by the exit handler).
#define JEX_SOURCE_NAME "jexmain"
#include "jex.h"
#include "jexlang.h"

void write_output() { report_message("%P%F: writing the output is not supported yet\n"); }
