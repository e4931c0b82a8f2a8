// STAND-IN.  The smallest form of the line-table reader that the input
// code calls; it is replaced by the real class when the DWARF reader lands,
// and until then keeps exactly the contract the callers rely on.
//
//   section passes:  Sized_dwarf_line_info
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


}  // namespace vantor

#endif
