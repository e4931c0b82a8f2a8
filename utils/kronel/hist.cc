// The merged histogram: ticks turned into time per symbol, and the flat
// profile.  Bins are compared with addresses in halfword units.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kronel.h"

namespace kronel {

// Spreads raw histogram counts over the symbols and prints the flat profile from the result.
// assign_samples first gives the symbols halfword start addresses, then shares out a bin's count
// among the symbols that overlap it, adding to their time and to the run's sample_total.
// print_flat_profile reads those sums, so it belongs after assign_samples, and the crediting
// relies on a symbol table in ascending address order. Two small queries on byte addresses clip a
// range to the histogram records or test whether an address lies in one.
void hist_clip_range(Kronel& k, address* low, address* high) {
  if (k.histograms.empty()) {
    *high = *low;
    return;
  }
  // The result starts as an empty range at *low and is replaced by the one overlap found. With a
  // record from 0x1000 to 0x2000, the range 0x1f00 to 0x2100 becomes 0x1f00 to 0x2000, while
  // 0x3000 to 0x3100 comes back as 0x3000 to 0x3000.
  bool found = false;
  address new_low = *low, new_high = *low;
  for (const Histogram_record& h : k.histograms) {
    address common_low = *low > h.low ? *low : h.low;
    address common_high = *high < h.high ? *high : h.high;
    if (common_low < common_high) {
      if (found) fail(k, _("%s: found a symbol that covers several histogram records"), k.program);
      found = true;
      new_low = common_low;
      new_high = common_high;
    }
  }
  *low = new_low;
  *high = new_high;
}

// The upper bound is exclusive, and with no records the answer is false.
bool hist_check_address(const Kronel& k, address addr) {
  for (const Histogram_record& h : k.histograms)
    if (h.low <= addr && addr < h.high) return true;
  return false;
}

namespace {

// Has to finish before bins are credited, since range_end also reads the neighbour's scaled
// address. Starting again from addr / 2 keeps a repeated call from pushing an entry twice.
void scale_and_align_entries(Kronel& k) {
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) {
    s->scaled_addr = s->addr / 2;
    for (const Histogram_record& h : k.histograms) {
      if (!(h.low <= s->addr && s->addr < h.high)) continue;
      unsigned long entry_bin =
          static_cast<unsigned long>((s->scaled_addr - h.low / 2) / k.histogram_scale);
      unsigned long code_bin =
          static_cast<unsigned long>((s->scaled_addr + k.offset_to_code / 2 - h.low / 2) / k.histogram_scale);
      // If skipping offset_to_code lands in a later bin, the symbol's start moves there, and
      // range_end hands the space before it to the preceding symbol. With record low 0, scale 8,
      // offset 2 and address 30, scaled 15 falls in bin 1 and 16 in bin 2, so the start becomes
      // 16.
      if (entry_bin < code_bin) {
        address old = s->scaled_addr;
        s->scaled_addr += k.offset_to_code / 2;
        if (k.trace_mask & trace_samples)
          printf("[scale_and_align_entries] pushing 0x%lx to 0x%lx\n", static_cast<unsigned long>(old),
                 static_cast<unsigned long>(s->scaled_addr));
      }
    }
  }
}

// Where a symbol's range ends when bins are credited: at the next symbol's
// scaled address, and for the last one at its own end.
address range_end(const Kronel& k, const Profile_symbol* s) {
  // Taking the neighbour's start leaves no gap, so ticks in padding go to the symbol before it.
  // end_addr counts as the last address included: 0x1f gives 0x10.
  if (s + 1 < k.symtab.limit) return (s + 1)->scaled_addr;
  return (s->end_addr + 1) / 2;
}

struct Unit {
  char prefix;
  double factor;
};

const Unit units[] = {{'T', 1e-12}, {'G', 1e-9}, {'M', 1e-6}, {'K', 1e-3}, {' ', 1},   {'m', 1e3},
                      {'u', 1e6},   {'n', 1e9},  {'p', 1e12}, {'f', 1e15}, {'a', 1e18}};

// qsort passes pointers to elements that are pointers themselves, hence the double indirection.
// The longest time comes first, then the most calls, then the name in byte order, a missing name
// counting as empty.
int compare_flat(const void* l, const void* r) {
  const Profile_symbol* a = *static_cast<Profile_symbol* const*>(l);
  const Profile_symbol* b = *static_cast<Profile_symbol* const*>(r);
  if (a->time != b->time) return a->time > b->time ? -1 : 1;
  if (a->calls != b->calls) return a->calls > b->calls ? -1 : 1;
  return strcmp(a->name ? a->name : "", b->name ? b->name : "");
}

void print_flat_description() {
  static const char* const lines[] = {
      "\n",
      " %         the percentage of the total running time of the\n",
      "time       program used by this function.\n",
      "\n",
      "cumulative a running sum of the number of seconds accounted\n",
      " seconds   for by this function and those listed above it.\n",
      "\n",
      " self      the number of seconds accounted for by this\n",
      "seconds    function alone.  This is the major sort for this\n",
      "           listing.\n",
      "\n",
      "calls      the number of times this function was invoked, if\n",
      "           this function is profiled, else blank.\n",
      "\n",
      " self      the average number of milliseconds spent in this\n",
      "ms/call    function per call, if this function is profiled,\n",
      "\t   else blank.\n",
      "\n",
      " total     the average number of milliseconds spent in this\n",
      "ms/call    function and its descendents per call, if this\n",
      "\t   function is profiled, else blank.\n",
      "\n",
      "name       the name of the function.  This is the minor sort\n",
      "           for this listing. The index shows the location of\n",
      "\t   the function in the kronel listing. If the index is\n",
      "\t   in parenthesis it shows where it would appear in\n",
      "\t   the kronel listing if it were to be printed.\n",
  };
  // fputs keeps the percent sign in the text literal, where printf would read it as a conversion.
  for (const char* line : lines) fputs(_(line), stdout);
  fputs("\f\n", stdout);
  print_closing_notice();
}

}  // namespace

