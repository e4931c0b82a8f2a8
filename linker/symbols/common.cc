// Common symbols: each surviving one gets a place of its own in the
// zero-filled space of its kind.
#include <algorithm>
#include <cstring>

#include "diagnostics.h"
#include "layout.h"
#include "mapfile.h"
#include "options.h"
#include "output.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

namespace {

// Gives the common symbols that are still common a place in zero-filled output sections.
// allocate_commons reads the sort option and takes the four lists in turn;
// do_allocate_commons_list drops entries that are no longer common, sorts the rest, works out
// their offsets, adds one data space to the section and hands each symbol its place there. Until
// then a common symbol's value is its alignment, which both the sorting and the offsets rely on.
enum Sort_order { SORT_NONE, SORT_DESCENDING, SORT_ASCENDING };

struct Common_kind {
  const char* section;
  const char* map_name;
  uint64_t flags;
};

// Indexed by kind, in the same order as the lists in allocate_commons; the tests for kinds 2 and 3
// in do_allocate_commons_list depend on that order too.
constexpr Common_kind common_kinds[] = {
    {".bss", "** common", elf::SHF_WRITE | elf::SHF_ALLOC},
    {".tbss", "** tls common", elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_TLS},
    {".sbss", "** small common", elf::SHF_WRITE | elf::SHF_ALLOC},
    {".lbss", "** large common", elf::SHF_WRITE | elf::SHF_ALLOC},
};

template <int size>
struct Common_symbol_order {
  int order;
  bool operator()(const Global_symbol* a, const Global_symbol* b) const {
    // Null entries sort last, so the loops after the sort can stop at the first one.
    if (a == nullptr) return false;
    if (b == nullptr) return true;
    auto* sa = static_cast<const Sized_global_symbol<size>*>(a);
    auto* sb = static_cast<const Sized_global_symbol<size>*>(b);
    // With an order asked for, alignment decides first and then the larger size. Without one, size
    // decides first: 64 bytes aligned to 4 go before 8 bytes aligned to 16, which descending order
    // would put first. Names settle what is left, since std::sort keeps no order among equals.
    if (order == SORT_DESCENDING && sa->value() != sb->value()) return sa->value() > sb->value();
    if (order == SORT_ASCENDING && sa->value() != sb->value()) return sa->value() < sb->value();
    if (sa->symsize() != sb->symsize()) return sa->symsize() > sb->symsize();
    if (order == SORT_NONE && sa->value() != sb->value()) return sa->value() > sb->value();
    return strcmp(a->name(), b->name()) < 0;
  }
};

}  // namespace

void Global_symbol_table::allocate_commons(Output_layout* layout, Map_file_writer* map_writer) {
  const General_options& o = parameters->options();
  int order = SORT_NONE;
  if (o.given_sort_common()) {
    const char* v = o.sort_common();
    if (v == nullptr || *v == '\0' || strcmp(v, "descending") == 0)
      order = SORT_DESCENDING;
    else if (strcmp(v, "ascending") == 0)
      order = SORT_ASCENDING;
    else
      link_error(_("invalid --sort-common argument: %s"), v);
  }
  std::vector<Global_symbol*>* lists[] = {&commons_, &tls_commons_, &small_commons_,
                                          &large_commons_};
  for (int kind = 0; kind < 4; ++kind) {
    if (lists[kind]->empty()) continue;
    if (parameters->target().get_size() == 32)
      do_allocate_commons_list<32>(layout, kind, lists[kind], map_writer, order);
    else
      do_allocate_commons_list<64>(layout, kind, lists[kind], map_writer, order);
  }
}

template <int size>
void Global_symbol_table::do_allocate_commons_list(Output_layout* layout, int kind,
                                                   std::vector<Global_symbol*>* list,
                                                   Map_file_writer* map_writer, int order) {
  using V = typename Sized_global_symbol<size>::Value;
  V max_align = 0;
  bool any = false;
  for (Global_symbol*& s : *list) {
    if (s == nullptr) continue;
    // Since it was listed, the symbol may have been forwarded to another one or been given a real
    // definition. What is not common now needs no space, and its entry becomes null.
    s = resolve_forwards(s);
    if (!s->is_common()) {
      s = nullptr;
      continue;
    }
    any = true;
    max_align = std::max(max_align, static_cast<Sized_global_symbol<size>*>(s)->value());
  }
  if (!any) return;
  std::sort(list->begin(), list->end(), Common_symbol_order<size>{order});

  const Target_description& d = parameters->target().description();
  uint64_t flags = common_kinds[kind].flags;
  if (kind == 2) {
    vantor_assert(d.small_common_index != 0);
    flags |= d.small_common_flags;
  } else if (kind == 3) {
    vantor_assert(d.large_common_index != 0);
    flags |= d.large_common_flags;
  }
  // The commons' places in their space, in order.
  std::vector<V> offsets;
  uint64_t offset = 0;
  for (Global_symbol* s : *list) {
    if (s == nullptr) break;
    if (!s->is_common()) continue;
    V align = static_cast<Sized_global_symbol<size>*>(s)->value();
    // Rounds up to the alignment: offset 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8. The test
    // keeps an alignment of 0 out of the division.
    if (align != 0) offset = (offset + align - 1) / align * align;
    offsets.push_back(static_cast<V>(offset));
    offset += static_cast<Sized_global_symbol<size>*>(s)->symsize();
  }
  // An update places the space in its section's free space, which it
  // takes by its size.
  const bool over_base = layout->incremental_base() != nullptr;
  auto* space = static_cast<Output_data_space*>(layout->add_owned_data(
      over_base ? new Output_data_space(offset, max_align, common_kinds[kind].map_name)
                : new Output_data_space(max_align, common_kinds[kind].map_name)));
  layout->place_output_section_data(common_kinds[kind].section, elf::SHT_NOBITS, flags, space,
                                    SO_UNSET, false);
  // This loop skips and stops just as the offset loop did, which keeps k in step with the symbols;
  // a test changed in one must change in the other.
  size_t k = 0;
  for (Global_symbol* s : *list) {
    if (s == nullptr) break;
    if (!s->is_common()) continue;
    auto* sized = static_cast<Sized_global_symbol<size>*>(s);
    if (map_writer != nullptr) map_writer->note_common_allocation(s, sized->symsize());
    sized->allocate_common(space, offsets[k++]);
  }
  // A space created without a size gets it here, from the end of the last symbol.
  if (!over_base) space->set_space_size(offset);
  list->clear();
}

}  // namespace vantor
