// Byte-oriented regular expressions: patterns compile into a small byte
// code that a backtracking matcher runs.  With the POSIX syntaxes the match
// found at the leftmost position is the longest one there.
#ifndef VELMOR_DRIVER_SUPPORT_RX_H
#define VELMOR_DRIVER_SUPPORT_RX_H

#include <cstddef>
#include <cstdint>

// Syntax bits.
enum : unsigned long {
  RX_SYN_LIST_ESCAPES = 0x1,
  RX_SYN_BK_PLUS_QM = 0x2,
  RX_SYN_CLASSES = 0x4,
  RX_SYN_ANCHORS_ANYWHERE = 0x8,
  RX_SYN_OPS_ANYWHERE = 0x10,
  RX_SYN_OPS_INVALID = 0x20,
  RX_SYN_DOT_NEWLINE = 0x40,
  RX_SYN_DOT_NOT_NUL = 0x80,
  RX_SYN_NOT_LISTS_NO_NEWLINE = 0x100,
  RX_SYN_INTERVALS = 0x200,
  RX_SYN_LIMITED_OPS = 0x400,
  RX_SYN_NEWLINE_ALT = 0x800,
  RX_SYN_PLAIN_BRACES = 0x1000,
  RX_SYN_PLAIN_PARENS = 0x2000,
  RX_SYN_NO_BACKREFS = 0x4000,
  RX_SYN_PLAIN_VBAR = 0x8000,
  RX_SYN_NO_EMPTY_RANGES = 0x10000,
  RX_SYN_RPAREN_LITERAL = 0x20000,
  RX_SYN_FIRST_MATCH = 0x40000,
  RX_SYN_NO_EXTRA_OPS = 0x80000,
  // The value skips 0x100000, which no syntax bit in this list uses.
  RX_SYN_BAD_INTERVAL_LITERAL = 0x200000,
};
// By the bits above, 0x102C6 is RX_SYN_NO_EMPTY_RANGES, RX_SYN_INTERVALS, RX_SYN_DOT_NOT_NUL,
// RX_SYN_DOT_NEWLINE, RX_SYN_CLASSES and RX_SYN_BK_PLUS_QM. Renumbering a syntax bit means
// recomputing both constants.
constexpr unsigned long RX_SYNTAX_POSIX_BASIC = 0x102C6;
// 0x3B2FC shares CLASSES, DOT_NEWLINE, DOT_NOT_NUL, INTERVALS and NO_EMPTY_RANGES with the basic
// syntax. It adds the three PLAIN_ bits, RPAREN_LITERAL, ANCHORS_ANYWHERE, OPS_ANYWHERE and
// OPS_INVALID, and drops BK_PLUS_QM. Neither constant sets RX_SYN_FIRST_MATCH, in keeping with the
// longest-match rule.
constexpr unsigned long RX_SYNTAX_POSIX_EXTENDED = 0x3B2FC;

// Error codes; rx_posix_error gives their texts.
enum {
  // Codes are numbered by position, from 0 here to 16 for RX_UNMATCHED_RPAREN, so a code inserted
  // in the middle renumbers those after it.
  RX_SUCCESS = 0,
  REG_NOMATCH,
  REG_BADPAT,
  REG_ECOLLATE,
  REG_ECTYPE,
  REG_EESCAPE,
  REG_ESUBREG,
  REG_EBRACK,
  REG_EPAREN,
  REG_EBRACE,
  REG_BADBR,
  REG_ERANGE,
  REG_ESPACE,
  REG_BADRPT,
  RX_PREMATURE_END,
  RX_TOO_BIG,
  RX_UNMATCHED_RPAREN,
};

// POSIX compile and execute flags.
enum { REG_EXTENDED = 1, REG_ICASE = 2, REG_NEWLINE = 4, REG_NOSUB = 8 };
// These overlap the compile flags numerically: REG_NOTBOL equals REG_EXTENDED and REG_NOTEOL
// equals REG_ICASE. A flag passed to the wrong call is therefore accepted with another meaning.
enum { REG_NOTBOL = 1, REG_NOTEOL = 2 };

