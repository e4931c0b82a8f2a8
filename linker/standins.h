// STAND-INS.  The smallest forms of the layout, the
// section passes and the script reader that the input code calls.  Each
// is replaced by the real class when its subsystem lands; until then these
// keep exactly the contract the input code relies on and nothing more.
//
//   section passes:  Sized_dwarf_line_info
//   scripts:         process_input_script (INPUT and GROUP lists only)
#ifndef VANTOR_STANDINS_H
#define VANTOR_STANDINS_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "layout.h"
#include "outfile.h"
#include "output.h"
#include "symbols.h"
#include "vantor.h"

namespace vantor {

class Object;
class Relobj;
class Pluginobj;
class Input_object_list;
class Map_file_writer;
class Script_settings;
class Group_archive_list;
struct Input_item;

// ---------------------------------------------------------------- passes

// Line information: none until the DWARF reader lands.
template <int size, bool big>
class Sized_dwarf_line_info {
 public:
  Sized_dwarf_line_info(Object*, unsigned) {}
  std::string do_brenn(unsigned, uint64_t, std::vector<std::string>*) { return std::string(); }
};


// ---------------------------------------------------------------- scripts

class Path_searcher;
class Task_queue;
class Input_file;

// Reads INPUT(...) and GROUP(...) file lists; false when the file is not such
// a script.
bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker);

}  // namespace vantor

#endif
