// STAND-INS for the layout, the section passes and the
// script reader (see standins.h).
#include "standins.h"


#include <cctype>
#include <cstring>

#include "archive.h"
#include "cmdline.h"
#include "demangle.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "mapfile.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "readsyms.h"
#include "target.h"
#include "workqueue.h"

namespace vantor {

// ---------------------------------------------------------------- layout

// ---------------------------------------------------------------- passes

// ---------------------------------------------------------------- scripts

namespace {

// The words of an INPUT(...) or GROUP(...) list; false for anything else.
bool parse_file_list(const std::string& text, bool* is_group, std::vector<std::string>* files) {
  size_t i = 0, n = text.size();
  auto skip = [&]() {
    for (;;) {
      while (i < n && isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i + 1 < n && text[i] == '/' && text[i + 1] == '*') {
        size_t end = text.find("*/", i + 2);
        if (end == std::string::npos) return false;
        i = end + 2;
        continue;
      }
      return true;
    }
  };
  auto word = [&]() {
    size_t start = i;
    while (i < n && !isspace(static_cast<unsigned char>(text[i])) && text[i] != '(' &&
           text[i] != ')' && text[i] != ',')
      ++i;
    return text.substr(start, i - start);
  };
  bool any = false;
  while (skip() && i < n) {
    std::string command = word();
    if (command != "INPUT" && command != "GROUP") return false;
    *is_group = *is_group || command == "GROUP";
    if (!skip() || i >= n || text[i] != '(') return false;
    ++i;
    int depth = 1;
    while (depth > 0) {
      if (!skip() || i >= n) return false;
      if (text[i] == ')') {
        --depth;
        ++i;
      } else if (text[i] == ',') {
        ++i;
      } else {
        std::string w = word();
        if (w == "AS_NEEDED") {
          if (!skip() || i >= n || text[i] != '(') return false;
          ++i;
          ++depth;
        } else if (!w.empty()) {
          files->push_back(w);
        } else {
          return false;
        }
      }
    }
    any = true;
  }
  return any;
}

}  // namespace

bool process_input_script(Task_queue* queue, Global_symbol_table* symtab, Output_layout* layout,
                          Path_searcher* searcher, int dirindex, Input_object_list* objects,
                          Map_file_writer* map_writer, Group_archive_list* group,
                          const Input_item* item, Input_file* input, Task_token* next_blocker,
                          bool* used_next_blocker) {
  *used_next_blocker = false;
  File_read& file = input->file();
  uint64_t size = file.filesize();
  if (size > (1u << 20)) return false;
  const unsigned char* p = file.view_bytes(0, 0, size, false, false);
  std::string text(reinterpret_cast<const char*>(p), size);
  if (text.find('\0') != std::string::npos) return false;
  bool is_group = false;
  std::vector<std::string> files;
  if (!parse_file_list(text, &is_group, &files)) return false;
  if (files.empty()) return true;

  auto spec_for = [&](const std::string& name) {
    Input_file_spec spec;
    if (name.compare(0, 2, "-l") == 0) {
      spec.name = name.substr(2);
      spec.kind = INPUT_LIBRARY;
    } else {
      spec.name = name;
      std::string dir = input->file().filename();
      size_t slash = dir.rfind('/');
      spec.extra_search_path = slash == std::string::npos ? "." : dir.substr(0, slash);
    }
    spec.position = item->spec.position;
    spec.serial = item->spec.serial;
    return spec;
  };
  // Items live for the link.
  auto* items = new std::vector<Input_item>;
  if (is_group && group == nullptr) {
    items->emplace_back();
    Input_item& g = items->back();
    g.is_file = false;
    g.group = std::make_unique<Input_group>();
    for (const std::string& f : files) {
      g.group->items.emplace_back();
      g.group->items.back().spec = spec_for(f);
    }
  } else {
    for (const std::string& f : files) {
      items->emplace_back();
      items->back().spec = spec_for(f);
    }
  }
  Task_token* this_blocker = nullptr;
  for (size_t i = 0; i < items->size(); ++i) {
    Task_token* next;
    if (i + 1 == items->size()) {
      next = next_blocker;
    } else {
      next = new Task_token(true);
      next->add_blocker();
    }
    queue->add_priority_task(new Read_symbols(objects, symtab, layout, searcher, dirindex,
                                              map_writer, &(*items)[i],
                                              (*items)[i].is_file ? group : nullptr, nullptr,
                                              this_blocker, next));
    this_blocker = next;
  }
  *used_next_blocker = true;
  return true;
}

}  // namespace vantor