// Symbol times and sample_total are added to and not reset, so a second call would count the
// samples twice.
void assign_samples(Kronel& k) {
  scale_and_align_entries(k);
  Profile_symbol* const first = k.symtab.base;
  Profile_symbol* const end = k.symtab.limit;
  for (const Histogram_record& h : k.histograms) {
    address base = h.low / 2;
    Profile_symbol* start = first;
    bool first_bin = true;
    for (uint32_t i = 0; i < h.num_bins; ++i) {
      uint32_t count = h.bins[i];
      if (count == 0) continue;
      // The bins' ends are printed truncated, but a bin that is not a whole
      // number of address units wide is credited by its real extent: with
      // truncated ends the widths do not add up to the scale and the credits
      // to the counts (a function holding every sample came out above 100 %).
      double real_low = static_cast<double>(base) + i * k.histogram_scale;
      double real_high = static_cast<double>(base) + (i + 1) * k.histogram_scale;
      address bin_low = static_cast<address>(real_low);
      address bin_high = static_cast<address>(real_high);
      if (k.trace_mask & trace_samples)
        printf("[assign_samples] bin_low_pc=0x%lx, bin_high_pc=0x%lx, bin_count=%u\n",
               static_cast<unsigned long>(2 * bin_low), static_cast<unsigned long>(2 * bin_high), count);
      // The full count goes in first, and credits of filtered symbols are taken out below. Ticks
      // that meet no symbol stay in the total, so the printed shares can sum to less than 100.
      k.sample_total += count;
      // Bins ascend, so a later one resumes near where the last scan stopped. It steps back one
      // symbol because that one may reach across the border between the bins.
      Profile_symbol* s = first_bin ? first : (start > first ? start - 1 : first);
      first_bin = false;
      for (; s < end; ++s) {
        address sym_low = s->scaled_addr;
        address sym_high = range_end(k, s);
        if (static_cast<double>(sym_low) > real_high) break;
        if (static_cast<double>(sym_high) <= real_low) continue;
        double lo = std::max(static_cast<double>(sym_low), real_low);
        double hi = std::min(static_cast<double>(sym_high), real_high);
        // Drops zero-width symbols, such as the first of two names at one address, and a symbol
        // that starts exactly where the bin ends.
        if (hi <= lo) continue;
        // The credit is the count times the covered part of the bin. With scale 8, 10 ticks in
        // units 16 to 24 and a symbol from 12 to 20, the overlap is 4 and the credit 5.
        double credit = (hi - lo) * static_cast<double>(count) / k.histogram_scale;
        long overlap = static_cast<long>(hi - lo);
        if (k.trace_mask & trace_samples)
          printf("[assign_samples] [0x%lx,0x%lx) %s gets %f ticks %ld overlap\n", static_cast<unsigned long>(s->addr),
                 static_cast<unsigned long>(2 * sym_high), s->name, credit, static_cast<long>(overlap));
        if (sym_in_pair(k, s->addr, INCL_FLAT, EXCL_FLAT))
          s->time += credit;
        else
          k.sample_total -= credit;
      }
      start = s;
    }
    if (k.trace_mask & trace_samples) printf("[assign_samples] total_time %f\n", k.sample_total);
  }
}

