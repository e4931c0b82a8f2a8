// The records of the garbage-collection and folding walk.
#include "gc.h"

namespace vantor {

void (*gc_records_observer)(Input_object_list*, Global_symbol_table*) = nullptr;

}  // namespace vantor