// Compiled-program operations.
enum rx_opcode : unsigned char {
  // The underlying type is unsigned char, so an operation fits in one byte of a compiled program.
  RX_OP_NOP,
  RX_OP_SUCCEED,
  RX_OP_EXACT,
  RX_OP_ANY,
  RX_OP_SET,
  RX_OP_SET_NOT,
  RX_OP_GROUP_START,
  RX_OP_GROUP_END,
  RX_OP_BACKREF,
  RX_OP_LINE_START,
  RX_OP_LINE_END,
  RX_OP_BUF_START,
  RX_OP_BUF_END,
  RX_OP_JUMP,
  RX_OP_JUMP_PAST_ALT,
  RX_OP_TRY_ELSE_JUMP,
  RX_OP_TRY_KEEP_STRING,
  RX_OP_POP_FAILURE_JUMP,
  RX_OP_MAYBE_POP_JUMP,
  RX_OP_DUMMY_FAILURE_JUMP,
  RX_OP_PUSH_DUMMY_FAILURE,
  RX_OP_SUCCEED_N,
  RX_OP_JUMP_N,
  RX_OP_SET_NUMBER_AT,
  RX_OP_WORD_CHAR,
  RX_OP_NOT_WORD_CHAR,
  RX_OP_WORD_START,
  RX_OP_WORD_END,
  RX_OP_WORD_BOUNDARY,
  RX_OP_NOT_WORD_BOUNDARY,
};

// Flag bits of a pattern.
enum : unsigned char {
  RX_CAN_BE_NULL = 0x1,
  // Two bits wide, starting at bit 1: room for the three RX_REGS_ states below, which have to be
  // shifted left by one to line up with it.
  RX_REGS_MASK = 0x6,
  RX_FASTMAP_ACCURATE = 0x8,
  RX_NO_SUB = 0x10,
  RX_NOT_BOL = 0x20,
  RX_NOT_EOL = 0x40,
  RX_NEWLINE_ANCHOR = 0x80,
};
enum { RX_REGS_UNALLOCATED = 0, RX_REGS_REALLOCATE = 1, RX_REGS_FIXED = 2 };

// The largest compiled program: every jump offset is a signed 16-bit value.
constexpr size_t RX_PROGRAM_LIMIT = 32767;

struct rx_pattern {
  unsigned char* program;
  unsigned long allocated;
  unsigned long used;
  unsigned long syntax;
  char* fastmap;
  unsigned char* translate;
  size_t group_count;
  unsigned char flags;
};

// Parallel arrays, one slot per register, unlike the array of pairs that rx_posix_exec fills.
struct rx_registers {
  unsigned count;
  int* start;
  int* end;
};

struct rx_match_offsets {
  int start;
  int end;
};

extern unsigned long rx_syntax_options;
extern int rx_max_failures;
extern unsigned char rx_word_table[256];

int rx_posix_compile(rx_pattern* pattern, const char* text, int cflags);
int rx_posix_exec(const rx_pattern* pattern, const char* string, size_t n,
                  rx_match_offsets* matches, int eflags);
size_t rx_posix_error(int code, const rx_pattern* pattern, char* buffer, size_t size);
void rx_posix_free(rx_pattern* pattern);

unsigned long rx_set_syntax(unsigned long bits);
const char* rx_compile_pattern(const char* text, size_t length, rx_pattern* pattern);
int rx_fastmap(rx_pattern* pattern);
void rx_set_registers(rx_pattern* pattern, rx_registers* regs, unsigned count, int* starts,
                      int* ends);
int rx_search(rx_pattern* pattern, const char* string, int length, int start, int range,
              rx_registers* regs);
// The subject is given as two pieces with explicit int lengths, so it needs no terminator and need
// not be contiguous.
int rx_search_2(rx_pattern* pattern, const char* s1, int size1, const char* s2, int size2,
                int start, int range, rx_registers* regs, int stop);
int rx_match(rx_pattern* pattern, const char* string, int length, int pos, rx_registers* regs);
int rx_match_2(rx_pattern* pattern, const char* s1, int size1, const char* s2, int size2, int pos,
               rx_registers* regs, int stop);

// Neither this nor rx_exec takes a pattern, so the two communicate through shared state, and a
// second rx_comp affects later rx_exec calls.
const char* rx_comp(const char* text);
int rx_exec(const char* string);

// Internal: the compiler core and the fastmap computation.
int rx_compile_core(const char* text, size_t length, unsigned long syntax, rx_pattern* pattern);
int rx_build_fastmap(rx_pattern* pattern);
const char* rx_error_text(int code);

#endif
