// The start-up shared by the library-based utilities.
#include "utils-common/startup.h"

#include <libintl.h>

#include "ozmo/ozmo.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "utils-common/common.h"

// Sets the text domain and gives argv[0] to three message routines before expanding the arguments,
// so messages from the expansion can carry the program's name.
void start_utility(int* argc, char*** argv) {
  bindtextdomain("morvane", "/usr/share/locale");
  textdomain("morvane");
  program_name = (*argv)[0];
  xmalloc_set_program_name(program_name);
  ozmo_set_error_program_name(program_name);
  expand_at_files(argc, argv);
}
