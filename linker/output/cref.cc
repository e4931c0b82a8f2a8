// The cross-reference table and the symbol counts (see cref.h).
#include "cref.h"

#include <cerrno>
#include <cstring>
#include <map>

#include "archive.h"
#include "diagnostics.h"
#include "object.h"
#include "options.h"
#include "parameters.h"
#include "symbols.h"

namespace vantor {

namespace {

// Both counts start at zero and are filled in by the object itself; the line gives its name, then
// defined, then used. write_symbol_counts calls this for top-level objects and archive members
// alike.
void write_object_counts(FILE* f, const Global_symbol_table* symtab, const Object* object) {
  size_t defined = 0, used = 0;
  object->do_get_global_symbol_counts(symtab, &defined, &used);
  fprintf(f, "symbols %s %zu %zu\n", object->name().c_str(), defined, used);
}

// The symbol's final definition must come from this very object. An undefined reference does not
// count, nor does a common symbol, while another special index such as an absolute one does.
bool defined_here(const Global_symbol* s, const Object* object) {
  if (s->origin() != ORIGIN_OBJECT || s->object() != object) return false;
  bool ordinary;
  unsigned shndx = s->shndx(&ordinary);
  return ordinary ? shndx != elf::SHN_UNDEF : !Global_symbol::is_common_section_index(shndx);
}

// By name, then no version before a version, then by version; the
// forwarder before the symbol it stands for.
struct Symbol_order {
  // The table's map uses this as its key order, so two symbols that tie on name, version and
  // forwarder state share one entry. For example foo sorts before foo with version V1, which sorts
  // before foo with V2.
  bool operator()(const Global_symbol* a, const Global_symbol* b) const {
    int c = strcmp(a->name(), b->name());
    if (c != 0) return c < 0;
    if ((a->version() == nullptr) != (b->version() == nullptr)) return a->version() == nullptr;
    if (a->version() != nullptr) {
      c = strcmp(a->version(), b->version());
      if (c != 0) return c < 0;
    }
    if (a->is_forwarder() != b->is_forwarder()) return a->is_forwarder();
    return false;
  }
};

}  // namespace

void Cross_reference::begin_archive(Archive* archive) {
  // Archives do not nest here: add_archive_stop must run before the next archive begins.
  vantor_assert(current_ == &top_level_);
  std::string name = archive->do_library_filename();
  auto p = archives_.find(name);
  // An archive met again under the same name reuses its record, so its members gather in one list
  // and the member count stays that of the first visit.
  if (p == archives_.end())
    p = archives_.emplace(name, Archive_record{name, {}, archive->number_of_members()}).first;
  // The pointer stays good while later archives are added, because std::map does not move its
  // elements on insertion.
  current_ = &p->second.members;
}

void Cross_reference::add_archive_stop(Archive*) {
  vantor_assert(current_ != &top_level_);
  current_ = &top_level_;
}

void Cross_reference::record_object(Object* object) { current_->push_back(object); }

void Cross_reference::write_symbol_counts(const Global_symbol_table* symtab) const {
  const General_options& options = parameters->options();
  const char* name = options.print_symbol_counts();
  if (name == nullptr) return;
  FILE* f = strcmp(name, "-") == 0 ? stdout : fopen(name, "w");
  if (f == nullptr) {
    link_error(_("cannot open symbol count file %s: %s"), name, strerror(errno));
    return;
  }
  for (const Object* o : top_level_) write_object_counts(f, symtab, o);
  for (const auto& a : archives_) {
    // The total number of members comes first, then how many were recorded as linked in.
    fprintf(f, "archive %s %zu %zu\n", a.second.filename.c_str(),
            size_t{a.second.member_count}, a.second.members.size());
    for (const Object* o : a.second.members) write_object_counts(f, symtab, o);
  }
  if (f != stdout) fclose(f);
}

void Cross_reference::write_table(const Global_symbol_table*, FILE* out) const {
  const char* symbol_title = _("Symbol");
  fputs(_("\nCross Reference Table\n\n"), out);
  fprintf(out, "%s%*c%s\n", symbol_title, static_cast<int>(50 - strlen(symbol_title)), ' ',
          _("File"));
  if (!parameters->options().cref()) return;
  std::map<Global_symbol*, std::vector<Object*>, Symbol_order> table;
  auto visit = [&](Object* o) {
    const std::vector<Global_symbol*>* syms = o->do_get_global_symbols();
    if (syms == nullptr) return;
    for (Global_symbol* s : *syms) {
      if (s == nullptr) continue;
      std::vector<Object*>& list = table[s];
      // The defining object goes to the front, so the first file printed for a symbol is its
      // definition when one is listed.
      if (defined_here(s, o))
        list.insert(list.begin(), o);
      else
        list.push_back(o);
    }
  };
  for (Object* o : top_level_) visit(o);
  for (const auto& a : archives_)
    for (Object* o : a.second.members) visit(o);
  for (const auto& e : table) {
    bool all_shared = true;
    for (const Object* o : e.second) all_shared = all_shared && o->is_dynamic();
    // A symbol that only shared objects mention is left out.
    if (all_shared) continue;
    const Global_symbol* s = e.first;
    std::string text = s->readable_name();
    if (s->version() != nullptr) {
      text += s->is_default_version() ? "@@" : "@";
      text += s->version();
    }
    fputs(text.c_str(), out);
    // Pads file names to column 50: a 12-character symbol gets 38 blanks, one of 50 or more gets a
    // single blank. Further files of the same symbol are indented by the full 50.
    int width = text.size() >= 50 ? 1 : static_cast<int>(50 - text.size());
    for (const Object* o : e.second) {
      fprintf(out, "%*c%s\n", width, ' ', o->name().c_str());
      width = 50;
    }
  }
}

}  // namespace vantor
