// The compiler parameters set with --param NAME=VALUE: the registry, its
// defaults and bounds, and validation.
#include <cstdlib>
#include <cstring>

#include "driver-support/spell.h"
#include "options/opts.h"
#include "support/alloc.h"

namespace {

// Keeps the compiler parameters in one growable array, where a parameter's position is the index
// that the other routines take. The built-in rows are copied in first, then the registry is
// frozen, and only then may value arrays be filled from the defaults. The values themselves live
// in arrays owned by the caller, one int per parameter, with an optional parallel array marking
// those set explicitly. Explicit settings go by name and are checked against the bounds; later
// defaults go by index and yield to them. Releasing the registry returns it to its initial state,
// so the cycle can start again.
struct param_info {
  const char* name;
  // Copied out as it stands, without a bounds check, so a default may lie outside the range a user
  // can give: sched-autopref-queue-depth starts at -1 with a minimum of 0.
  int default_value;
  // Inclusive, and enforced for each explicit setting.
  int min_value;
  // Inclusive, but it counts only when it is greater than min_value. Bounds of 0 and 0, 1 and 0,
  // or 2 and 2 all mean that there is no upper limit.
  int max_value;
  // Null in each of the built-in rows, so a reader of the description has to allow for that.
  const char* help;
  // Null for a parameter that takes only numbers; otherwise a null-terminated list in which the
  // position of a name is its value.
  const char* const* value_names;
};

// The order fixes the values: static is 0 and runtime is 4, which is why the parloops-schedule row
// has a maximum of 4. A name added here needs that maximum raised too, and the closing null must
// stay, since the search stops on it.
const char* const parloops_schedule_names[] = {"static", "dynamic", "guided", "auto", "runtime", nullptr};

// Columns are name, default, minimum, maximum, help and value names. These rows are appended to an
// empty registry, so a row's place here becomes its index, and inserting or moving a row shifts
// the indices after it.
const param_info builtin_params[] = {
    {"predictable-branch-outcome", 2, 0, 50, nullptr, nullptr},
    {"inline-min-speedup", 8, 0, 0, nullptr, nullptr},
    {"max-inline-insns-single", 400, 0, 0, nullptr, nullptr},
    {"max-inline-insns-auto", 40, 0, 0, nullptr, nullptr},
    {"max-inline-insns-recursive", 450, 0, 0, nullptr, nullptr},
    {"max-inline-insns-recursive-auto", 450, 0, 0, nullptr, nullptr},
    {"max-inline-recursive-depth", 8, 0, 0, nullptr, nullptr},
    {"max-inline-recursive-depth-auto", 8, 0, 0, nullptr, nullptr},
    {"min-inline-recursive-probability", 10, 0, 0, nullptr, nullptr},
    {"max-early-inliner-iterations", 1, 0, 0, nullptr, nullptr},
    {"comdat-sharing-probability", 20, 0, 0, nullptr, nullptr},
    {"partial-inlining-entry-probability", 70, 0, 100, nullptr, nullptr},
    {"max-variable-expansions-in-unroller", 1, 0, 0, nullptr, nullptr},
    {"min-vect-loop-bound", 1, 1, 0, nullptr, nullptr},
    {"max-delay-slot-insn-search", 100, 0, 0, nullptr, nullptr},
    {"max-delay-slot-live-search", 333, 0, 0, nullptr, nullptr},
    {"max-pending-list-length", 32, 0, 0, nullptr, nullptr},
    {"max-modulo-backtrack-attempts", 40, 0, 0, nullptr, nullptr},
    {"large-function-insns", 2700, 0, 0, nullptr, nullptr},
    {"large-function-growth", 100, 0, 0, nullptr, nullptr},
    {"large-unit-insns", 10000, 0, 0, nullptr, nullptr},
    {"inline-unit-growth", 20, 0, 0, nullptr, nullptr},
    {"ipcp-unit-growth", 10, 0, 0, nullptr, nullptr},
    {"early-inlining-insns", 14, 0, 0, nullptr, nullptr},
    {"large-stack-frame", 256, 0, 0, nullptr, nullptr},
    {"large-stack-frame-growth", 1000, 0, 0, nullptr, nullptr},
    {"max-gcse-memory", 134217728, 0, 0, nullptr, nullptr},
    {"max-gcse-insertion-ratio", 20, 0, 0, nullptr, nullptr},
    {"gcse-after-reload-partial-fraction", 3, 0, 0, nullptr, nullptr},
    {"gcse-after-reload-critical-fraction", 10, 0, 0, nullptr, nullptr},
    {"gcse-cost-distance-ratio", 10, 0, 0, nullptr, nullptr},
    {"gcse-unrestricted-cost", 3, 0, 0, nullptr, nullptr},
    {"max-hoist-depth", 30, 0, 0, nullptr, nullptr},
    {"max-pow-sqrt-depth", 5, 1, 32, nullptr, nullptr},
    {"max-unrolled-insns", 200, 0, 0, nullptr, nullptr},
    {"max-average-unrolled-insns", 80, 0, 0, nullptr, nullptr},
    {"max-unroll-times", 8, 0, 0, nullptr, nullptr},
    {"max-peeled-insns", 100, 0, 0, nullptr, nullptr},
    {"max-peel-times", 16, 0, 0, nullptr, nullptr},
    {"max-peel-branches", 32, 0, 0, nullptr, nullptr},
    {"max-completely-peeled-insns", 200, 0, 0, nullptr, nullptr},
    {"max-completely-peel-times", 16, 0, 0, nullptr, nullptr},
    {"max-once-peeled-insns", 400, 0, 0, nullptr, nullptr},
    {"max-completely-peel-loop-nest-depth", 8, 0, 0, nullptr, nullptr},
    {"max-unswitch-insns", 50, 0, 0, nullptr, nullptr},
    {"max-unswitch-level", 3, 0, 0, nullptr, nullptr},
    {"max-loop-header-insns", 20, 0, 0, nullptr, nullptr},
    {"max-iterations-to-track", 1000, 0, 0, nullptr, nullptr},
    {"max-iterations-computation-cost", 10, 0, 0, nullptr, nullptr},
    {"sms-max-ii-factor", 100, 0, 0, nullptr, nullptr},
    {"sms-min-sc", 2, 1, 1, nullptr, nullptr},
    {"sms-dfa-history", 0, 0, 0, nullptr, nullptr},
    {"sms-loop-average-count-threshold", 0, 0, 0, nullptr, nullptr},
    {"hot-bb-count-ws-permille", 999, 0, 1000, nullptr, nullptr},
    {"hot-bb-frequency-fraction", 1000, 0, 0, nullptr, nullptr},
    {"unlikely-bb-count-fraction", 20, 1, 10000, nullptr, nullptr},
    {"align-threshold", 100, 1, 0, nullptr, nullptr},
    {"align-loop-iterations", 4, 0, 0, nullptr, nullptr},
    {"max-predicted-iterations", 100, 0, 0, nullptr, nullptr},
    {"builtin-expect-probability", 90, 0, 100, nullptr, nullptr},
    {"tracer-dynamic-coverage-feedback", 95, 0, 100, nullptr, nullptr},
    {"tracer-dynamic-coverage", 75, 0, 100, nullptr, nullptr},
    {"tracer-max-code-growth", 100, 0, 0, nullptr, nullptr},
    {"tracer-min-branch-ratio", 10, 0, 100, nullptr, nullptr},
    {"tracer-min-branch-probability-feedback", 80, 0, 100, nullptr, nullptr},
    {"tracer-min-branch-probability", 50, 0, 100, nullptr, nullptr},
    {"max-crossjump-edges", 100, 0, 0, nullptr, nullptr},
    {"min-crossjump-insns", 5, 1, 0, nullptr, nullptr},
    {"max-grow-copy-bb-insns", 8, 0, 0, nullptr, nullptr},
    {"max-goto-duplication-insns", 8, 0, 0, nullptr, nullptr},
    {"max-cse-path-length", 10, 1, 0, nullptr, nullptr},
    {"max-cse-insns", 1000, 0, 0, nullptr, nullptr},
    {"lim-expensive", 20, 0, 0, nullptr, nullptr},
    {"iv-consider-all-candidates-bound", 40, 0, 0, nullptr, nullptr},
    {"iv-max-considered-uses", 250, 0, 0, nullptr, nullptr},
    {"iv-always-prune-cand-set-bound", 10, 0, 0, nullptr, nullptr},
    {"avg-loop-niter", 10, 1, 0, nullptr, nullptr},
    {"dse-max-object-size", 256, 0, 0, nullptr, nullptr},
    {"scev-max-expr-size", 100, 0, 0, nullptr, nullptr},
    {"scev-max-expr-complexity", 10, 0, 0, nullptr, nullptr},
    {"max-tree-if-conversion-phi-args", 4, 2, 0, nullptr, nullptr},
    {"vect-max-version-for-alignment-checks", 6, 0, 0, nullptr, nullptr},
    {"vect-max-version-for-alias-checks", 10, 0, 0, nullptr, nullptr},
    {"vect-max-peeling-for-alignment", -1, -1, 64, nullptr, nullptr},
    {"max-cselib-memory-locations", 500, 0, 0, nullptr, nullptr},
    {"tramm-min-expand", 30, 0, 0, nullptr, nullptr},
    {"tramm-min-heapsize", 4096, 0, 0, nullptr, nullptr},
    {"max-reload-search-insns", 100, 0, 0, nullptr, nullptr},
    {"sink-frequency-threshold", 75, 0, 100, nullptr, nullptr},
    {"max-sched-region-blocks", 10, 0, 0, nullptr, nullptr},
    {"max-sched-region-insns", 100, 0, 0, nullptr, nullptr},
    {"max-pipeline-region-blocks", 15, 0, 0, nullptr, nullptr},
    {"max-pipeline-region-insns", 200, 0, 0, nullptr, nullptr},
    {"min-spec-prob", 40, 0, 0, nullptr, nullptr},
    {"max-sched-extend-regions-iters", 0, 0, 0, nullptr, nullptr},
    {"max-sched-insn-conflict-delay", 3, 1, 10, nullptr, nullptr},
    {"sched-spec-prob-cutoff", 40, 0, 100, nullptr, nullptr},
    {"sched-state-edge-prob-cutoff", 10, 0, 100, nullptr, nullptr},
    {"selsched-max-lookahead", 50, 0, 0, nullptr, nullptr},
    {"selsched-max-sched-times", 2, 1, 0, nullptr, nullptr},
    {"selsched-insns-to-rename", 2, 0, 0, nullptr, nullptr},
    {"sched-mem-true-dep-cost", 1, 0, 0, nullptr, nullptr},
    {"sched-autopref-queue-depth", -1, 0, 0, nullptr, nullptr},
    {"max-last-value-rtl", 10000, 0, 0, nullptr, nullptr},
    {"max-combine-insns", 4, 2, 4, nullptr, nullptr},
    {"integer-share-limit", 251, 2, 2, nullptr, nullptr},
    {"ssp-buffer-size", 8, 1, 0, nullptr, nullptr},
    {"min-size-for-stack-sharing", 32, 0, 0, nullptr, nullptr},
    {"max-jump-thread-duplication-stmts", 15, 0, 0, nullptr, nullptr},
    {"max-fields-for-field-sensitive", 0, 0, 0, nullptr, nullptr},
    {"max-sched-ready-insns", 100, 0, 0, nullptr, nullptr},
    {"max-dse-active-local-stores", 5000, 0, 0, nullptr, nullptr},
    {"prefetch-latency", 200, 0, 0, nullptr, nullptr},
    {"simultaneous-prefetches", 3, 0, 0, nullptr, nullptr},
    {"l1-cache-size", 64, 0, 0, nullptr, nullptr},
    {"l1-cache-line-size", 32, 0, 0, nullptr, nullptr},
    {"l2-cache-size", 512, 0, 0, nullptr, nullptr},
    {"use-canonical-types", 1, 0, 1, nullptr, nullptr},
    {"max-partial-antic-length", 100, 0, 0, nullptr, nullptr},
    {"sccvn-max-scc-size", 10000, 10, 0, nullptr, nullptr},
    {"sccvn-max-alias-queries-per-access", 1000, 0, 0, nullptr, nullptr},
    {"ira-max-loops-num", 100, 0, 0, nullptr, nullptr},
    {"ira-max-conflict-table-size", 1000, 0, 0, nullptr, nullptr},
    {"ira-loop-reserved-regs", 2, 0, 0, nullptr, nullptr},
    {"lra-max-considered-reload-pseudos", 500, 0, 0, nullptr, nullptr},
    {"lra-inheritance-ebb-probability-cutoff", 40, 0, 100, nullptr, nullptr},
    {"switch-conversion-max-branch-ratio", 8, 1, 0, nullptr, nullptr},
    {"loop-block-tile-size", 51, 0, 0, nullptr, nullptr},
    {"graphite-max-nb-scop-params", 7, 0, 0, nullptr, nullptr},
    {"graphite-max-bbs-per-function", 100, 0, 0, nullptr, nullptr},
    {"graphite-max-arrays-per-scop", 100, 0, 0, nullptr, nullptr},
    {"graphite-min-loops-per-function", 2, 0, 0, nullptr, nullptr},
    {"max-isl-operations", 350000, 0, 0, nullptr, nullptr},
    {"loop-max-datarefs-for-datadeps", 1000, 0, 0, nullptr, nullptr},
    {"loop-invariant-max-bbs-in-loop", 10000, 0, 0, nullptr, nullptr},
    {"profile-func-internal-id", 0, 0, 1, nullptr, nullptr},
    {"indir-call-topn-profile", 0, 0, 1, nullptr, nullptr},
    {"slp-max-insns-in-bb", 1000, 0, 0, nullptr, nullptr},
    {"min-insn-to-prefetch-ratio", 9, 0, 0, nullptr, nullptr},
    {"prefetch-min-insn-to-mem-ratio", 3, 0, 0, nullptr, nullptr},
    {"max-vartrack-size", 50000000, 0, 0, nullptr, nullptr},
    {"max-vartrack-expr-depth", 12, 0, 0, nullptr, nullptr},
    {"max-vartrack-reverse-op-size", 50, 0, 0, nullptr, nullptr},
    {"min-nondebug-insn-uid", 0, 0, 0, nullptr, nullptr},
    {"ipa-sra-ptr-growth-factor", 2, 0, 0, nullptr, nullptr},
    {"tm-max-aggregate-size", 9, 0, 0, nullptr, nullptr},
    {"sra-max-scalarization-size-Ospeed", 0, 0, 0, nullptr, nullptr},
    {"sra-max-scalarization-size-Osize", 0, 0, 0, nullptr, nullptr},
    {"ipa-cp-value-list-size", 8, 0, 0, nullptr, nullptr},
    {"ipa-cp-eval-threshold", 500, 0, 0, nullptr, nullptr},
    {"ipa-cp-recursion-penalty", 40, 0, 100, nullptr, nullptr},
    {"ipa-cp-single-call-penalty", 15, 0, 100, nullptr, nullptr},
    {"ipa-max-agg-items", 16, 0, 0, nullptr, nullptr},
    {"ipa-cp-loop-hint-bonus", 64, 0, 0, nullptr, nullptr},
    {"ipa-cp-array-index-hint-bonus", 48, 0, 0, nullptr, nullptr},
    {"ipa-max-aa-steps", 25000, 0, 0, nullptr, nullptr},
    {"lto-partitions", 32, 1, 0, nullptr, nullptr},
    {"lto-min-partition", 10000, 0, 0, nullptr, nullptr},
    {"lto-max-partition", 1000000, 0, 2147483647, nullptr, nullptr},
    {"cxx-max-namespaces-for-diagnostic-help", 1000, 0, 0, nullptr, nullptr},
    {"max-stores-to-sink", 2, 0, 0, nullptr, nullptr},
    {"case-values-threshold", 0, 0, 0, nullptr, nullptr},
    {"allow-store-data-races", 0, 0, 1, nullptr, nullptr},
    {"tree-reassoc-width", 0, 0, 0, nullptr, nullptr},
    {"max-tail-merge-comparisons", 10, 0, 0, nullptr, nullptr},
    {"store-merging-allow-unaligned", 1, 0, 1, nullptr, nullptr},
    {"max-stores-to-merge", 64, 2, 0, nullptr, nullptr},
    {"max-tail-merge-iterations", 2, 0, 0, nullptr, nullptr},
    {"max-tracked-strlens", 10000, 0, 0, nullptr, nullptr},
    {"sched-pressure-algorithm", 1, 1, 2, nullptr, nullptr},
    {"max-slsr-cand-scan", 50, 1, 999999, nullptr, nullptr},
    {"asan-stack", 1, 0, 1, nullptr, nullptr},
    {"asan-globals", 1, 0, 1, nullptr, nullptr},
    {"asan-instrument-writes", 1, 0, 1, nullptr, nullptr},
    {"asan-instrument-reads", 1, 0, 1, nullptr, nullptr},
    {"asan-memintrin", 1, 0, 1, nullptr, nullptr},
    {"asan-use-after-return", 1, 0, 1, nullptr, nullptr},
    {"asan-instrumentation-with-call-threshold", 7000, 0, 2147483647, nullptr, nullptr},
    {"use-after-scope-direct-emission-threshold", 256, 0, 2147483647, nullptr, nullptr},
    {"uninit-control-dep-attempts", 1000, 1, 0, nullptr, nullptr},
    {"chkp-max-ctor-size", 5000, 100, 0, nullptr, nullptr},
    {"fsm-scale-path-stmts", 2, 1, 10, nullptr, nullptr},
    {"fsm-maximum-phi-arguments", 100, 1, 999999, nullptr, nullptr},
    {"fsm-scale-path-blocks", 3, 1, 10, nullptr, nullptr},
    {"max-fsm-thread-path-insns", 100, 1, 999999, nullptr, nullptr},
    {"max-fsm-thread-length", 10, 1, 999999, nullptr, nullptr},
    {"max-fsm-thread-paths", 50, 1, 999999, nullptr, nullptr},
    {"parloops-chunk-size", 0, 0, 0, nullptr, nullptr},
    {"parloops-schedule", 0, 0, 4, nullptr, parloops_schedule_names},
    {"max-ssa-name-query-depth", 3, 1, 10, nullptr, nullptr},
    {"max-rtl-if-conversion-insns", 10, 0, 99, nullptr, nullptr},
    {"max-rtl-if-conversion-predictable-cost", 20, 0, 200, nullptr, nullptr},
    {"max-rtl-if-conversion-unpredictable-cost", 40, 0, 200, nullptr, nullptr},
    {"hsa-gen-debug-stores", 0, 0, 1, nullptr, nullptr},
    {"max-speculative-devirt-maydefs", 50, 0, 0, nullptr, nullptr},
    {"max-vrp-switch-assertions", 10, 0, 0, nullptr, nullptr},
    {"vect-epilogues-nomask", 0, 0, 1, nullptr, nullptr},
};

// Heap array owned by this file. It may move whenever rows are added, so pointers into it hold
// only once the registry is frozen, and only until it is released.
param_info* registry = nullptr;
unsigned registry_count = 0;
// Splits the life of the registry in two: rows may be added only while this is false, and value
// arrays may be filled only while it is true. That keeps a caller's array from being sized for
// fewer parameters than there are.
bool frozen = false;

// Appends the rows by value, so earlier rows keep their indices. The strings are not duplicated;
// the copies point at the same text as the source rows, which must therefore outlive the registry.
void add_params(const param_info* rows, unsigned n) {
  if (frozen) internal_error("%s", "add_params");
  // On the first call the registry is null, and the reallocation acts as a plain allocation.
  registry = static_cast<param_info*>(xrealloc(registry, (registry_count + n) * sizeof(param_info)));
  memcpy(registry + registry_count, rows, n * sizeof(param_info));
  registry_count += n;
}

}  // namespace

