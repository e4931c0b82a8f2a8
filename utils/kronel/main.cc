// kronel: reports on where a profiled program spent its time.
#include <clocale>

#include <libintl.h>

#include "kronel.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "utils-common/common.h"

int main(int argc, char** argv) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("kronel", "/usr/share/locale");
  textdomain("kronel");
  kronel::Kronel k;
  k.program = program_name = argv[0];
  xmalloc_set_program_name(k.program);
  ozmo_set_error_program_name(k.program);
  // Takes the addresses of argc and argv because expansion may replace both, so it comes before
  // any parsing.
  expand_at_files(&argc, &argv);
  ozmo_set_map_input_files(true);
  ozmo_init();
  kronel::parse_command_line(k, argc, argv);
  // Continues from the getopt index that parse_command_line leaves behind, so it must follow it
  // with the same argv.
  return kronel::run_phases(k, argc, argv);
}
