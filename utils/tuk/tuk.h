// tuk, the archiver, and ixle, the index builder: one code, two
// personalities.  Archives are read and written through libozmo; this
// program holds the command line, the edits of the member chain and the
// way a rewritten archive replaces the old one.
#ifndef VELMOR_UTILS_TUK_TUK_H
#define VELMOR_UTILS_TUK_TUK_H

#include <cstdio>

#include "ozmo/ozmo.h"

namespace tuk {

enum Operation { op_none, op_delete, op_replace, op_table, op_print, op_extract, op_move, op_quick_append };
enum Position { pos_default, pos_before, pos_after, pos_end };

// What the command line (or a script) asked for, and the file being written
// now, which the exit handler removes.
struct Archiver_state {
  Operation operation = op_none;
  bool alters_archive = false;
  Position position_mode = pos_default;
  const char* position_member = nullptr;
  bool verbose = false;
  int index_request = 0;  // 1: s, -1: S
  bool truncate_names = false;
  bool make_thin = false;
  bool keep_dates = false;
  bool full_paths = false;
  bool instance_mode = false;
  long instance_count = 0;
  const char* target_name = nullptr;
  bool quiet_create = false;
  bool help_requested = false;
  bool version_requested = false;
  bool only_newer = false;
  bool script_mode = false;
  bool refresh_timestamp = false;  // ixle -t
  int deterministic_mode = -1;
  bool created_archive = false;  // open_input_archive made an empty one

  const char* output_name = nullptr;
  ozmo* output_archive = nullptr;
  FILE* output_stream = nullptr;

  // Archive scripts.
  bool script_interactive = false;
};

// The emulation hooks; an absent one does nothing and answers 0.
struct Archive_emulation {
  void (*usage)(FILE* stream);
  bool (*append)(Archiver_state& st, ozmo** link, const char* file, const char* target, bool verbose, bool flatten);
  bool (*replace)(Archiver_state& st, ozmo** link, const char* file, const char* target, bool verbose);
  bool (*option)(const char* argument);
};
extern const Archive_emulation archive_emulation;

int archiver_main(int argc, char** argv, int index_builder_mode);

// Shared with the script commands.
ozmo* open_input_archive(Archiver_state& st, const char* name, const char* first_file);
void extract_member(Archiver_state& st, ozmo* member);
// Exits with status 9 unless an interactive script is running.
void quit_unless_interactive(const Archiver_state& st);
// Runs the archive script on standard input.
int parse_script(Archiver_state& st);

}  // namespace tuk

#endif