// Must run before the freeze, and once per cycle: a second call would append the whole table
// again, doubling the count, while lookups by name would still find the first copy.
void global_init_params() {
  halc_assert(!frozen);
  add_params(builtin_params, sizeof builtin_params / sizeof builtin_params[0]);
}

// From here until the release the count and the indices are fixed, so a caller can size its arrays
// with compiler_param_count().
void freeze_params() { frozen = true; }

// Frees only the array, as the names are string literals; a name handed out earlier stays
// readable, but indices mean nothing until the registry is filled again. Calling it on an empty
// registry does no harm, since freeing null does nothing.
void release_params() {
  free(registry);
  registry = nullptr;
  registry_count = 0;
  frozen = false;
}

unsigned compiler_param_count() { return registry_count; }

// The index is not checked and must be below compiler_param_count(). The help text comes second in
// the result but fifth in a row, hence the member-by-member copy.
param_description describe_param(unsigned index) {
  const param_info& p = registry[index];
  return {p.name, p.help, p.default_value, p.min_value, p.max_value};
}

// The array must have room for compiler_param_count() ints. No marks are touched here, so the
// caller has to clear its array of explicit settings itself.
void init_param_values(int* values) {
  if (!frozen) internal_error("%s", "init_param_values");
  for (unsigned i = 0; i < registry_count; ++i) values[i] = registry[i].default_value;
}

