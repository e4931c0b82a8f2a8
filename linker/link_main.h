// The linker's entry as a library call, and what a tool may watch of a link.
#ifndef VANTOR_LINK_MAIN_H
#define VANTOR_LINK_MAIN_H

namespace vantor {

class Input_object_list;
class Global_symbol_table;
class Output_layout;

// Optional callbacks into a link, for tools that inspect what it holds.  A
// null member is not called; a callback may end the process (link_exit) or
// return and let the link go on.
struct Link_hooks {
  // Once every input is read and its symbols added, before the relocations
  // are scanned.
  void (*after_input)(Input_object_list*, Global_symbol_table*, Output_layout*) = nullptr;
  // With --gc-sections or --icf: once every object's relocations were
  // walked, before the scans.
  void (*after_gc_walk)(Input_object_list*, Global_symbol_table*) = nullptr;
  // The process ends with the link: once its files are finished it exits
  // with the link's status, without taking apart what the link built
  // (link_main does not return).
  bool ends_process = false;
};

// Links as the command line (argv[0] the program's name) says and returns
// the link's status (0 or 1) once its files are finished (link_finish), or
// ends the process with it (Link_hooks::ends_process).  A
// fatal error still ends the process (link_fatal), and a process links
// once: the target and the link's parameters are the process's.
int link_main(int argc, char** argv, const Link_hooks& hooks);

}  // namespace vantor

#endif
