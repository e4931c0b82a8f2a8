// The linker with an observer that prints, once every object's relocations
// were walked for --gc-sections and --icf, what the collector and the
// folder recorded, then stops.  Sections are named "object(section)";
// lines are sorted.
#include <algorithm>
#include <string>
#include <vector>

#include "arm_dump_tool.h"
#include "gc.h"

namespace {

using namespace vantor;

// The hook given to link_main turns the collector's and the folder's records into text lines,
// sorts them, prints them and ends the process, so control does not come back to the link. Each of
// the two sources is optional: without a collector there are no "ref" lines, without a folder no
// "taken" or "reloc" lines. A reference without an object is shown as "-", and an index past the
// object's sections as "#" and its number.
std::string section_label(Relobj* object, unsigned shndx) {
  if (object == nullptr) return "-";
  std::string name = object->name();
  name = name.substr(name.rfind('/') + 1);
  return name + "(" + (shndx < object->shnum() ? object->do_section_name(shndx)
                                               : "#" + std::to_string(shndx)) + ")";
}

std::string hex(uint64_t v) {
  char buffer[24];
  snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
  return buffer;
}

void dump_records(Input_object_list* objects, Global_symbol_table* symtab) {
  Dump_task task;
  // One task holds the lock on every object's file while names and records are read, and gives
  // them all back below before printing.
  for (Relobj* o : objects->relobjs()) o->input_file()->file().lock(&task);
  std::vector<std::string> lines;
  if (const Gc_section_tracker* gc = symtab->gc()) {
    gc->for_each_reference([&](Section_ref from, Section_ref to) {
      lines.push_back("ref " + section_label(from.object, from.shndx) + " -> " +
                      section_label(to.object, to.shndx));
    });
  }
  if (Identical_code_folder* icf = symtab->icf()) {
    for (const Section_ref& s : icf->address_taken())
      lines.push_back("taken " + section_label(s.object, s.shndx));
    // The records of each text section, as the folder will see them.
    std::vector<Identical_code_folder::Reloc_record> records;
    for (Relobj* object : objects->relobjs()) {
      for (unsigned shndx = 1; shndx < object->shnum(); ++shndx) {
        if (!object->is_icf_text_section(shndx) ||
            !icf->section_records(symtab, object, shndx, &records))
          continue;
        std::string head = "reloc " + section_label(object, shndx) + " ";
        for (const auto& r : records) {
          const Global_symbol* sym = r.symbol;
          lines.push_back(head + hex(r.offset) + " " + section_label(r.object, r.shndx) + " " +
                          (sym != nullptr ? sym->name() : "-") + " " +
                          hex(static_cast<uint64_t>(r.value)) + " " + std::to_string(r.addend) +
                          " " + std::to_string(r.size));
        }
        // A section whose records were read but are none still gets a line, which sets it apart
        // from one that section_records turned down.
        if (records.empty()) lines.push_back(head + "none");
      }
    }
  }
  for (Relobj* o : objects->relobjs()) o->input_file()->file().unlock_file(&task);
  std::sort(lines.begin(), lines.end());
  // Sorting and dropping repeats makes the output independent of the order of the walk, but it
  // also hides how often a record was made.
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  for (const std::string& line : lines) printf("%s\n", line.c_str());
  fflush(stdout);
  // Errors reported so far become exit status 1; the lines are printed in either case.
  link_exit(parameters->errors()->error_count() > 0 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  vantor::Link_hooks hooks;
  hooks.after_gc_walk = dump_records;
  return vantor::link_main(argc, argv, hooks);
}