// A linear search for an exact, case-sensitive match. When nothing matches, the index is left
// unwritten, so it may be read only after a true result.
bool lookup_param(const char* name, unsigned* index) {
  for (unsigned i = 0; i < registry_count; ++i)
    if (strcmp(registry[i].name, name) == 0) {
      *index = i;
      return true;
    }
  return false;
}

// The result tells whether the parameter takes names at all, not whether this text was one of
// them. For parloops-schedule, "guided" gives true and 2, while "fast" gives true and -1; for a
// purely numeric parameter the result is false and the value is left untouched.
bool param_value_by_name(unsigned index, const char* text, int* value) {
  const char* const* names = registry[index].value_names;
  if (!names) return false;
  *value = -1;
  for (int i = 0; names[i]; ++i)
    if (strcmp(names[i], text) == 0) {
      *value = i;
      break;
    }
  return true;
}

// Finds a suggestion for a mistyped name, or null when nothing is near enough. On a tie the
// earlier row wins, because only a strictly smaller distance replaces the best.
const char* closest_param_name(const char* name) {
  size_t len = strlen(name);
  const char* best = nullptr;
  unsigned best_distance = ~0u;
  for (unsigned i = 0; i < registry_count; ++i) {
    const char* c = registry[i].name;
    size_t cl = strlen(c);
    size_t diff = cl > len ? cl - len : len - cl;
    size_t longer = cl > len ? cl : len;
    // The difference in length serves as a lower bound on the distance, so candidates that cannot
    // beat the best, or that would fail the final limit, are skipped before the costlier
    // comparison. An empty name is ruled out here for every row: the difference is the full
    // length, which exceeds half of it.
    if (diff >= best_distance || diff > longer / 2) continue;
    unsigned d = spell_distance_n(name, len, c, cl);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  if (!best) return nullptr;
  size_t bl = strlen(best);
  size_t longer = bl > len ? bl : len;
  // At most half of the longer name may differ, rounded down: for lengths 9 and 10 the limit is 5.
  // A distance of 0 means that the word already is a parameter name, so there is nothing to
  // suggest.
  if (best_distance > longer / 2 || best_distance == 0) return nullptr;
  return best;
}

// Stores an explicit setting after checking name, minimum and maximum in that order. Any complaint
// leaves both arrays unchanged.
void set_param_value(const char* name, int value, int* values, int* set_values) {
  // -1 is what param_value_by_name gives for an unknown value name, so the caller has to deal with
  // that result before coming here.
  if (value == -1) internal_error("%s", "set_param_value");
  unsigned i;
  if (!lookup_param(name, &i)) {
    diag_error("invalid parameter %qs", name);
    return;
  }
  const param_info& p = registry[i];
  if (value < p.min_value) {
    diag_error("minimum value of parameter %qs is %u", name, static_cast<unsigned>(p.min_value));
    return;
  }
  // The first test switches the limit off for rows without a real range. max-pow-sqrt-depth, with
  // 1 to 32, accepts 32 and refuses 33; max-unroll-times, with 0 and 0, accepts 1000.
  if (p.min_value < p.max_value && value > p.max_value) {
    diag_error("maximum value of parameter %qs is %u", name, static_cast<unsigned>(p.max_value));
    return;
  }
  values[i] = value;
  // The mark is what later protects this value from set_param_unless_given. A caller that passes
  // null stores the value without that protection.
  if (set_values) set_values[i] = 1;
}

// Leaves the mark unset, so a later call may replace the value again and an explicit setting still
// wins. Neither the index nor the bounds are checked. With a null set_values nothing counts as
// given, and the value is written unconditionally.
void set_param_unless_given(unsigned index, int value, int* values, int* set_values) {
  halc_assert(frozen);
  if (!set_values || !set_values[index]) values[index] = value;
}

// Reads the registry, not a value array, so explicit settings never show here. The index must be
// in range.
int param_default(unsigned index) { return registry[index].default_value; }
