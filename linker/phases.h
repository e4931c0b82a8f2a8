// The phases of a link, each a batch of tasks.
#ifndef VANTOR_PHASES_H
#define VANTOR_PHASES_H

#include "vantor.h"

namespace vantor {

class Map_file_writer;
class Input_object_list;
class Global_symbol_table;
class Output_layout;
struct Link_hooks;

// Queues the first phase: reading every input and adding its symbols.  The
// later phases call the hooks.
void queue_input_tasks(const General_options& options, Path_searcher* searcher,
                       Argv_processor& command_line, Task_queue* queue,
                       Map_file_writer* map_writer, Input_object_list* objects,
                       Global_symbol_table* symtab, Output_layout* layout,
                       const Link_hooks& hooks);

// The --stats report on standard error, once the queue has ended.
void print_link_statistics(Phase_timer* timer);


}  // namespace vantor

#endif
