// Regular-expression fastmap, search and backtracking matcher.
//
// The matcher keeps its failure points and the undo trail of its state on
// the heap, within a fixed bound, so a hostile pattern ends the match with
// an internal failure instead of exhausting the machine stack.  All state a
// failure point must restore (group registers, interval counters and the
// start of each loop's current iteration) lives in one array of cells;
// each write records the old value on the trail once per failure point.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "driver-support/rx.h"

// Scales the memory bound of a match and the pending list of rx_build_fastmap(). With 4000,
// over_limit() trips once 4 units per failure point plus 3 per trail entry exceed 19 * 4000 =
// 76000, for instance at 19001 failure points with an empty trail.
int rx_max_failures = 4000;

namespace {

// Size in bytes of the operation at pc, operands included. Code that walks the program relies on
// it to land on operation starts, so a new operation needs its length here. An EXACT of 3 bytes
// takes 2 + 3 = 5.
size_t op_length(const unsigned char* prog, size_t pc) {
  switch (prog[pc]) {
    case RX_OP_EXACT:
    case RX_OP_SET:
    case RX_OP_SET_NOT:
      return 2 + prog[pc + 1];
    case RX_OP_GROUP_START:
    case RX_OP_GROUP_END:
      return 3;
    case RX_OP_BACKREF:
      return 2;
    case RX_OP_JUMP:
    case RX_OP_JUMP_PAST_ALT:
    case RX_OP_TRY_ELSE_JUMP:
    case RX_OP_TRY_KEEP_STRING:
    case RX_OP_POP_FAILURE_JUMP:
    case RX_OP_MAYBE_POP_JUMP:
    case RX_OP_DUMMY_FAILURE_JUMP:
      return 3;
    case RX_OP_SUCCEED_N:
    case RX_OP_JUMP_N:
    case RX_OP_SET_NUMBER_AT:
      return 5;
    default:
      if (prog[pc] > RX_OP_NOT_WORD_BOUNDARY) abort();
      return 1;
  }
}

// Reads a signed 16-bit operand, low byte first. The cast through int16_t gives backward jumps
// their sign: bytes 0xFE 0xFF make 0xFFFE, which is -2.
inline int get16(const unsigned char* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// Target of the jump-like operation at pc.
inline long jump_target(const unsigned char* prog, size_t pc) {
  // Offsets count from the end of the operation, so its length is added first. A three-byte jump
  // at 10 with offset -13 goes to 10 + 3 - 13 = 0.
  long len = prog[pc] >= RX_OP_SUCCEED_N && prog[pc] <= RX_OP_SET_NUMBER_AT ? 5 : 3;
  return static_cast<long>(pc) + len + get16(prog + pc + 1);
}

// The bitmap may be shorter than 32 bytes, and bytes past its end count as absent. For 'a' (97) it
// tests bit 1 of bitmap byte 12, so a bitmap of 12 bytes or fewer cannot contain it. The caller
// applies the negation of SET_NOT.
inline bool set_has(const unsigned char* prog, size_t pc, unsigned char c) {
  unsigned len = prog[pc + 1];
  return c / 8u < len && ((prog[pc + 2 + c / 8] >> (c % 8)) & 1) != 0;
}

// Two byte runs seen as one string with continuous positions. The end field is where matching
// stops and may lie before n1 + n2. at() checks no bounds, so callers test the position first.
struct Subject {
  const unsigned char* s1;
  int n1;
  const unsigned char* s2;
  int n2;
  int end;
  unsigned char at(int i) const { return i < n1 ? s1[i] : s2[i - n1]; }
};

// Runs one compiled program against one subject. run() may be called for several starting
// positions; it resets cells, failure points and trail, while the step count carries on.
class Matcher {
 public:
  Matcher(rx_pattern* pattern, const Subject& subject);
  // Length of the match at start, -1 for none, -2 for an internal failure.
  int run(int start, rx_registers* regs);

 private:
  // A place to resume after a mismatch. The trail entries from index trail onward were recorded
  // while this point was the newest, and undoing them brings the cells back to their values at the
  // push.
  struct Failure_point {
    long pc;  // -1: never resumed
    int d;    // -1: resume where the failure happened
    size_t trail;
    uint32_t serial;
  };
  // The cell's value and serial before its first write under a failure point. The old serial must
  // be kept too, or after an undo write() could not tell whether the older failure point has
  // already saved the cell.
  struct Trail_entry {
    int cell;
    int old;
    uint32_t prev_serial;
  };

  unsigned char tr(unsigned char c) const { return translate_ ? translate_[c] : c; }
  bool word(int i) const { return rx_word_table[subject_.at(i)] != 0; }
  bool over_limit() const {
    return fps_.size() * 4 + trail_.size() * 3 > static_cast<size_t>(19) * rx_max_failures;
  }
  void write(int cell, int v);
  bool push(long pc, int d);
  void pop_discard();
  bool fail(long& pc, int& d);
  bool empty_iteration(long loop_head, int d) const;
  bool repeated_iteration(long loop_head) const { return value_[cell_of_[loop_head] + 1] != 0; }
  void decide_loop_end(size_t pc);
  int accept(int start, int d, const std::vector<int>& values, rx_registers* regs);

  rx_pattern* pattern_;
  unsigned char* prog_;
  size_t used_;
  const unsigned char* translate_;
  Subject subject_;
  int groups_;
  std::vector<int> cell_of_;  // program offset -> first cell
  std::vector<int> initial_;
  std::vector<int> value_;
  std::vector<uint32_t> serial_;
  std::vector<Failure_point> fps_;
  std::vector<Trail_entry> trail_;
  // Starts at 1 because run() gives the cells serial 0, which stands for not yet saved under any
  // failure point.
  uint32_t next_serial_ = 1;
  bool overflow_ = false;
  bool back_jump_ = false;  // the next loop head is reached from its loop end
  // Backtracking can take exponential time on hostile patterns; one search
  // gives up, like a full failure stack, after a number of operations far
  // beyond what any sane pattern needs for its subject.
  unsigned long steps_ = 0;
  // Shared by all starting positions tried through this object, since run() does not reset steps_.
  // For a subject of 500 bytes it is 10000000 + 500000 = 10500000 operations.
  unsigned long step_limit_;
};

Matcher::Matcher(rx_pattern* pattern, const Subject& subject)
    : pattern_(pattern),
      prog_(pattern->program),
      used_(pattern->used),
      translate_(pattern->translate),
      subject_(subject),
      groups_(static_cast<int>(pattern->group_count > 255 ? 255 : pattern->group_count)),
      step_limit_(10000000ul + 1000ul * static_cast<unsigned long>(subject.end)) {
  // Group g owns cells 2g (start) and 2g + 1 (end); loop cells follow. With 2 groups the registers
  // take cells 0 to 5 and the first loop gets cell 6. Each case below must push as many initial
  // values as it adds to cells, or later cells start with the wrong value.
  int cells = 2 * (groups_ + 1);
  initial_.assign(cells, -1);
  cell_of_.assign(used_ + 1, -1);
  for (size_t pc = 0; pc < used_; pc += op_length(prog_, pc)) {
    switch (prog_[pc]) {
      case RX_OP_TRY_ELSE_JUMP:
      case RX_OP_TRY_KEEP_STRING:
        // Where the current iteration started, whether it is a repeat, and
        // the index of the loop's failure point.
        cell_of_[pc] = cells;
        cells += 3;
        initial_.push_back(-1);
        initial_.push_back(0);
        initial_.push_back(-1);
        break;
      case RX_OP_SUCCEED_N:
        cell_of_[pc] = cells;
        cells += 2;
        // The repeat count is copied from the program into a cell. Matching then counts down in
        // the cell, so the program keeps its count for the next run.
        initial_.push_back(prog_[pc + 3] | prog_[pc + 4] << 8);
        initial_.push_back(-1);
        break;
      case RX_OP_JUMP_N:
        cell_of_[pc] = cells++;
        initial_.push_back(prog_[pc + 3] | prog_[pc + 4] << 8);
        break;
      default:
        break;
    }
  }
}

// Changes to value_ during a match go through here so that fail() can undo them. The first write
// to a cell after a push saves the old value, and further writes under the same failure point add
// nothing. With no failure point there is nothing to return to, so nothing is saved.
void Matcher::write(int cell, int v) {
  if (!fps_.empty() && serial_[cell] != fps_.back().serial) {
    trail_.push_back({cell, value_[cell], serial_[cell]});
    serial_[cell] = fps_.back().serial;
    if (over_limit()) overflow_ = true;
  }
  value_[cell] = v;
}

bool Matcher::push(long pc, int d) {
  // The current trail size marks where this point's undo entries begin, and the fresh serial makes
  // the next write to any cell save its value again.
  fps_.push_back({pc, d, trail_.size(), next_serial_++});
  if (over_limit()) overflow_ = true;
  return !overflow_;
}

// Drops the newest failure point without resuming it; its trail entries
// are merged into the one below, keeping one entry per cell.
void Matcher::pop_discard() {
  if (fps_.empty()) return;
  Failure_point top = fps_.back();
  fps_.pop_back();
  if (fps_.empty()) {
    trail_.clear();
    return;
  }
  uint32_t below = fps_.back().serial;
  // Compacts the dropped point's entries in place. If an entry's previous serial equals that of
  // the point below, that point already holds an older value of the cell, so the entry goes;
  // otherwise it stays and now belongs to the point below. With serials 3 below and 4 on top, a
  // cell saved under both keeps just the entry made under 3.
  size_t out = top.trail;
  for (size_t i = top.trail; i < trail_.size(); ++i) {
    Trail_entry e = trail_[i];
    serial_[e.cell] = below;
    if (e.prev_serial != below) trail_[out++] = e;
  }
  trail_.resize(out);
}

// Pops failure points until one can be resumed, undoing the trail of each on the way. Returns
// false when none is left; pc and d are then unchanged.
bool Matcher::fail(long& pc, int& d) {
  while (!fps_.empty()) {
    Failure_point fp = fps_.back();
    fps_.pop_back();
    // Newest entries are undone first, so a cell saved under several points ends with the value it
    // had at the oldest point popped.
    while (trail_.size() > fp.trail) {
      const Trail_entry& e = trail_.back();
      value_[e.cell] = e.old;
      serial_[e.cell] = e.prev_serial;
      trail_.pop_back();
    }
    // A dummy point is dropped after its trail is undone, and the search goes on with the next
    // older point.
    if (fp.pc < 0) continue;
    pc = fp.pc;
    if (fp.d >= 0) d = fp.d;
    return true;
  }
  return false;
}

// A loop iteration that consumed nothing cannot lead anywhere new: going
// round again would repeat it for ever.
bool Matcher::empty_iteration(long loop_head, int d) const {
  if (loop_head < 0 || static_cast<size_t>(loop_head) >= used_) return false;
  unsigned char op = prog_[loop_head];
  if (op != RX_OP_TRY_ELSE_JUMP && op != RX_OP_TRY_KEEP_STRING) return false;
  // The loop head stored its position in this cell when the iteration began. Equality with d means
  // that the body consumed nothing.
  return value_[cell_of_[loop_head]] == d;
}

// The first time a loop end runs it becomes, for good, either a plain jump
// or a jump that drops the loop's failure point: the latter when the body
// is one single-byte operation and nothing that follows the loop could
// start with a byte the body matches.
void Matcher::decide_loop_end(size_t pc) {
  long head = jump_target(prog_, pc);
  size_t body = static_cast<size_t>(head) + 3;
  bool pop = false;
  unsigned char op = body < used_ ? prog_[body] : static_cast<unsigned char>(RX_OP_NOP);
  // The body must run exactly from behind the loop head up to this jump. A body of two operations,
  // or an EXACT of several bytes, keeps its failure points, because leaving the loop earlier may
  // still be needed.
  bool single = body < pc && body + op_length(prog_, body) == pc &&
                ((op == RX_OP_EXACT && prog_[body + 1] == 1) || op == RX_OP_SET ||
                 op == RX_OP_SET_NOT || op == RX_OP_ANY || op == RX_OP_WORD_CHAR ||
                 op == RX_OP_NOT_WORD_CHAR);
  if (single) {
    // Group markers consume nothing, so the test looks past them at the first operation after the
    // loop that can decide it.
    size_t p2 = pc + 3;
    while (p2 < used_ && (prog_[p2] == RX_OP_GROUP_START || prog_[p2] == RX_OP_GROUP_END)) p2 += 3;
    if (p2 >= used_) {
      // Nothing follows the loop, so leaving it earlier could yield no more than a shorter match.
      pop = true;
    } else if (prog_[p2] == RX_OP_EXACT ||
               ((pattern_->flags & RX_NEWLINE_ANCHOR) && prog_[p2] == RX_OP_LINE_END)) {
      // In a*b the next byte 'b' differs from the body's 'a', so giving back an 'a' could never
      // help and the failure point can go. In a*ab both are 'a' and it must stay. For a set, the
      // test asks whether the body rejects c.
      unsigned char c = prog_[p2] == RX_OP_LINE_END ? '\n' : prog_[p2 + 2];
      if (op == RX_OP_EXACT)
        pop = prog_[body + 2] != c;
      else if (op == RX_OP_SET || op == RX_OP_SET_NOT)
        pop = set_has(prog_, body, c) == (op == RX_OP_SET_NOT);
    } else if ((prog_[p2] == RX_OP_SET || prog_[p2] == RX_OP_SET_NOT) && op == RX_OP_EXACT) {
      // The mirror case, a one-byte body before a set: a*[^a] qualifies because the set rejects
      // 'a', while a*[ab] does not.
      pop = set_has(prog_, p2, prog_[body + 2]) == (prog_[p2] == RX_OP_SET_NOT);
    }
  }
  // Overwrites the operation in the pattern's own program, so the choice also holds for later
  // matches that use that program.
  prog_[pc] = pop ? RX_OP_POP_FAILURE_JUMP : RX_OP_JUMP;
}

// Fills the caller's registers and returns the match length. The values passed may be the saved
// cells of the best match rather than the current ones. Returns -2 when the register arrays cannot
// be allocated.
int Matcher::accept(int start, int d, const std::vector<int>& values, rx_registers* regs) {
  if (regs != nullptr && (pattern_->flags & RX_NO_SUB) == 0) {
    unsigned mode = (pattern_->flags & RX_REGS_MASK) >> 1;
    unsigned want = static_cast<unsigned>(pattern_->group_count) + 1;
    if (mode == RX_REGS_UNALLOCATED) {
      // Allocates at least 30 slots so that the arrays can serve other patterns too: 3 groups get
      // 30 slots, 40 groups get 42. The mode then changes to reallocate, and the next call reuses
      // the arrays instead of allocating again.
      unsigned n = want + 1 > 30 ? want + 1 : 30;
      regs->start = static_cast<int*>(malloc(n * sizeof(int)));
      regs->end = static_cast<int*>(malloc(n * sizeof(int)));
      if (regs->start == nullptr || regs->end == nullptr) return -2;
      regs->count = n;
      pattern_->flags = static_cast<unsigned char>((pattern_->flags & ~RX_REGS_MASK) |
                                                   (RX_REGS_REALLOCATE << 1));
    } else if (mode == RX_REGS_REALLOCATE && regs->count < want) {
      int* s = static_cast<int*>(realloc(regs->start, want * sizeof(int)));
      if (s == nullptr) return -2;
      // Stored before the second realloc, because the old start block is no longer valid even if
      // growing the end array fails.
      regs->start = s;
      int* e = static_cast<int*>(realloc(regs->end, want * sizeof(int)));
      if (e == nullptr) return -2;
      regs->end = e;
      regs->count = want;
    }
    // Fills the whole array, not just the pattern's groups. Slot 0 is the entire match; groups
    // that did not take part and surplus slots get -1.
    for (unsigned i = 0; i < regs->count; ++i) {
      int s = -1, e = -1;
      if (i == 0) {
        s = start;
        e = d;
      } else if (static_cast<int>(i) <= groups_ && values[2 * i] >= 0 && values[2 * i + 1] >= 0 &&
                 values[2 * i + 1] >= values[2 * i]) {
        s = values[2 * i];
        e = values[2 * i + 1];
      }
      regs->start[i] = s;
      regs->end[i] = e;
    }
  }
  return d - start;
}

// Interprets the program from start and prefers the longest match. Each operation sets ok; on a
// mismatch the code after the switch resumes the newest failure point, which replaces pc, so
// operations may advance pc even when they fail.
int Matcher::run(int start, rx_registers* regs) {
  if (start < 0 || start > subject_.end) return -1;
  value_ = initial_;
  serial_.assign(value_.size(), 0);
  fps_.clear();
  trail_.clear();
  overflow_ = false;
  long pc = 0;
  int d = start;
  const int end = subject_.end;
  int best_end = -1;
  std::vector<int> best;
  const unsigned long syntax = pattern_->syntax;
  const unsigned char flags = pattern_->flags;

  for (;;) {
    if (overflow_ || ++steps_ > step_limit_) return -2;
    bool ok = true;
    if (static_cast<size_t>(pc) >= used_) {
      // A match that reaches the end of the subject cannot be beaten, so it is accepted at once. A
      // shorter one is remembered and the remaining alternatives are tried: for a|ab on "ab" the
      // first branch gives 1, the second gives 2 and wins.
      if (d == end) return accept(start, d, value_, regs);
      // The strict comparison keeps the first of several equally long matches, together with its
      // group registers.
      if (d > best_end) {
        best_end = d;
        best = value_;
      }
      if (!fail(pc, d)) return overflow_ ? -2 : accept(start, best_end, best, regs);
      continue;
    }
    const size_t at = static_cast<size_t>(pc);
    switch (prog_[at]) {
      case RX_OP_NOP:
        ++pc;
        break;
      case RX_OP_SUCCEED:
        return accept(start, d, value_, regs);
      case RX_OP_EXACT: {
        unsigned n = prog_[at + 1];
        for (unsigned i = 0; ok && i < n; ++i) {
          // Program bytes are compared with the translated subject byte, so they must themselves
          // be in translated form to match.
          ok = d < end && tr(subject_.at(d)) == prog_[at + 2 + i];
          if (ok) ++d;
        }
        pc += 2 + n;
        break;
      }
      case RX_OP_ANY: {
        if (d >= end) {
          ok = false;
          break;
        }
        unsigned char c = tr(subject_.at(d));
        ok = !((c == '\n' && (syntax & RX_SYN_DOT_NEWLINE) == 0) ||
               (c == 0 && (syntax & RX_SYN_DOT_NOT_NUL) != 0));
        if (ok) ++d;
        ++pc;
        break;
      }
      case RX_OP_SET:
      case RX_OP_SET_NOT:
        ok = d < end && set_has(prog_, at, tr(subject_.at(d))) == (prog_[at] == RX_OP_SET);
        if (ok) ++d;
        pc += 2 + prog_[at + 1];
        break;
      case RX_OP_GROUP_START:
        // Written through write() so that backtracking out of the group restores its earlier
        // position.
        write(2 * prog_[at + 1], d);
        pc += 3;
        break;
      case RX_OP_GROUP_END:
        write(2 * prog_[at + 1] + 1, d);
        pc += 3;
        break;
      case RX_OP_BACKREF: {
        int g = prog_[at + 1];
        int s = value_[2 * g], e = value_[2 * g + 1];
        // A reference to a group that has not been completed fails, whereas a group that matched
        // the empty string matches here without consuming anything.
        ok = s >= 0 && e >= s;
        for (int i = s; ok && i < e; ++i) {
          ok = d < end && tr(subject_.at(d)) == tr(subject_.at(i));
          if (ok) ++d;
        }
        pc += 2;
        break;
      }
      case RX_OP_LINE_START:
        // The start of the subject counts unless RX_NOT_BOL is set. A position after a newline
        // counts only under RX_NEWLINE_ANCHOR, whatever RX_NOT_BOL says.
        ok = (d == 0 && (flags & RX_NOT_BOL) == 0) ||
             ((flags & RX_NEWLINE_ANCHOR) != 0 && d > 0 && subject_.at(d - 1) == '\n');
        ++pc;
        break;
      case RX_OP_LINE_END:
        ok = (d == end && (flags & RX_NOT_EOL) == 0) ||
             ((flags & RX_NEWLINE_ANCHOR) != 0 && d < end && subject_.at(d) == '\n');
        ++pc;
        break;
      case RX_OP_BUF_START:
        ok = d == 0;
        ++pc;
        break;
      case RX_OP_BUF_END:
        ok = d == end;
        ++pc;
        break;
      case RX_OP_MAYBE_POP_JUMP:
        // pc stays put: the next turn of the loop executes whichever jump has just been written
        // here.
        decide_loop_end(at);
        break;
      case RX_OP_POP_FAILURE_JUMP:
      case RX_OP_JUMP:
      case RX_OP_JUMP_PAST_ALT: {
        long target = jump_target(prog_, at);
        // Only backward jumps can close a loop. The test comes before the failure point is
        // dropped, because the empty-pass handling still needs it.
        if (target <= pc && empty_iteration(target, d)) {
          // An empty first pass leaves the loop with what it matched; an
          // empty later pass is undone.
          // The loop's own failure point would only repeat that exit with
          // the group registers of before; it is never resumed.
          if (repeated_iteration(target)) {
            ok = false;
          } else {
            // The loop head's own jump target is the way out of the loop.
            pc = jump_target(prog_, static_cast<size_t>(target));
            int k = value_[cell_of_[target] + 2];
            // The saved index may be out of date if points were dropped since, so the entry must
            // also lead to this exit at this position before it is disabled.
            if (k >= 0 && static_cast<size_t>(k) < fps_.size() && fps_[k].pc == pc &&
                fps_[k].d == d)
              fps_[k].pc = -1;
          }
          break;
        }
        // Drops the point pushed by this iteration's loop head. For a*b on "aaab" the stack
        // therefore stays level instead of growing by one for each 'a'.
        if (prog_[at] == RX_OP_POP_FAILURE_JUMP) pop_discard();
        back_jump_ = target <= pc;
        pc = target;
        break;
      }
      case RX_OP_TRY_ELSE_JUMP:
      case RX_OP_TRY_KEEP_STRING:
        // These writes come before the push and so belong to the older failure point; resuming the
        // new point leaves them in place. The order also makes fps_.size() the index that the new
        // point is about to get.
        write(cell_of_[at], d);
        write(cell_of_[at] + 1, back_jump_ ? 1 : 0);
        write(cell_of_[at] + 2, static_cast<int>(fps_.size()));
        back_jump_ = false;
        if (!push(jump_target(prog_, at), prog_[at] == RX_OP_TRY_KEEP_STRING ? -1 : d)) return -2;
        pc += 3;
        break;
      case RX_OP_DUMMY_FAILURE_JUMP:
        // Gives a loop end that drops a failure point something to drop after a pass that skipped
        // the loop head. Without it, a point belonging to an earlier part of the pattern would be
        // lost.
        if (!push(-1, -1)) return -2;
        // The loop's first pass enters the body directly.
        if (at + 3 < used_ && cell_of_[at + 3] >= 0 && prog_[at + 3] != RX_OP_SUCCEED_N &&
            prog_[at + 3] != RX_OP_JUMP_N)
          write(cell_of_[at + 3], -1);
        back_jump_ = false;
        pc = jump_target(prog_, at);
        break;
      case RX_OP_PUSH_DUMMY_FAILURE:
        if (!push(-1, -1)) return -2;
        ++pc;
        break;
      case RX_OP_SUCCEED_N: {
        int cell = cell_of_[at];
        // While the counter is positive the pass is required, so no way out is recorded. With a
        // count of 2, two passes run unconditionally, and from the third on a failure point allows
        // leaving.
        if (value_[cell] > 0) {
          write(cell, value_[cell] - 1);
        } else {
          write(cell + 1, d);
          if (!push(jump_target(prog_, at), d)) return -2;
        }
        pc += 5;
        break;
      }
      case RX_OP_JUMP_N: {
        // An optional pass that matched nothing is undone.
        long target = jump_target(prog_, at);
        if (target >= 0 && static_cast<size_t>(target) < used_ &&
            prog_[target] == RX_OP_SUCCEED_N) {
          int counter = cell_of_[target];
          // The last required pass also leaves the counter at 0, but its position cell still holds
          // -1, so it is not mistaken for an optional pass.
          if (value_[counter] == 0 && value_[counter + 1] == d) {
            ok = false;
            break;
          }
        }
        int cell = cell_of_[at];
        // Jumps back as many times as the count says, then falls through: a count of 3 allows
        // three jumps.
        if (value_[cell] > 0) {
          write(cell, value_[cell] - 1);
          pc = target;
        } else {
          pc += 5;
        }
        break;
      }
      // Resets the counter of another operation, so that a counted loop inside an outer loop
      // starts afresh. The new number goes to the cell and not into the program, which lets
      // backtracking undo it.
      case RX_OP_SET_NUMBER_AT: {
        long target = jump_target(prog_, at);
        if (target >= 0 && static_cast<size_t>(target) < used_ && cell_of_[target] >= 0) {
          int cell = cell_of_[target];
          write(cell, prog_[at + 3] | prog_[at + 4] << 8);
          // Clears the position left by an earlier use of the loop, which could otherwise equal d
          // and make a pass look empty.
          if (prog_[target] == RX_OP_SUCCEED_N) write(cell + 1, -1);
        }
        pc += 5;
        break;
      }
      case RX_OP_WORD_CHAR:
        // Word tests look at the untranslated subject byte, unlike EXACT, ANY and the sets.
        ok = d < end && word(d);
        if (ok) ++d;
        ++pc;
        break;
      case RX_OP_NOT_WORD_CHAR:
        ok = d < end && !word(d);
        if (ok) ++d;
        ++pc;
        break;
      case RX_OP_WORD_START:
        ok = d < end && word(d) && (d == 0 || !word(d - 1));
        ++pc;
        break;
      case RX_OP_WORD_END:
        ok = d > 0 && word(d - 1) && (d == end || !word(d));
        ++pc;
        break;
      case RX_OP_WORD_BOUNDARY:
        // Both ends of the subject count as boundaries, even next to a non-word byte. The end
        // tests come first and keep word() from reading outside the subject.
        ok = d == 0 || d == end || word(d - 1) != word(d);
        ++pc;
        break;
      case RX_OP_NOT_WORD_BOUNDARY:
        ok = d != 0 && d != end && word(d - 1) == word(d);
        ++pc;
        break;
      default:
        abort();
    }
    // With no failure point left, a shorter match remembered earlier still counts as success.
    if (!ok && !fail(pc, d)) {
      if (overflow_) return -2;
      if (best_end >= 0) return accept(start, best_end, best, regs);
      return -1;
    }
  }
}

// Tries starting positions from start over range, backward if range is negative, and returns the
// position of the first one that matches, not the length. -1 means no match and -2 an internal
// failure.
int search_core(rx_pattern* pattern, const Subject& subject, int start, int range,
                rx_registers* regs) {
  int total = subject.end;
  if (start < 0 || start > total) return -1;
  // Keeps start + range within 0 and total. With total 10, start 8 and range 5 the range becomes
  // 2; with start 3 and range -5 it becomes -3.
  if (start + range < 0)
    range = -start;
  else if (start + range > total)
    range = total - start;
  // Such a program can match only at position 0, so a forward search either makes a single attempt
  // there or gives up. With RX_NEWLINE_ANCHOR a line start may occur later, and the shortcut does
  // not apply.
  if (range > 0 && pattern->used > 0 &&
      (pattern->program[0] == RX_OP_BUF_START ||
       (pattern->program[0] == RX_OP_LINE_START && (pattern->flags & RX_NEWLINE_ANCHOR) == 0))) {
    if (start > 0) return -1;
    range = 0;
  }
  if (pattern->fastmap != nullptr && (pattern->flags & RX_FASTMAP_ACCURATE) == 0)
    if (rx_build_fastmap(pattern) < 0) return -2;
  const char* fastmap = pattern->fastmap;
  const unsigned char* tr = pattern->translate;
  Matcher matcher(pattern, subject);
  for (;;) {
    bool skip = false;
    // A pattern that can match the empty string may match before any byte, so the fastmap cannot
    // rule out a position.
    if (fastmap != nullptr && (pattern->flags & RX_CAN_BE_NULL) == 0) {
      if (range > 0) {
        while (range > 0 && start < total &&
               !fastmap[tr ? tr[subject.at(start)] : subject.at(start)]) {
          ++start;
          --range;
        }
      } else {
        while (range < 0 && start < total &&
               !fastmap[tr ? tr[subject.at(start)] : subject.at(start)]) {
          --start;
          ++range;
        }
      }
      // Going forward, no byte is left to begin a nonempty match. Going backward, the end is just
      // the first position and is skipped.
      if (start == total && range >= 0) return -1;
      // The loops above also stop when range runs out, so the byte they stopped at must be tested
      // again.
      skip = start == total || !fastmap[tr ? tr[subject.at(start)] : subject.at(start)];
    }
    if (!skip) {
      int r = matcher.run(start, regs);
      if (r >= 0) return start;
      // An internal failure ends the whole search; just a plain mismatch moves on to the next
      // position.
      if (r == -2) return -2;
    }
    if (range == 0) break;
    if (range > 0) {
      --range;
      ++start;
    } else {
      ++range;
      --start;
    }
  }
  return -1;
}

// A null string counts as empty whatever its length says, and stop is held between 0 and the
// total: lengths 3 and 4 with stop 10 give an end of 7.
Subject make_subject(const char* s1, int n1, const char* s2, int n2, int stop) {
  if (s1 == nullptr) n1 = 0;
  if (s2 == nullptr) n2 = 0;
  int total = n1 + n2;
  if (stop < 0) stop = 0;
  return {reinterpret_cast<const unsigned char*>(s1), n1,
          reinterpret_cast<const unsigned char*>(s2), n2, stop < total ? stop : total};
}

// The single pattern shared by rx_comp() and rx_exec(). Its buffers are kept from one rx_comp()
// call to the next.
rx_pattern the_pattern;
bool the_pattern_compiled = false;

}  // namespace

// Follows every path from the start of the program to the first operation that consumes a byte,
// and marks the bytes it accepts. A path that reaches the end without consuming sets
// RX_CAN_BE_NULL. Returns -2 if the pending list outgrows its bound.
int rx_build_fastmap(rx_pattern* pattern) {
  char* fastmap = pattern->fastmap;
  if (fastmap == nullptr) return 0;
  memset(fastmap, 0, 256);
  pattern->flags |= RX_FASTMAP_ACCURATE;
  pattern->flags &= static_cast<unsigned char>(~RX_CAN_BE_NULL);
  const unsigned char* prog = pattern->program;
  const size_t used = pattern->used;
  // Each offset is expanded once, which also ends the walk on loops.
  std::vector<char> visited(used + 1, 0);
  size_t capacity = 5;
  std::vector<size_t> pending;
  pending.reserve(capacity);
  auto push = [&](long target) {
    // A target equal to used is kept, since it means that the program can end there; targets
    // outside the program are ignored.
    if (target < 0 || static_cast<size_t>(target) > used) return true;
    if (pending.size() == capacity) {
      // The capacity doubles from 5. With the default limit it reaches 81920, the first size above
      // 76000, and a push beyond that fails.
      if (capacity > static_cast<size_t>(19) * rx_max_failures) return false;
      capacity *= 2;
      pending.reserve(capacity);
    }
    pending.push_back(static_cast<size_t>(target));
    return true;
  };
  pending.push_back(0);
  while (!pending.empty()) {
    size_t pc = pending.back();
    pending.pop_back();
    for (;;) {
      if (pc >= used) {
        pattern->flags |= RX_CAN_BE_NULL;
        break;
      }
      if (visited[pc]) break;
      visited[pc] = 1;
      unsigned char op = prog[pc];
      bool path_ends = true;
      switch (op) {
        case RX_OP_EXACT:
          // The first byte is enough, because the map speaks only about the byte at the starting
          // position.
          fastmap[prog[pc + 2]] = 1;
          break;
        case RX_OP_SET:
          for (int c = 0; c < 256; ++c)
            if (set_has(prog, pc, static_cast<unsigned char>(c))) fastmap[c] = 1;
          break;
        case RX_OP_SET_NOT:
          for (int c = 0; c < 256; ++c)
            if (!set_has(prog, pc, static_cast<unsigned char>(c))) fastmap[c] = 1;
          break;
        case RX_OP_ANY:
          // Byte 0 is marked even under RX_SYN_DOT_NOT_NUL. That costs at most a wasted attempt,
          // as the matcher applies the rule itself.
          for (int c = 0; c < 256; ++c)
            if (c != '\n' || (pattern->syntax & RX_SYN_DOT_NEWLINE) != 0) fastmap[c] = 1;
          break;
        case RX_OP_WORD_CHAR:
        case RX_OP_NOT_WORD_CHAR:
          for (int c = 0; c < 256; ++c)
            if ((rx_word_table[c] != 0) == (op == RX_OP_WORD_CHAR)) fastmap[c] = 1;
          break;
        case RX_OP_BACKREF:
          // What the group matched is not known here and may be empty, so the walk stops and the
          // map is left unused for skipping.
          pattern->flags |= RX_CAN_BE_NULL;
          return 0;
        case RX_OP_SUCCEED:
          pattern->flags |= RX_CAN_BE_NULL;
          break;
        case RX_OP_JUMP:
        case RX_OP_JUMP_PAST_ALT:
        case RX_OP_POP_FAILURE_JUMP:
        case RX_OP_MAYBE_POP_JUMP:
        case RX_OP_DUMMY_FAILURE_JUMP:
          path_ends = false;
          pc = static_cast<size_t>(jump_target(prog, pc));
          // pc already points at the target, so the step over the current operation below must not
          // run.
          continue;
        case RX_OP_TRY_ELSE_JUMP:
        case RX_OP_TRY_KEEP_STRING:
        case RX_OP_SUCCEED_N:
        case RX_OP_JUMP_N:
          // Both ways are explored: the jump target is queued and the walk continues with the next
          // operation. Repeat counts are not considered.
          if (!push(jump_target(prog, pc))) return -2;
          path_ends = false;
          break;
        // Anchors, group markers and the like consume nothing, so the walk steps over them.
        default:
          path_ends = false;
          break;
      }
      if (path_ends) break;
      pc += op_length(prog, pc);
    }
  }
  return 0;
}

int rx_fastmap(rx_pattern* pattern) { return rx_build_fastmap(pattern); }

// Hands the caller's arrays to later matches. They must come from malloc, because accept() may
// pass them to realloc when the pattern has more groups than count allows. A count of 0 detaches
// any arrays without freeing them.
void rx_set_registers(rx_pattern* pattern, rx_registers* regs, unsigned count, int* starts,
                      int* ends) {
  pattern->flags &= static_cast<unsigned char>(~RX_REGS_MASK);
  if (count > 0) {
    pattern->flags |= RX_REGS_REALLOCATE << 1;
    regs->count = count;
    regs->start = starts;
    regs->end = ends;
  } else {
    regs->count = 0;
    regs->start = regs->end = nullptr;
  }
}

int rx_search_2(rx_pattern* pattern, const char* s1, int size1, const char* s2, int size2,
                int start, int range, rx_registers* regs, int stop) {
  return search_core(pattern, make_subject(s1, size1, s2, size2, stop), start, range, regs);
}

int rx_search(rx_pattern* pattern, const char* string, int length, int start, int range,
              rx_registers* regs) {
  return rx_search_2(pattern, nullptr, 0, string, length, start, range, regs, length);
}

// Makes one attempt at pos and returns the length of the match, where rx_search_2() returns its
// position. The fastmap is not consulted.
int rx_match_2(rx_pattern* pattern, const char* s1, int size1, const char* s2, int size2, int pos,
               rx_registers* regs, int stop) {
  Subject subject = make_subject(s1, size1, s2, size2, stop);
  Matcher matcher(pattern, subject);
  return matcher.run(pos, regs);
}

int rx_match(rx_pattern* pattern, const char* string, int length, int pos, rx_registers* regs) {
  return rx_match_2(pattern, nullptr, 0, string, length, pos, regs, length);
}

int rx_posix_exec(const rx_pattern* pattern, const char* string, size_t n,
                  rx_match_offsets* matches, int eflags) {
  // The execution flags and register mode are set on a copy, so the caller's const pattern keeps
  // its own. The copy is shallow and shares the program and the tables.
  rx_pattern copy = *pattern;
  copy.flags &= static_cast<unsigned char>(~(RX_NOT_BOL | RX_NOT_EOL | RX_REGS_MASK));
  if (eflags & REG_NOTBOL) copy.flags |= RX_NOT_BOL;
  if (eflags & REG_NOTEOL) copy.flags |= RX_NOT_EOL;
  // Fixed mode makes accept() fill exactly n slots and leave the arrays at their size, so the loop
  // below can read all n.
  copy.flags |= RX_REGS_FIXED << 1;
  int length = static_cast<int>(strlen(string));
  bool want = n > 0 && (copy.flags & RX_NO_SUB) == 0;
  rx_registers regs = {0, nullptr, nullptr};
  if (want) {
    regs.count = static_cast<unsigned>(n);
    regs.start = static_cast<int*>(malloc(n * sizeof(int)));
    regs.end = static_cast<int*>(malloc(n * sizeof(int)));
    if (regs.start == nullptr || regs.end == nullptr) {
      free(regs.start);
      free(regs.end);
      return REG_NOMATCH;
    }
  }
  int r = rx_search(&copy, string, length, 0, length, want ? &regs : nullptr);
  if (r >= 0 && want)
    for (size_t i = 0; i < n; ++i) matches[i] = {regs.start[i], regs.end[i]};
  free(regs.start);
  free(regs.end);
  // An internal failure is reported as no match too. The matches array is written only on success.
  return r >= 0 ? 0 : REG_NOMATCH;
}

// Returns null on success and an error text otherwise. A null text compiles nothing and just
// reports whether a usable pattern is there.
const char* rx_comp(const char* text) {
  if (text == nullptr) return the_pattern_compiled ? nullptr : "No previous regular expression";
  if (the_pattern.program == nullptr) {
    the_pattern.program = static_cast<unsigned char*>(malloc(200));
    if (the_pattern.program == nullptr) return rx_error_text(REG_ESPACE);
    the_pattern.allocated = 200;
  }
  if (the_pattern.fastmap == nullptr) {
    the_pattern.fastmap = static_cast<char*>(malloc(256));
    if (the_pattern.fastmap == nullptr) return rx_error_text(REG_ESPACE);
  }
  the_pattern.flags |= RX_NEWLINE_ANCHOR;
  int ret = rx_compile_core(text, strlen(text), rx_syntax_options, &the_pattern);
  // A failed compile also invalidates the previous pattern, so rx_exec() returns 0 until a later
  // one succeeds.
  the_pattern_compiled = ret == 0;
  return ret == 0 ? nullptr : rx_error_text(ret);
}

int rx_exec(const char* string) {
  if (!the_pattern_compiled) return 0;
  int length = static_cast<int>(strlen(string));
  return rx_search(&the_pattern, string, length, 0, length, nullptr) >= 0;
}

// Affects later calls of rx_comp() and rx_compile_pattern(). rx_posix_compile() chooses its own
// syntax. The old value is returned so that the caller can put it back.
unsigned long rx_set_syntax(unsigned long bits) {
  unsigned long old = rx_syntax_options;
  rx_syntax_options = bits;
  return old;
}

// Keeps the caller's buffers and remaining flags, so the pattern must be initialized beforehand.
// Returns null on success.
const char* rx_compile_pattern(const char* text, size_t length, rx_pattern* pattern) {
  pattern->flags &= static_cast<unsigned char>(~(RX_REGS_MASK | RX_NO_SUB));
  pattern->flags |= RX_NEWLINE_ANCHOR;
  int ret = rx_compile_core(text, length, rx_syntax_options, pattern);
  return ret == 0 ? nullptr : rx_error_text(ret);
}

int rx_posix_compile(rx_pattern* pattern, const char* text, int cflags) {
  // Pointers already in the struct are overwritten, not freed, so a pattern in use has to go
  // through rx_posix_free() first.
  memset(pattern, 0, sizeof *pattern);
  // A failed allocation is tolerated here: without a fastmap, searches simply try each position.
  pattern->fastmap = static_cast<char*>(malloc(256));
  if (cflags & REG_ICASE) {
    pattern->translate = static_cast<unsigned char*>(malloc(256));
    if (pattern->translate == nullptr) return REG_ESPACE;
    // Folds upper case to lower case; subject bytes pass through this table while matching.
    for (int c = 0; c < 256; ++c)
      pattern->translate[c] = static_cast<unsigned char>(isupper(c) ? tolower(c) : c);
  }
  unsigned long syntax = (cflags & REG_EXTENDED) ? RX_SYNTAX_POSIX_EXTENDED : RX_SYNTAX_POSIX_BASIC;
  if (cflags & REG_NEWLINE) {
    syntax &= ~RX_SYN_DOT_NEWLINE;
    syntax |= RX_SYN_NOT_LISTS_NO_NEWLINE;
    pattern->flags |= RX_NEWLINE_ANCHOR;
  }
  if (cflags & REG_NOSUB) pattern->flags |= RX_NO_SUB;
  int ret = rx_compile_core(text, strlen(text), syntax, pattern);
  if (ret == RX_UNMATCHED_RPAREN) ret = REG_EPAREN;
  // The fastmap is just a speedup, so failing to build it drops the map and leaves the compile
  // successful.
  if (ret == 0 && pattern->fastmap != nullptr && rx_build_fastmap(pattern) < 0) {
    free(pattern->fastmap);
    pattern->fastmap = nullptr;
  }
  return ret;
}

// Returns the size needed for the full text with its terminator, even when the copy is cut short.
// A 10-character text and a size of 4 store 3 characters and a terminator and return 11. A size of
// 0 writes nothing.
size_t rx_posix_error(int code, const rx_pattern*, char* buffer, size_t size) {
  const char* text = rx_error_text(code);
  size_t length = strlen(text) + 1;
  if (size != 0) {
    if (length > size) {
      memcpy(buffer, text, size - 1);
      buffer[size - 1] = '\0';
    } else {
      memcpy(buffer, text, length);
    }
  }
  return length;
}

// Releases what the pattern owns but not the struct itself. Clearing the pointers makes a second
// call do nothing more, and clearing the flag keeps a later fastmap from passing as already built.
void rx_posix_free(rx_pattern* pattern) {
  free(pattern->program);
  pattern->program = nullptr;
  pattern->allocated = 0;
  pattern->used = 0;
  free(pattern->fastmap);
  pattern->fastmap = nullptr;
  free(pattern->translate);
  pattern->translate = nullptr;
  pattern->flags &= static_cast<unsigned char>(~RX_FASTMAP_ACCURATE);
}
