// jex: the cross-reference table (--cref) and the NOCROSSREFS checks.
#define JEX_SOURCE_NAME "jexcref"

#include "jex.h"
#include "jexlang.h"

// STAND-IN: symbols are not recorded yet, so neither the listing nor the
// checks can be made; asking for them ends the link.
void print_cross_reference() { report_message("%P%F: --cref is not supported yet\n"); }

void check_nocrossref_lists() { report_message("%P%F: NOCROSSREFS checks are not supported yet\n"); }