void print_flat_profile(Kronel& k) {
  if (!k.first_report) printf("\f\n");
  k.first_report = false;
  double accumulated = 0;
  if (k.traditional) {
    if (k.print_descriptions) {
      printf(_("\n\n\nflat profile:\n"));
      print_flat_description();
    }
  } else {
    printf(_("Flat profile:\n"));
  }
  // Pointers are sorted instead of the symbols, because call arcs point at the symbols and the
  // crediting needs them in address order.
  std::vector<Profile_symbol*> sorted;
  sorted.reserve(k.symtab.limit - k.symtab.base);
  for (Profile_symbol* s = k.symtab.base; s < k.symtab.limit; ++s) sorted.push_back(s);
  qsort(sorted.data(), sorted.size(), sizeof(Profile_symbol*), compare_flat);

  // This unit stands when no symbol has both calls and time, or when no entry of the table fits.
  char prefix = 'T';
  double factor = 1e-12;
  if (k.traditional) {
    prefix = 'm';
    factor = 1e3;
  } else {
    const Profile_symbol* top = nullptr;
    double best = 0;
    for (const Profile_symbol* s : sorted) {
      if (!s->calls) continue;
      double per_call = (s->time + s->child_time) / s->calls;
      if (!top || per_call > best) {
        best = per_call;
        top = s;
      }
    }
    if (top && best > 0 && top->calls) {
      // The largest per-call time picks one unit for both per-call columns. A maximum of 0.42
      // ticks at rate 100 is 0.0042 seconds; the blank prefix leaves it below 1, and 'm' makes it
      // 4.2 and is taken.
      double seconds = best / k.profiling_rate;
      for (const Unit& u : units) {
        if (u.factor * seconds >= 1 && u.factor * seconds < 1000) {
          prefix = u.prefix;
          factor = u.factor;
          break;
        }
      }
    }
  }
  char unit[16];
  snprintf(unit, sizeof unit, "%c%c/call", prefix, k.dimension_abbrev);

  if (k.traditional) {
    printf(_("\ngranularity: each sample hit covers %ld byte(s)"), static_cast<long>(k.histogram_scale) * 2);
    if (k.sample_total > 0)
      printf(_(" for %.2f%% of %.2f %s\n\n"), 100 / k.sample_total, k.sample_total / k.profiling_rate, k.dimension);
  } else {
    printf(_("\nEach sample counts as %g %s.\n"), 1.0 / k.profiling_rate, k.dimension);
  }
  // The negated test catches NaN as well. Setting the total to 1 keeps the divisions below
  // defined, and the new value stays in the run's state.
  if (!(k.sample_total > 0)) {
    printf(_(" no time accumulated\n\n"));
    k.sample_total = 1;
  }
  printf("%5.5s %10.10s %8.8s %8.8s %8.8s %8.8s  %-8.8s\n", "%  ", _("cumulative"), _("self  "), "", _("self  "),
         _("total "), "");
  printf("%5.5s %9.9s  %8.8s %8.8s %8.8s %8.8s  %-8.8s\n", _("time"), k.dimension, k.dimension, _("calls"), unit,
         unit, _("name"));
  for (Profile_symbol* s : sorted) {
    if (!sym_in_pair(k, s->addr, INCL_FLAT, EXCL_FLAT)) continue;
    // Symbols dropped here have no time, so the running sum loses nothing by skipping them.
    if (k.hide_unused && s->calls == 0 && s->time == 0) continue;
    accumulated += s->time;
    double percent = k.sample_total > 0 ? 100 * s->time / k.sample_total : 0;
    printf(k.traditional ? "%5.1f %10.2f %8.2f" : "%6.2f %9.2f %8.2f", percent, accumulated / k.profiling_rate,
           s->time / k.profiling_rate);
    // With 50 ticks, rate 100, 20 calls and factor 1e3, the self column shows 25.00. Symbols
    // without calls get blanks of the same width, which keeps names aligned and avoids a division
    // by zero.
    if (s->calls)
      printf(" %8lu %8.2f %8.2f  ", static_cast<unsigned long>(s->calls),
             factor * s->time / k.profiling_rate / s->calls,
             factor * (s->time + s->child_time) / k.profiling_rate / s->calls);
    else
      printf(" %8.8s %8.8s %8.8s  ", "", "", "");
    if (k.traditional)
      print_name(k, s);
    else
      print_name_only(k, s);
    printf("\n");
  }
  if (k.print_descriptions && !k.traditional) print_flat_description();
}

}  // namespace kronel
