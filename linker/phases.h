// The phases of a link, each a batch of tasks.
#ifndef VANTOR_PHASES_H
#define VANTOR_PHASES_H

#include "vantor.h"

namespace vantor {

class Map_file_writer;

// Queues the first phase: reading every input and adding its symbols.
void queue_input_tasks(const General_options& options, Path_searcher* searcher,
                       Argv_processor& command_line, Task_queue* queue,
                       Map_file_writer* map_writer);

// The --stats report on standard error, once the queue has ended.
void print_link_statistics(Phase_timer* timer);

// The worker count of a phase: the option when given (above 0), else the
// derived count, never more than the processors.
int phase_worker_count(int option_value, int derived);

}  // namespace vantor

#endif
