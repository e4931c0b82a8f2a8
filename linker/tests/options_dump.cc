// Reads a command line as jex.vantor does and prints the resulting option
// values, one "name=value" per line, for the command-line tests.
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "cmdline.h"
#include "diagnostics.h"
#include "parameters.h"
#include "plugin.h"

using namespace vantor;

namespace {

// A null option value prints as "(null)", because building a std::string from a null pointer is
// undefined. An option set to the empty string prints nothing after the "=", so the two cases can
// be told apart.
std::string text(const char* s) { return s == nullptr ? "(null)" : s; }

// The order of an unordered set is unspecified, so the names pass through a std::set first and the
// output compares the same on each run: {"b", "a"} gives "a,b". An empty set gives an empty
// string.
std::string sorted(const std::unordered_set<std::string>& set) {
  std::set<std::string> s(set.begin(), set.end());
  std::string out;
  bool first = true;
  for (const std::string& name : s) {
    out += (first ? "" : ",") + name;
    first = false;
  }
  return out;
}

// Keeps the order of the list, since directories are searched in order. Each name carries its
// flags: "/a" with put_in_sysroot followed by a plain "/b" gives "/a[p] /b".
std::string dirs(const std::vector<Search_dir_entry>& list) {
  std::string out;
  for (const Search_dir_entry& d : list)
    out += (out.empty() ? "" : " ") + d.name + (d.put_in_sysroot ? "[p]" : "") +
           (d.in_sysroot ? "[s]" : "");
  return out;
}

// A file prints one line; a group or a library prints a heading and then its own items through a
// recursive call, two spaces deeper. An item that is neither a file nor a group must have its
// library set, as the last branch follows that pointer without a test.
void print_items(const std::vector<Input_item>& items, const std::string& indent) {
  for (const Input_item& item : items) {
    if (item.is_file) {
      const Input_file_spec& s = item.spec;
      // The position flags are stored with each file, so two files on one command line can print
      // different values for as_needed or whole_archive.
      printf("%sinput=%s kind=%d serial=%u as_needed=%d Bdynamic=%d format=%d whole=%d "
             "symbols_only=%d\n",
             indent.c_str(), s.name.c_str(), s.kind, s.serial, s.position.as_needed,
             s.position.Bdynamic, s.position.format, s.position.whole_archive, s.just_symbols);
    } else if (item.group != nullptr) {
      printf("%sgroup serial=%u\n", indent.c_str(), item.spec.serial);
      print_items(item.group->items, indent + "  ");
    } else {
      printf("%slibrary\n", indent.c_str());
      print_items(item.library->items, indent + "  ");
    }
  }
}

}  // namespace

// Parses first and prints afterwards, so the values shown are those left by the whole command
// line. Counted errors do not change the exit status: a run that reaches the end returns 0, and a
// test has to read the last line for them.
int main(int argc, char** argv) {
  linker_program_name = argv[0];
  Diagnostics diagnostics(linker_program_name);
  // Comes before process(), so that problems found while parsing have a Diagnostics object to go
  // to. Its counters are printed at the end.
  params_set_errors(&diagnostics);
  Argv_processor command_line;
  // The program name is left out; process() sees just the arguments.
  command_line.process(argc - 1, argv + 1);
  const General_options& o = command_line.options();
  params_set_options(&o);

  printf("output=%s\n", text(o.output()).c_str());
  printf("relocatable=%d shared=%d pie=%d link_static=%d Bdynamic=%d\n", o.relocatable(),
         o.shared(), o.pie(), o.link_static, o.Bdynamic());
  printf("strip_all=%d strip_debug=%d strip_debug_non_line=%d strip_debug_drelm=%d\n",
         o.strip_all(), o.strip_debug(), o.strip_debug_non_line(), o.strip_debug_drelm());
  printf("define_common=%d icf_mode=%d exec_stack_mode=%d demangle_on=%d\n", o.define_common(),
         o.icf_mode, o.exec_stack_mode, o.demangle_on);
  printf("Map=%s given=%d\n", text(o.Map()).c_str(), o.given_Map());
  printf("threads=%d thread_count=%d initial=%d middle=%d final=%d\n", o.threads(),
         o.thread_count(), o.thread_count_initial(), o.thread_count_middle(),
         o.thread_count_final());
  printf("build_id=%s given=%d\n", text(o.build_id()).c_str(), o.given_build_id());
  printf("plt_align=%d sort_common=%s demangle=%s\n", o.plt_align(),
         text(o.sort_common()).c_str(), text(o.demangle()).c_str());
  printf("incremental_patch=%g stub_group_size=%d hash_bucket_empty_fraction=%g\n",
         o.incremental_patch(), o.stub_group_size(), o.hash_bucket_empty_fraction());
  // The casts make the argument match %llu on platforms where a 64-bit integer type is unsigned
  // long.
  printf("Ttext=%llu given=%d\n", static_cast<unsigned long long>(o.Ttext()), o.given_Ttext());
  printf("muldefs=%d defs=%d given_defs=%d now=%d text=%d relro=%d\n", o.muldefs(), o.defs(),
         o.given_defs(), o.now(), o.text(), o.relro());
  printf("max_page_size=%llu common_page_size=%llu\n",
         static_cast<unsigned long long>(o.max_page_size()),
         static_cast<unsigned long long>(o.common_page_size()));
  printf("discard_mode=%d endianness=%d fix_v4bx_mode=%d incremental_mode=%d orphan_mode=%d\n",
         o.discard_mode, o.endianness, o.fix_v4bx_mode, o.incremental_mode, o.orphan_mode);
  printf("warn_unresolved_symbols=%d unresolved_symbols=%s allow_shlib_undefined=%d\n",
         o.warn_unresolved_symbols(), text(o.unresolved_symbols()).c_str(),
         o.allow_shlib_undefined());
  printf("rosegment=%d gc_sections=%d hash_style=%s version_printed=%d\n", o.rosegment(),
         o.gc_sections(), text(o.hash_style()).c_str(), o.version_printed);
  printf("sysroot=%s\n", text(o.sysroot()).c_str());
  printf("library_path=%s\n", dirs(o.library_path()).c_str());
  printf("rpath=%s\n", dirs(o.rpath()).c_str());
  printf("excluded=%s\n", sorted(o.excluded_libraries).c_str());
  printf("wrap=%s undefined=%s\n", sorted(o.wrap()).c_str(), sorted(o.undefined()).c_str());
  printf("retained=%s\n", sorted(o.retained_symbols).c_str());
  for (const auto& [name, address] : o.section_start_map)
    printf("section_start %s=0x%llx\n", name.c_str(), static_cast<unsigned long long>(address));
  // Without a registry no plugin line is printed. A plugin without options still prints its name
  // and the colon, because each option brings its own leading space.
  if (o.plugin_registry != nullptr) {
    for (const Loaded_plugin& p : o.plugin_registry->plugins()) {
      std::string opts;
      for (const std::string& s : p.options()) opts += " " + s;
      printf("plugin %s:%s\n", p.filename().c_str(), opts.c_str());
    }
  }
  print_items(command_line.inputs().items(), "");
  // Stays last so that the counts take in whatever was reported up to here.
  printf("errors=%d warnings=%d\n", diagnostics.error_count(), diagnostics.warning_count());
  return 0;
}
