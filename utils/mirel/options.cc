// The copier's command line: start-up, the two option sets, the checks
// after parsing and the loop over the files.
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "mirel.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "utils-common/common.h"
#include "utils-common/startup.h"

namespace mirel {

namespace {

// The copier whose files a fatal error removes.
Copier* exit_copier = nullptr;

// Installed as the _xexit_cleanup hook by copier_main. The hook takes no arguments, so it reaches
// the run's settings through exit_copier, and xexit calls it on the way out of a fatal error.
void remove_partial_output() {
  Copier* c = exit_copier;
  // The pointer is null before copier_main has set it and again once a run has finished, so an
  // exit at those times touches no files.
  if (!c) return;
  // Once: a clean-up that itself runs out of memory ends here.
  exit_copier = nullptr;
  // The two pending fields are tested separately, since either can be set without the other. A
  // null field means there is nothing of that kind to remove.
  if (c->pending_archive) clean_up_archive(c->pending_archive);
  if (c->pending_output) unlink_if_ordinary(c->pending_output);
}

// Long-only options.
enum : int {
  // The codes start at 150, above the ASCII letters, because both getopt_long loops switch on
  // short letters and these codes together. Their exact values do not matter as long as they stay
  // distinct and clear of the letters.
  opt_add_section = 150, opt_add_symbol, opt_add_debuglink, opt_alt_mach_code, opt_change_leading_char,
  opt_change_section_address, opt_change_section_lma, opt_change_section_vma, opt_change_start,
  opt_change_warnings, opt_compress_debug, opt_debugging, opt_decompress_debug, opt_dump_section,
  opt_elf_stt_common, opt_extract_dwo, opt_extract_symbol, opt_file_alignment, opt_gap_fill,
  opt_globalize_symbol, opt_globalize_symbols, opt_heap, opt_image_base, opt_impure, opt_info,
  opt_interleave_width, opt_keep_file_symbols, opt_keep_global_symbols, opt_keep_symbols,
  opt_localize_hidden, opt_localize_symbols, opt_long_section_names, opt_no_change_warnings,
  opt_no_merge_notes, opt_only_keep_debug, opt_pad_to, opt_prefix_alloc_sections, opt_prefix_sections,
  opt_prefix_symbols, opt_pure, opt_readonly_text, opt_redefine_sym, opt_redefine_syms,
  opt_remove_leading_char, opt_remove_relocations, opt_rename_section, opt_reverse_bytes,
  opt_section_alignment, opt_set_section_flags, opt_set_start, opt_srec_forceS3, opt_srec_len, opt_stack,
  opt_strip_dwo, opt_strip_symbols, opt_strip_unneeded, opt_strip_unneeded_symbol,
  opt_strip_unneeded_symbols, opt_subsystem, opt_update_section, opt_weaken, opt_weaken_symbols,
  opt_writable_text, opt_change_addresses,
};

// A null third field makes getopt_long return the fourth, so a long option with a letter there
// runs the same case as its short form. The letters belong to this table alone: strip-all is 's'
// here but 'S' in copy_options, and strip-debug is 'S' here but 'g' there. The all-null row ends
// the table.
const struct option strip_options[] = {
    {"disable-deterministic-archives", no_argument, nullptr, 'U'},
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"enable-deterministic-archives", no_argument, nullptr, 'D'},
    {"format", required_argument, nullptr, 'F'},
    {"help", no_argument, nullptr, 'h'},
    {"info", no_argument, nullptr, opt_info},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"keep-file-symbols", no_argument, nullptr, opt_keep_file_symbols},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"merge-notes", no_argument, nullptr, 'M'},
    {"no-merge-notes", no_argument, nullptr, opt_no_merge_notes},
    {"only-keep-debug", no_argument, nullptr, opt_only_keep_debug},
    {"output-file", required_argument, nullptr, 'o'},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"remove-section", required_argument, nullptr, 'R'},
    {"remove-relocations", required_argument, nullptr, opt_remove_relocations},
    {"strip-all", no_argument, nullptr, 's'},
    {"strip-debug", no_argument, nullptr, 'S'},
    {"strip-dwo", no_argument, nullptr, opt_strip_dwo},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"strip-unneeded", no_argument, nullptr, opt_strip_unneeded},
    {"target", required_argument, nullptr, 'F'},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"wildcard", no_argument, nullptr, 'w'},
    {nullptr, no_argument, nullptr, 0},
};

// Synonyms share one code, as the adjust- names do with the change- names, so copy_main needs a
// single case for both. The two optional_argument rows, compress-debug-sections and interleave,
// receive a value from getopt_long only when it is attached with '='. A separate word leaves
// optarg null, and copy_main looks at that word itself for interleave.
const struct option copy_options[] = {
    {"add-ovek-debuglink", required_argument, nullptr, opt_add_debuglink},
    {"add-section", required_argument, nullptr, opt_add_section},
    {"add-symbol", required_argument, nullptr, opt_add_symbol},
    {"adjust-section-vma", required_argument, nullptr, opt_change_section_address},
    {"adjust-start", required_argument, nullptr, opt_change_start},
    {"adjust-vma", required_argument, nullptr, opt_change_addresses},
    {"adjust-warnings", no_argument, nullptr, opt_change_warnings},
    {"alt-machine-code", required_argument, nullptr, opt_alt_mach_code},
    {"binary-architecture", required_argument, nullptr, 'B'},
    {"byte", required_argument, nullptr, 'b'},
    {"change-addresses", required_argument, nullptr, opt_change_addresses},
    {"change-leading-char", no_argument, nullptr, opt_change_leading_char},
    {"change-section-address", required_argument, nullptr, opt_change_section_address},
    {"change-section-lma", required_argument, nullptr, opt_change_section_lma},
    {"change-section-vma", required_argument, nullptr, opt_change_section_vma},
    {"change-start", required_argument, nullptr, opt_change_start},
    {"change-warnings", no_argument, nullptr, opt_change_warnings},
    {"compress-debug-sections", optional_argument, nullptr, opt_compress_debug},
    {"debugging", no_argument, nullptr, opt_debugging},
    {"decompress-debug-sections", no_argument, nullptr, opt_decompress_debug},
    {"disable-deterministic-archives", no_argument, nullptr, 'U'},
    {"discard-all", no_argument, nullptr, 'x'},
    {"discard-locals", no_argument, nullptr, 'X'},
    {"dump-section", required_argument, nullptr, opt_dump_section},
    {"elf-stt-common", required_argument, nullptr, opt_elf_stt_common},
    {"enable-deterministic-archives", no_argument, nullptr, 'D'},
    {"extract-dwo", no_argument, nullptr, opt_extract_dwo},
    {"extract-symbol", no_argument, nullptr, opt_extract_symbol},
    {"file-alignment", required_argument, nullptr, opt_file_alignment},
    {"format", required_argument, nullptr, 'F'},
    {"gap-fill", required_argument, nullptr, opt_gap_fill},
    {"globalize-symbol", required_argument, nullptr, opt_globalize_symbol},
    {"globalize-symbols", required_argument, nullptr, opt_globalize_symbols},
    {"heap", required_argument, nullptr, opt_heap},
    {"help", no_argument, nullptr, 'h'},
    {"image-base", required_argument, nullptr, opt_image_base},
    {"impure", no_argument, nullptr, opt_impure},
    {"info", no_argument, nullptr, opt_info},
    {"input-format", required_argument, nullptr, 'I'},
    {"input-target", required_argument, nullptr, 'I'},
    {"interleave", optional_argument, nullptr, 'i'},
    {"interleave-width", required_argument, nullptr, opt_interleave_width},
    {"keep-file-symbols", no_argument, nullptr, opt_keep_file_symbols},
    {"keep-global-symbol", required_argument, nullptr, 'G'},
    {"keep-global-symbols", required_argument, nullptr, opt_keep_global_symbols},
    {"keep-symbol", required_argument, nullptr, 'K'},
    {"keep-symbols", required_argument, nullptr, opt_keep_symbols},
    {"localize-hidden", no_argument, nullptr, opt_localize_hidden},
    {"localize-symbol", required_argument, nullptr, 'L'},
    {"localize-symbols", required_argument, nullptr, opt_localize_symbols},
    {"long-section-names", required_argument, nullptr, opt_long_section_names},
    {"merge-notes", no_argument, nullptr, 'M'},
    {"no-merge-notes", no_argument, nullptr, opt_no_merge_notes},
    {"no-adjust-warnings", no_argument, nullptr, opt_no_change_warnings},
    {"no-change-warnings", no_argument, nullptr, opt_no_change_warnings},
    {"only-keep-debug", no_argument, nullptr, opt_only_keep_debug},
    {"only-section", required_argument, nullptr, 'j'},
    {"output-format", required_argument, nullptr, 'O'},
    {"output-target", required_argument, nullptr, 'O'},
    {"pad-to", required_argument, nullptr, opt_pad_to},
    {"prefix-alloc-sections", required_argument, nullptr, opt_prefix_alloc_sections},
    {"prefix-sections", required_argument, nullptr, opt_prefix_sections},
    {"prefix-symbols", required_argument, nullptr, opt_prefix_symbols},
    {"preserve-dates", no_argument, nullptr, 'p'},
    {"pure", no_argument, nullptr, opt_pure},
    {"readonly-text", no_argument, nullptr, opt_readonly_text},
    {"redefine-sym", required_argument, nullptr, opt_redefine_sym},
    {"redefine-syms", required_argument, nullptr, opt_redefine_syms},
    {"remove-leading-char", no_argument, nullptr, opt_remove_leading_char},
    {"remove-section", required_argument, nullptr, 'R'},
    {"remove-relocations", required_argument, nullptr, opt_remove_relocations},
    {"rename-section", required_argument, nullptr, opt_rename_section},
    {"reverse-bytes", required_argument, nullptr, opt_reverse_bytes},
    {"section-alignment", required_argument, nullptr, opt_section_alignment},
    {"set-section-flags", required_argument, nullptr, opt_set_section_flags},
    {"set-start", required_argument, nullptr, opt_set_start},
    {"srec-len", required_argument, nullptr, opt_srec_len},
    {"srec-forceS3", no_argument, nullptr, opt_srec_forceS3},
    {"stack", required_argument, nullptr, opt_stack},
    {"strip-all", no_argument, nullptr, 'S'},
    {"strip-debug", no_argument, nullptr, 'g'},
    {"strip-dwo", no_argument, nullptr, opt_strip_dwo},
    {"strip-symbol", required_argument, nullptr, 'N'},
    {"strip-symbols", required_argument, nullptr, opt_strip_symbols},
    {"strip-unneeded", no_argument, nullptr, opt_strip_unneeded},
    {"strip-unneeded-symbol", required_argument, nullptr, opt_strip_unneeded_symbol},
    {"strip-unneeded-symbols", required_argument, nullptr, opt_strip_unneeded_symbols},
    {"subsystem", required_argument, nullptr, opt_subsystem},
    {"target", required_argument, nullptr, 'F'},
    {"update-section", required_argument, nullptr, opt_update_section},
    {"verbose", no_argument, nullptr, 'v'},
    {"version", no_argument, nullptr, 'V'},
    {"weaken", no_argument, nullptr, opt_weaken},
    {"weaken-symbol", required_argument, nullptr, 'W'},
    {"weaken-symbols", required_argument, nullptr, opt_weaken_symbols},
    {"wildcard", no_argument, nullptr, 'w'},
    {"writable-text", no_argument, nullptr, opt_writable_text},
    {nullptr, no_argument, nullptr, 0},
};

// The arrays carry no length, so each one must end in nullptr or the loop runs past it. The text
// goes through %s after translation, which keeps a percent sign in a help line from being read as
// a format.
void print_lines(FILE* stream, const char* const* lines) {
  for (; *lines; ++lines) fprintf(stream, "%s\n", _(*lines));
}

// Both help texts print this block between their own first and rest arrays, which is why each of
// those texts is split in two.
const char* const deterministic_block[] = {
    "  -D --enable-deterministic-archives",
    "                                   Produce deterministic output when stripping archives (default)",
    "  -U --disable-deterministic-archives",
    "                                   Disable -D behavior",
    nullptr,
};

// Status 0 means the help was asked for, and only then is the address for reports printed; a usage
// error passes 1. It leaves through xexit, so the cases in the option switches that print help
// need no break after the call.
[[noreturn]] void finish_usage(FILE* stream, int status) {
  print_supported_targets(program_name, stream);
  if (status == 0) fprintf(stream, _("Report bugs to %s\n"), bug_report_address);
  xexit(status);
}

// Reached with stdout and 0 for -h, and with stderr and 1 for an unknown option or a wrong number
// of files.
[[noreturn]] void print_strip_help(FILE* stream, int status) {
  static const char* const first[] = {
      "  -I --input-target=<ozmoname>      Assume input file is in format <ozmoname>",
      "  -O --output-target=<ozmoname>     Create an output file in format <ozmoname>",
      "  -F --target=<ozmoname>            Set both input and output format to <ozmoname>",
      "  -p --preserve-dates              Copy modified/access timestamps to the output",
      nullptr,
  };
  static const char* const rest[] = {
      "  -R --remove-section=<name>       Also remove section <name> from the output",
      "     --remove-relocations <name>   Remove relocations from section <name>",
      "  -s --strip-all                   Remove all symbol and relocation information",
      "  -g -S -d --strip-debug           Remove all debugging symbols & sections",
      "     --strip-dwo                   Remove all DWO sections",
      "     --strip-unneeded              Remove all symbols not needed by relocations",
      "     --only-keep-debug             Strip everything but the debug information",
      "  -M  --merge-notes                Remove redundant entries in note sections (default)",
      "      --no-merge-notes             Do not attempt to remove redundant notes",
      "  -N --strip-symbol=<name>         Do not copy symbol <name>",
      "  -K --keep-symbol=<name>          Do not strip symbol <name>",
      "     --keep-file-symbols           Do not strip file symbol(s)",
      "  -w --wildcard                    Permit wildcard in symbol comparison",
      "  -x --discard-all                 Remove all non-global symbols",
      "  -X --discard-locals              Remove any compiler-generated symbols",
      "  -v --verbose                     List all object files modified",
      "  -V --version                     Display this program's version number",
      "  -h --help                        Display this output",
      "     --info                        List object formats & architectures supported",
      "  -o <file>                        Place stripped output into <file>",
      nullptr,
  };
  fprintf(stream, _("Usage: %s <option(s)> in-file(s)\n"), program_name);
  fprintf(stream, _(" Removes symbols and sections from files\n"));
  fprintf(stream, _(" The options are:\n"));
  print_lines(stream, first);
  print_lines(stream, deterministic_block);
  print_lines(stream, rest);
  finish_usage(stream, status);
}

// Works as print_strip_help does, with the texts of the copying personality. An option added to
// copy_options must be described here by hand, since nothing ties the two together.
[[noreturn]] void print_copy_help(FILE* stream, int status) {
  static const char* const first[] = {
      "  -I --input-target <ozmoname>      Assume input file is in format <ozmoname>",
      "  -O --output-target <ozmoname>     Create an output file in format <ozmoname>",
      "  -B --binary-architecture <arch>  Set output arch, when input is arch-less",
      "  -F --target <ozmoname>            Set both input and output format to <ozmoname>",
      "     --debugging                   Convert debugging information, if possible",
      "  -p --preserve-dates              Copy modified/access timestamps to the output",
      nullptr,
  };
  static const char* const rest[] = {
      "  -j --only-section <name>         Only copy section <name> into the output",
      "     --add-ovek-debuglink=<file>    Add section .zov_debuglink linking to <file>",
      "  -R --remove-section <name>       Remove section <name> from the output",
      "     --remove-relocations <name>   Remove relocations from section <name>",
      "  -S --strip-all                   Remove all symbol and relocation information",
      "  -g --strip-debug                 Remove all debugging symbols & sections",
      "     --strip-dwo                   Remove all DWO sections",
      "     --strip-unneeded              Remove all symbols not needed by relocations",
      "  -N --strip-symbol <name>         Do not copy symbol <name>",
      "     --strip-unneeded-symbol <name>",
      "                                   Do not copy symbol <name> unless needed by",
      "                                     relocations",
      "     --only-keep-debug             Strip everything but the debug information",
      "     --extract-dwo                 Copy only DWO sections",
      "     --extract-symbol              Remove section contents but keep symbols",
      "  -K --keep-symbol <name>          Do not strip symbol <name>",
      "     --keep-file-symbols           Do not strip file symbol(s)",
      "     --localize-hidden             Turn all ELF hidden symbols into locals",
      "  -L --localize-symbol <name>      Force symbol <name> to be marked as a local",
      "     --globalize-symbol <name>     Force symbol <name> to be marked as a global",
      "  -G --keep-global-symbol <name>   Localize all symbols except <name>",
      "  -W --weaken-symbol <name>        Force symbol <name> to be marked as a weak",
      "     --weaken                      Force all global symbols to be marked as weak",
      "  -w --wildcard                    Permit wildcard in symbol comparison",
      "  -x --discard-all                 Remove all non-global symbols",
      "  -X --discard-locals              Remove any compiler-generated symbols",
      "  -i --interleave[=<number>]       Only copy N out of every <number> bytes",
      "     --interleave-width <number>   Set N for --interleave",
      "  -b --byte <num>                  Select byte <num> in every interleaved block",
      "     --gap-fill <val>              Fill gaps between sections with <val>",
      "     --pad-to <addr>               Pad the last section up to address <addr>",
      "     --set-start <addr>            Set the start address to <addr>",
      "    {--change-start|--adjust-start} <incr>",
      "                                   Add <incr> to the start address",
      "    {--change-addresses|--adjust-vma} <incr>",
      "                                   Add <incr> to LMA, VMA and start addresses",
      "    {--change-section-address|--adjust-section-vma} <name>{=|+|-}<val>",
      "                                   Change LMA and VMA of section <name> by <val>",
      "     --change-section-lma <name>{=|+|-}<val>",
      "                                   Change the LMA of section <name> by <val>",
      "     --change-section-vma <name>{=|+|-}<val>",
      "                                   Change the VMA of section <name> by <val>",
      "    {--[no-]change-warnings|--[no-]adjust-warnings}",
      "                                   Warn if a named section does not exist",
      "     --set-section-flags <name>=<flags>",
      "                                   Set section <name>'s properties to <flags>",
      "     --add-section <name>=<file>   Add section <name> found in <file> to output",
      "     --update-section <name>=<file>",
      "                                   Update contents of section <name> with",
      "                                   contents found in <file>",
      "     --dump-section <name>=<file>  Dump the contents of section <name> into <file>",
      "     --rename-section <old>=<new>[,<flags>] Rename section <old> to <new>",
      "     --long-section-names {enable|disable|keep}",
      "                                   Handle long section names in Coff objects.",
      "     --change-leading-char         Force output format's leading character style",
      "     --remove-leading-char         Remove leading character from global symbols",
      "     --reverse-bytes=<num>         Reverse <num> bytes at a time, in output sections with content",
      "     --redefine-sym <old>=<new>    Redefine symbol name <old> to <new>",
      "     --redefine-syms <file>        --redefine-sym for all symbol pairs ",
      "                                     listed in <file>",
      "     --srec-len <number>           Restrict the length of generated Srecords",
      "     --srec-forceS3                Restrict the type of generated Srecords to S3",
      "     --strip-symbols <file>        -N for all symbols listed in <file>",
      "     --strip-unneeded-symbols <file>",
      "                                   --strip-unneeded-symbol for all symbols listed",
      "                                     in <file>",
      "     --keep-symbols <file>         -K for all symbols listed in <file>",
      "     --localize-symbols <file>     -L for all symbols listed in <file>",
      "     --globalize-symbols <file>    --globalize-symbol for all in <file>",
      "     --keep-global-symbols <file>  -G for all symbols listed in <file>",
      "     --weaken-symbols <file>       -W for all symbols listed in <file>",
      "     --add-symbol <name>=[<section>:]<value>[,<flags>]  Add a symbol",
      "     --alt-machine-code <index>    Use the target's <index>'th alternative machine",
      "     --writable-text               Mark the output text as writable",
      "     --readonly-text               Make the output text write protected",
      "     --pure                        Mark the output file as demand paged",
      "     --impure                      Mark the output file as impure",
      "     --prefix-symbols <prefix>     Add <prefix> to start of every symbol name",
      "     --prefix-sections <prefix>    Add <prefix> to start of every section name",
      "     --prefix-alloc-sections <prefix>",
      "                                   Add <prefix> to start of every allocatable",
      "                                     section name",
      "     --file-alignment <num>        Set PE file alignment to <num>",
      "     --heap <reserve>[,<commit>]   Set PE reserve/commit heap to <reserve>/",
      "                                   <commit>",
      "     --image-base <address>        Set PE image base to <address>",
      "     --section-alignment <num>     Set PE section alignment to <num>",
      "     --stack <reserve>[,<commit>]  Set PE reserve/commit stack to <reserve>/",
      "                                   <commit>",
      "     --subsystem <name>[:<version>]",
      "                                   Set PE subsystem to <name> [& <version>]",
      "     --compress-debug-sections[={none|zlib|zlib-ovek|zlib-gabi}]",
      "                                   Compress DWARF debug sections using zlib",
      "     --decompress-debug-sections   Decompress DWARF debug sections using zlib",
      "     --elf-stt-common=[yes|no]     Generate ELF common symbols with STT_COMMON",
      "                                     type",
      "  -M  --merge-notes                Remove redundant entries in note sections",
      "      --no-merge-notes             Do not attempt to remove redundant notes (default)",
      "  -v --verbose                     List all object files modified",
      "  @<file>                          Read options from <file>",
      "  -V --version                     Display this program's version number",
      "  -h --help                        Display this output",
      "     --info                        List object formats & architectures supported",
      nullptr,
  };
  fprintf(stream, _("Usage: %s [option(s)] in-file [out-file]\n"), program_name);
  fprintf(stream, _(" Copies a binary file, possibly transforming it in the process\n"));
  fprintf(stream, _(" The options are:\n"));
  print_lines(stream, first);
  print_lines(stream, deterministic_block);
  print_lines(stream, rest);
  finish_usage(stream, status);
}

// A bit of the library's file flags set or cleared by an option.
void set_file_flag(Copier* c, uint32_t flag, bool on) {
  // A bit sits in at most one of the two masks, because setting it in one clears it in the other.
  // The last option therefore wins: --pure puts D_PAGED in flags_to_set, and a following --impure
  // moves it to flags_to_clear.
  if (on) {
    c->flags_to_set |= flag;
    c->flags_to_clear &= ~flag;
  } else {
    c->flags_to_clear |= flag;
    c->flags_to_set &= ~flag;
  }
}

// Stores the pointer itself and makes no copy, so the name must live as long as the table. The
// callers pass option arguments, which stay in the argument vector for the whole run. A name that
// is already present has its slot overwritten, so duplicates do not add entries.
void add_name(htab* table, const char* name) {
  void** slot = htab_find_slot(table, name, HTAB_INSERT);
  *slot = const_cast<char*>(name);
}

// --change-section-address, --change-section-lma, --change-section-vma.
struct Address_option {
  // id is the code getopt_long returns and name is the spelling used in error messages. set_bits
  // go with the '=' form and alter_bits with '+' and '-'. vma and lma say which values of the rule
  // the number is written to.
  int id;
  const char* name;
  unsigned set_bits, alter_bits;
  bool vma, lma;
};
// copy_main finds its row here by id, so a further option of this kind needs a row as well as a
// case label.
const Address_option address_options[] = {
    {opt_change_section_address, "--change-section-address", rule_set_vma | rule_set_lma,
     rule_alter_vma | rule_alter_lma, true, true},
    {opt_change_section_lma, "--change-section-lma", rule_set_lma, rule_alter_lma, false, true},
    {opt_change_section_vma, "--change-section-vma", rule_set_vma, rule_alter_vma, true, false},
};

// Splits the argument at its operator, finds or makes the rule for the section and stores the
// number in it. For ".data+0x100" the name is ".data", the context is alter_bits and the value
// 0x100; for ".data=0x100" the context is set_bits with the same value.
void parse_section_address_option(Copier* c, const Address_option& o, const char* arg) {
  // '=' is looked for first, in the whole argument, so a section name may contain '+' or '-' when
  // the set form is used: ".text-a=0x1000" splits into ".text-a" and 0x1000.
  const char* s = strchr(arg, '=');
  unsigned context;
  if (s) {
    context = o.set_bits;
  } else {
    s = strchr(arg, '+');
    if (!s) s = strchr(arg, '-');
    // The code below computes with s, so it depends on fail_with_message not returning.
    if (!s) fail_with_message(_("bad format for %s"), o.name);
    context = o.alter_bits;
  }
  size_t len = static_cast<size_t>(s - arg);
  char* name = static_cast<char*>(xmalloc(len + 1));
  memcpy(name, arg, len);
  name[len] = '\0';
  // The temporary name is freed on the next line, while release_settings later frees the rule's
  // pattern, so the pattern has to be the rule's own copy.
  Section_rule* r = lookup_section_rule(c, name, true, context);
  free(name);
  ozmo_vma v = parse_address_argument(s + 1, o.name);
  // s still points at the operator. A '-' is stored as a negated value under the same alter_bits
  // as '+', so whoever applies the rule just adds the value.
  if (*s == '-') v = -v;
  // Only the addresses the option names are written. A rule already given a VMA by one option
  // keeps it when --change-section-lma names the same rule.
  if (o.vma) r->vma_value = v;
  if (o.lma) r->lma_value = v;
}

// Parses old=new with an optional list of flags after a comma. ".text=.code" gives the names
// ".text" and ".code" with flags -1; with a comma after ".code", the text that follows it goes to
// parse_section_flag_list.
void parse_rename(Copier* c, const char* arg) {
  const char* eq = strchr(arg, '=');
  // Three cases fail here: no '=', nothing before it, and nothing at all after it.
  if (!eq || eq == arg || !eq[1]) fail_with_message(_("bad format for %s"), "--rename-section");
  char* old_name = static_cast<char*>(xmalloc(static_cast<size_t>(eq - arg) + 1));
  memcpy(old_name, arg, static_cast<size_t>(eq - arg));
  old_name[eq - arg] = '\0';
  const char* rest = eq + 1;
  const char* comma = strchr(rest, ',');
  // -1 stands for "no flag list given", which keeps that case apart from a list that yields 0.
  int64_t flags = -1;
  char* new_name;
  if (comma) {
    new_name = static_cast<char*>(xmalloc(static_cast<size_t>(comma - rest) + 1));
    memcpy(new_name, rest, static_cast<size_t>(comma - rest));
    new_name[comma - rest] = '\0';
    flags = parse_section_flag_list(comma + 1);
  } else {
    new_name = xstrdup(rest);
  }
  // An argument such as ".a=,x" gets past the first check, because a comma follows the '=', but
  // its new name is empty. This test catches it.
  if (!*new_name) fail_with_message(_("bad format for %s"), "--rename-section");
  // A section can have one rename. Repeating exactly the same one, flags included, is accepted and
  // dropped, so the two strings made above are freed here. A different new name or different flags
  // is fatal.
  for (Section_rename* r = c->renames; r; r = r->next) {
    if (strcmp(r->old_name, old_name) == 0) {
      if (strcmp(r->new_name, new_name) == 0 && r->flags == flags) {
        free(old_name);
        free(new_name);
        return;
      }
      fail_with_message(_("Multiple renames of section %s"), old_name);
    }
  }
  // The record takes over both strings, and release_settings frees them with it. It is pushed at
  // the front, so the list runs from the last option to the first.
  Section_rename* r = static_cast<Section_rename*>(xmalloc(sizeof(Section_rename)));
  *r = Section_rename{old_name, new_name, flags, c->renames};
  c->renames = r;
}

// --heap and --stack: reserve[.commit].
void parse_reserve_commit(const char* arg, const char* option, int64_t* reserve, int64_t* commit) {
  // strtoul leaves end at the first character it did not use, and the tests below go by that. Base
  // 0 accepts decimal, 0x for hexadecimal and a leading 0 for octal.
  char* end;
  *reserve = static_cast<int64_t>(strtoul(arg, &end, 0));
  // end == arg means that no number was read at all, which a result of 0 alone would not show.
  if (end == arg || (*end != '.' && *end != '\0'))
    report_problem(_("%s: invalid reserve value for %s"), arg, option);
  else if (*end == '.') {
    // *commit is written only when a second number follows, so with a lone reserve value the
    // caller's commit field keeps what it held.
    const char* p = end + 1;
    *commit = static_cast<int64_t>(strtoul(p, &end, 0));
    if (*end != '\0') report_problem(_("%s: invalid commit value for %s"), arg, option);
  }
}

// efi marks the subsystems for which parse_subsystem also fills in section and file alignment.
struct Pe_subsystem {
  const char* name;
  int value;
  bool efi;
};
// Each row can be chosen by its name or its number. The values 10, 11 and 12 are also written
// directly in copy_main for the efi- output targets, so the two places must agree.
const Pe_subsystem pe_subsystems[] = {
    {"native", 1, false},  {"windows", 2, false}, {"console", 3, false}, {"posix", 7, false},
    {"wince", 9, false},   {"efi-app", 10, true}, {"efi-bsd", 11, true}, {"efi-rtd", 12, true},
    {"sal-rtd", 13, true}, {"xbox", 14, false},
};

// Accepts name, name:major or name:major.minor. "efi-app:2.1" stores major version 2 and minor
// version 1, then picks the row with value 10 and, since that row is an EFI one, the default
// alignments.
void parse_subsystem(Copier* c, const char* arg) {
  const char* colon = strchr(arg, ':');
  char* name;
  if (colon) {
    name = static_cast<char*>(xmalloc(static_cast<size_t>(colon - arg) + 1));
    memcpy(name, arg, static_cast<size_t>(colon - arg));
    name[colon - arg] = '\0';
    char* end;
    c->pe_major_subsystem_version = static_cast<int>(strtoul(colon + 1, &end, 0));
    // The minor version is read only after a '.', so "console:4" sets the major one and leaves the
    // minor field as it was. Reading it moves end on, and the next test then checks that nothing
    // follows the whole version.
    if (*end == '.') c->pe_minor_subsystem_version = static_cast<int>(strtoul(end + 1, &end, 0));
    if (*end != '\0') report_problem(_("%s: bad version in PE subsystem"), arg);
  } else {
    name = xstrdup(arg);
  }
  const Pe_subsystem* found = nullptr;
  char* end;
  // The name may itself be a number. If strtol used all of it, rows are compared by value,
  // otherwise by name, so "10", "0xa" and "efi-app" all choose the same row.
  long number = strtol(name, &end, 0);
  for (const Pe_subsystem& s : pe_subsystems) {
    // The test of *name is needed because an empty name also leaves end at a null character. It is
    // sent to the name comparison, where it matches no row and ends in the error below.
    if (*name && *end == '\0' ? s.value == number : strcmp(s.name, name) == 0) {
      found = &s;
      break;
    }
  }
  if (!found) fail_with_message(_("unknown PE subsystem: %s"), arg);
  c->pe_subsystem = found->value;
  if (found->efi) {
    // -1 means that no alignment has been given. An explicit --file-alignment or
    // --section-alignment wins in either order: given earlier it is not -1 here, and given later
    // it overwrites these defaults.
    if (c->pe_file_alignment == -1) c->pe_file_alignment = 0x200;
    if (c->pe_section_alignment == -1) c->pe_section_alignment = 0x1000;
  }
  free(name);
}

// "efi-app-ia32" and friends: the PE target names they stand for.
char* convert_efi_target_name(char* name) {
  // Edits the caller's buffer in place and returns it, so the buffer must be writable. The name
  // arrives without "efi-" and must begin with three letters and a dash: "app-ia32" becomes
  // "pei-ia32" and then "pei-i386".
  memcpy(name, "pei", 3);
  char* rest = name + 4;
  // Both replacements are as long as the text they overwrite, "ia32" and "i386" with 4 characters,
  // "x86_64" and "x86-64" with 6, so strcpy stays inside the buffer. Other architecture names are
  // left as they are behind "pei-".
  if (strcmp(rest, "ia32") == 0) strcpy(rest, "i386");
  else if (strcmp(rest, "x86_64") == 0) strcpy(rest, "x86-64");
  return name;
}

// Reads base 10 only, so "010" is ten here and not octal as with the base 0 calls. Text without a
// leading number gives 0, which the checks on the interleave, its width and the number of bytes to
// reverse turn down.
long decimal(const char* text) { return strtol(text, nullptr, 10); }

// Whether an output name is the input under another name (the same path,
// a link to it, or a hard link): the copy then goes through a temporary
// file, since the input is read in place while the output is written.
bool names_input(const char* input, const char* output) {
  // Comparing the paths first answers the plain case without asking the file system.
  if (filename_cmp(input, output) == 0) return true;
  struct stat a, b;
  // stat follows symbolic links, so equal device and inode numbers reveal links of both kinds. An
  // output that does not exist yet makes stat fail, and the answer is false: it can be written
  // directly.
  return stat(input, &a) == 0 && stat(output, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Options both personalities share; false when the option is not one of them.
bool handle_common_option(Copier* c, int opt, const char* arg, const char** input_target,
                          const char** output_target, bool* show_version, bool* show_info) {
  // Both main loops call this before their own switch, so a letter handled here can no longer mean
  // something else in either of them. That is why 's', 'S' and 'd', which differ between the two
  // personalities, are left to the callers.
  switch (opt) {
    case 'I': *input_target = arg; return true;
    case 'O': *output_target = arg; return true;
    // Sets both targets at once; a later -I or -O still replaces its own half, since each option
    // simply overwrites.
    case 'F': *input_target = *output_target = arg; return true;
    case 'R': note_section_removal(c, arg); return true;
    case opt_remove_relocations: lookup_section_rule(c, arg, true, rule_remove_relocs); return true;
    // strip_level holds a single value, so among all the options that set it, here and in the
    // callers, the last one on the command line wins.
    case opt_strip_unneeded: c->strip_level = strip_unneeded; return true;
    case opt_only_keep_debug: c->strip_level = strip_nondebug; return true;
    case opt_strip_dwo: c->strip_level = strip_dwo; return true;
    case 'N': add_name(c->strip_specific, arg); return true;
    case 'K': add_name(c->keep_specific, arg); return true;
    case 'x': c->discard_level = locals_all; return true;
    case 'X': c->discard_level = locals_start_l; return true;
    case opt_keep_file_symbols: c->keep_file_symbols = true; return true;
    case 'w': c->wildcard = true; return true;
    case 'M': c->merge_notes = true; return true;
    case opt_no_merge_notes: c->merge_notes = false; return true;
    case 'p': c->preserve_dates = true; return true;
    // 1 and 0 record an explicit choice. The main functions treat -1 as "not given" and turn it
    // into 1 after parsing.
    case 'D': c->deterministic = 1; return true;
    case 'U': c->deterministic = 0; return true;
    case 'v': c->verbose = true; return true;
    // Version and info are only noted here and acted on after the loop, so a wrong option later on
    // the line still ends in the usage text. Help, by contrast, prints as soon as it is met.
    case 'V': *show_version = true; return true;
    case opt_info: *show_info = true; return true;
    // Returning false also covers the '?' that getopt_long gives for an unknown option or a
    // missing argument, which then reaches the caller's default case.
    default: return false;
  }
}

// A callback for htab_traverse that frees a record and the two strings it owns. The slots keep the
// old pointers, so the table must not be searched afterwards; release_settings destroys it next.
int free_redefinition(void** slot, void*) {
  Redefinition* r = static_cast<Redefinition*>(*slot);
  free(const_cast<char*>(r->old_name));
  free(const_cast<char*>(r->new_name));
  free(r);
  // Non-zero tells htab_traverse to go on; 0 would stop it after the first record and leak the
  // others.
  return 1;
}

void free_entries(Section_file_entry* e) {
  while (e) {
    // The link is read before the entry is freed, because the entry's memory cannot be looked at
    // afterwards.
    Section_file_entry* next = e->next;
    free(const_cast<char*>(e->name));
    free(e->contents);
    free(e);
    e = next;
  }
}

// Everything the options made, at the end of the run.
void release_settings(Copier* c) {
  // The records have to be freed while the table can still be walked, so this comes before the
  // loop that destroys the tables.
  htab_traverse(c->redefine_specific, free_redefinition, nullptr);
  for (htab* t : {c->strip_specific, c->strip_unneeded_list, c->keep_specific, c->localize_specific,
                  c->globalize_specific, c->keepglobal_specific, c->weaken_specific, c->redefine_specific,
                  c->redefine_reverse})
    htab_destroy(t);
  // The buffers go after the tables, so no table is left that could still hold a pointer into one
  // of them.
  for (char* b : c->list_buffers) free(b);
  // Each pass unlinks the head before freeing it, and the loop ends with c->rules null. The
  // renames and added symbols below are released in the same way.
  while (Section_rule* r = c->rules) {
    c->rules = r->next;
    free(const_cast<char*>(r->pattern));
    free(r);
  }
  while (Section_rename* r = c->renames) {
    c->renames = r->next;
    free(const_cast<char*>(r->old_name));
    free(const_cast<char*>(r->new_name));
    free(r);
  }
  free_entries(c->add_sections);
  free_entries(c->update_sections);
  free_entries(c->dump_sections);
  while (Added_symbol* a = c->added_symbols) {
    c->added_symbols = a->next;
    free(const_cast<char*>(a->name));
    free(const_cast<char*>(a->section));
    // Non-empty text in before is taken to be heap memory. An empty one is not passed to free, so
    // it may be a string literal.
    if (a->before && *a->before) free(const_cast<char*>(a->before));
    free(a);
  }
}

// Must run before any option is parsed, since options insert into these tables directly. A table
// added here has to be added to the list in release_settings too.
void set_up_tables(Copier* c) {
  c->strip_specific = new_name_table();
  c->strip_unneeded_list = new_name_table();
  c->keep_specific = new_name_table();
  c->localize_specific = new_name_table();
  c->globalize_specific = new_name_table();
  c->keepglobal_specific = new_name_table();
  c->weaken_specific = new_name_table();
  // This one table holds Redefinition records, which is why release_settings walks it alone with
  // free_redefinition; the others are name tables.
  c->redefine_specific = new_redefinition_table();
  c->redefine_reverse = new_name_table();
}

// Parses all the options first and then treats each file by itself: a file that fails is skipped
// or its output removed, and the loop goes on. The result is 1 if at least one file failed.
int strip_main(Copier* c, int argc, char** argv) {
  const char* input_target = nullptr;
  const char* output_target = nullptr;
  const char* output_file = nullptr;
  bool show_version = false, show_info = false;
  int opt;
  // In the string of letters a ':' marks an option with a required argument. The long options come
  // back through the same return value, as a letter or as one of the opt_ codes.
  while ((opt = getopt_long(argc, argv, "I:O:F:K:N:R:o:sSpdgxXHhVvwDU", strip_options, nullptr)) != EOF) {
    if (handle_common_option(c, opt, optarg, &input_target, &output_target, &show_version, &show_info)) continue;
    switch (opt) {
      case 'o': output_file = optarg; break;
      case 's': c->strip_level = strip_all; break;
      case 'S':
      case 'g':
      case 'd': c->strip_level = strip_debug; break;
      case 'H':
      case 'h': print_strip_help(stdout, 0);
      default: print_strip_help(stderr, 1);
    }
  }
  // Info is tested before version, so it wins when both are given. Either request is dealt with
  // before the number of files is checked, so neither needs a file name.
  if (show_info) return print_target_arch_matrix();
  if (show_version) show_version_banner("strip");
  if (c->deterministic == -1) c->deterministic = 1;
  // With no strip level, no discard level and no symbol named by -N, everything is stripped.
  // "strip -N foo a.o" therefore does not strip all symbols, while "strip -K foo a.o" does and
  // spares foo, as -K is not part of this test.
  if (c->strip_level == strip_undef && c->discard_level == locals_undef && htab_elements(c->strip_specific) == 0)
    c->strip_level = strip_all;
  // A given input format also serves for the output. The reverse does not hold: with -O alone,
  // input_target stays null.
  if (!output_target) output_target = input_target;
  int files = argc - optind;
  // With -o and several inputs each result would replace the one before it, so that is treated as
  // a usage error, just like having no input.
  if (files == 0 || (output_file && files > 1)) print_strip_help(stderr, 1);
  for (int i = optind; i < argc; ++i) {
    const char* file = argv[i];
    // c->exit_status serves both as the result of one file and as the result of the run. It is
    // saved here, zeroed before the copy and put back on success. If the second of three files
    // fails, the third starts with 1 saved, is copied with 0 and restores 1.
    int saved_status = c->exit_status;
    int64_t size = checked_file_size(file);
    // A size below 1 counts as a failure for this file: it is skipped and the run will return 1,
    // but the remaining files are still handled.
    if (size < 1) {
      c->exit_status = 1;
      continue;
    }
    struct stat st;
    // If stat fails, st is zeroed so that copy_file_times below does not read uninitialised
    // memory.
    if (c->preserve_dates && stat(file, &st) != 0) memset(&st, 0, sizeof st);
    // Doubles as a flag: null means the copy goes straight to the -o file, non-null means a
    // temporary file has to replace the real one afterwards.
    char* temp = nullptr;
    const char* destination;
    // An -o that names the input itself takes the temporary route as well, as if the file were
    // stripped in place.
    if (output_file && !names_input(file, output_file)) {
      destination = output_file;
    } else {
      temp = create_temp_file_near(file);
      if (!temp) {
        report_ozmo_error_in(file, nullptr, nullptr, _("could not create temporary file to hold stripped copy"));
        c->exit_status = 1;
        continue;
      }
      destination = temp;
    }
    c->exit_status = 0;
    // From here until the field is cleared, remove_partial_output deletes this file if the program
    // exits. It must be cleared right after the copy, or a later fatal error, perhaps on another
    // file, would remove a finished output or follow a freed temp.
    c->pending_output = destination;
    c->rewriting_in_place = temp != nullptr;
    // There is no return value to look at; the outcome is read from c->exit_status, which is why
    // that was set to 0 just above. The null last argument is where copy_main passes the
    // architecture given with -B.
    copy_input_file(c, file, destination, input_target, output_target, nullptr);
    c->pending_output = nullptr;
    if (c->exit_status != 0) {
      // unlink_if_ordinary leaves device files alone, so a failed run with -o /dev/null does not
      // try to delete the device.
      unlink_if_ordinary(destination);
      if (temp) forget_on_interrupt(temp);
      // Brings whatever non-zero status the copy left down to 1, which is also the value the next
      // file will save.
      c->exit_status = 1;
    } else {
      // The times are put on the destination before a temporary file takes the place of the
      // original, so that the replacement already carries them.
      if (c->preserve_dates) copy_file_times(destination, &st);
      if (temp) {
        // With temp in use, output_file is either absent or another name for the input. When
        // given, that name is the one replaced; otherwise it is the input's own.
        if (replace_file_preserving(temp, output_file ? output_file : file, c->preserve_dates) != 0)
          c->exit_status = 1;
        else
          c->exit_status = saved_status;
      } else {
        c->exit_status = saved_status;
      }
    }
    // On the direct route temp is null and free does nothing.
    free(temp);
  }
  return c->exit_status;
}

// Handles a single input, so unlike strip_main it stops with fail_with_message on a problem
// instead of moving on to a next file. Limits that involve several options are checked after the
// loop, because the options may come in any order.
int copy_main(Copier* c, int argc, char** argv) {
  const char* input_target = nullptr;
  const char* output_target = nullptr;
  const ozmo_arch_info* input_arch = nullptr;
  bool show_version = false, show_info = false;
  int opt;
  // Here 's' and 'd' take an argument and name the input and output targets, unlike in strip_main.
  // The double colon after 'i' makes its argument optional, which getopt_long accepts only when
  // attached, as in -i8.
  while ((opt = getopt_long(argc, argv, "b:B:i::I:j:K:MN:s:O:d:F:L:G:R:SpgxXHhVvW:wDU", copy_options, nullptr)) !=
         EOF) {
    if (handle_common_option(c, opt, optarg, &input_target, &output_target, &show_version, &show_info)) continue;
    switch (opt) {
      case 'b':
        c->interleave_byte = static_cast<int>(decimal(optarg));
        // Only the lower bound can be checked now, because --interleave may still follow; the
        // upper bound is tested after the loop.
        if (c->interleave_byte < 0) fail_with_message(_("byte number must be non-negative"));
        break;
      case 'B':
        input_arch = ozmo_scan_arch(optarg);
        if (!input_arch) fail_with_message(_("architecture %s unknown"), optarg);
        break;
      case 'i':
        // The number is optional: a following word that is a number is
        // taken as it (as a required argument would be), anything else is
        // left as a file name and the interleave is 4.
        if (!optarg && optind < argc && argv[optind][0] && strspn(argv[optind], "0123456789") == strlen(argv[optind]))
          optarg = argv[optind++];
        // "-i8 in.bin" and "-i 8 in.bin" both arrive here with "8". In the second case optind was
        // moved past the number, so it is not counted as a file later. "-i in.bin" arrives with
        // null and gets 4.
        if (optarg) {
          c->interleave = static_cast<int>(decimal(optarg));
          if (c->interleave < 1) fail_with_message(_("interleave must be positive"));
        } else {
          c->interleave = 4;
        }
        break;
      case opt_interleave_width:
        c->interleave_width = static_cast<int>(decimal(optarg));
        if (c->interleave_width < 1) fail_with_message(_("interleave width must be positive"));
        break;
      case 's': input_target = optarg; break;
      case 'd': output_target = optarg; break;
      case 'j':
        // The rule names the section, and sections_copied records that at least one --only-section
        // was given, so that this can be known without searching the rules.
        lookup_section_rule(c, optarg, true, rule_copy);
        c->sections_copied = true;
        break;
      case 'S': c->strip_level = strip_all; break;
      case 'g': c->strip_level = strip_debug; break;
      case opt_extract_dwo: c->strip_level = strip_nondwo; break;
      case opt_extract_symbol: c->extract_symbol = true; break;
      case opt_debugging: c->convert_debugging = true; break;
      // The list-file options fill the same tables as their single-name forms, so -N and
      // --strip-symbols can be mixed and repeated freely.
      case opt_strip_symbols: read_symbol_list_file(c, optarg, c->strip_specific); break;
      case opt_strip_unneeded_symbol: add_name(c->strip_unneeded_list, optarg); break;
      case opt_strip_unneeded_symbols: read_symbol_list_file(c, optarg, c->strip_unneeded_list); break;
      case opt_keep_symbols: read_symbol_list_file(c, optarg, c->keep_specific); break;
      case 'L': add_name(c->localize_specific, optarg); break;
      case opt_localize_symbols: read_symbol_list_file(c, optarg, c->localize_specific); break;
      case opt_globalize_symbol: add_name(c->globalize_specific, optarg); break;
      case opt_globalize_symbols: read_symbol_list_file(c, optarg, c->globalize_specific); break;
      case 'G': add_name(c->keepglobal_specific, optarg); break;
      case opt_keep_global_symbols: read_symbol_list_file(c, optarg, c->keepglobal_specific); break;
      case 'W': add_name(c->weaken_specific, optarg); break;
      case opt_weaken_symbols: read_symbol_list_file(c, optarg, c->weaken_specific); break;
      case opt_weaken: c->weaken_all = true; break;
      case opt_localize_hidden: c->localize_hidden = true; break;
      case opt_redefine_sym: {
        // The split is at the first '=', so in "a=b=c" the old name is "a" and the new one "b=c".
        const char* eq = strchr(optarg, '=');
        if (!eq) fail_with_message(_("bad format for %s"), "--redefine-sym");
        char* old_name = static_cast<char*>(xmalloc(static_cast<size_t>(eq - optarg) + 1));
        memcpy(old_name, optarg, static_cast<size_t>(eq - optarg));
        old_name[eq - optarg] = '\0';
        record_symbol_redefinition(c, "--redefine-sym", old_name, eq + 1);
        // free_redefinition later frees the old name held by the record, so the record has to have
        // its own copy and this one can go.
        free(old_name);
        break;
      }
      case opt_redefine_syms: read_redefinition_file(c, optarg); break;
      case opt_prefix_symbols: c->symbol_prefix = optarg; break;
      case opt_add_symbol: parse_added_symbol(c, optarg); break;
      case opt_change_leading_char: c->change_leading_char = true; break;
      case opt_remove_leading_char: c->remove_leading_char = true; break;
      case opt_gap_fill: {
        ozmo_vma v = parse_address_argument(optarg, "--gap-fill");
        // The fill is one byte. Comparing the stored byte with the full value shows whether
        // something was cut off: 0x1ff is stored as 0xff, the two differ, and the warning prints
        // both.
        c->gap_fill = static_cast<unsigned char>(v);
        if (c->gap_fill != v) {
          char buf[32];
          snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(v));
          report_problem(_("Warning: truncating gap-fill from 0x%s to 0x%x"), buf, unsigned(c->gap_fill));
        }
        // A separate flag is needed because 0 is a valid fill byte. pad_to_set and set_start do
        // the same for addresses, where 0 is valid too.
        c->gap_fill_set = true;
        break;
      }
      case opt_pad_to:
        c->pad_to = parse_address_argument(optarg, "--pad-to");
        c->pad_to_set = true;
        break;
      case opt_set_start:
        c->start_address = parse_address_argument(optarg, "--set-start");
        c->set_start = true;
        break;
      case opt_change_start: c->change_start = parse_address_argument(optarg, "--change-start"); break;
      case opt_change_addresses:
        c->change_addresses = parse_address_argument(optarg, "--change-addresses");
        // Moving all addresses moves the start address as well, through the same field as
        // --change-start, so the later option wins. "--change-start 4 --change-addresses 0x100"
        // leaves a start change of 0x100; the other order leaves 4.
        c->change_start = c->change_addresses;
        break;
      case opt_change_section_address:
      case opt_change_section_lma:
      case opt_change_section_vma:
        // The ids in the table are distinct, so exactly one row matches and the argument is parsed
        // once.
        for (const Address_option& o : address_options)
          if (o.id == opt) parse_section_address_option(c, o, optarg);
        break;
      case opt_change_warnings: c->change_warnings = true; break;
      case opt_no_change_warnings: c->change_warnings = false; break;
      case opt_set_section_flags: {
        const char* eq = strchr(optarg, '=');
        if (!eq) fail_with_message(_("bad format for %s"), "--set-section-flags");
        char* name = static_cast<char*>(xmalloc(static_cast<size_t>(eq - optarg) + 1));
        memcpy(name, optarg, static_cast<size_t>(eq - optarg));
        name[eq - optarg] = '\0';
        // As with the section addresses, the lookup comes first and the temporary name is freed at
        // once; the flags are then stored in the rule itself.
        Section_rule* r = lookup_section_rule(c, name, true, rule_set_flags);
        free(name);
        r->flags = parse_section_flag_list(eq + 1);
        break;
      }
      case opt_rename_section: parse_rename(c, optarg); break;
      case opt_add_section: {
        // The current list is passed in and the new head taken back. The load on the next line is
        // given that head, so it depends on the new entry being at the front.
        c->add_sections = parse_section_file_option(optarg, c->add_sections, "--add-section");
        load_section_file_contents(c->add_sections);
        break;
      }
      case opt_update_section:
        c->update_sections = parse_section_file_option(optarg, c->update_sections, "--update-section");
        load_section_file_contents(c->update_sections);
        break;
      case opt_dump_section:
        // There is no load here, unlike for the two options above: the file named is one to be
        // written with the section's contents, not read.
        c->dump_sections = parse_section_file_option(optarg, c->dump_sections, "--dump-section");
        break;
      case opt_add_debuglink:
        c->debuglink_file = optarg;
        // The debug link section has a name longer than the 8 characters a COFF section header
        // holds, so long names are turned on with it. A --long-section-names later on the line
        // still overrides this.
        c->long_section_names = 1;
        break;
      case opt_long_section_names:
        if (strcmp(optarg, "enable") == 0) c->long_section_names = 1;
        else if (strcmp(optarg, "disable") == 0) c->long_section_names = 0;
        else if (strcmp(optarg, "keep") == 0) c->long_section_names = 2;
        else fail_with_message(_("unknown long section names option '%s'"), optarg);
        break;
      case opt_reverse_bytes: {
        int prev = c->reverse_bytes;
        int n = static_cast<int>(decimal(optarg));
        // Bytes are reversed in groups of this size. Odd sizes are refused, and so is text that is
        // not a number, since decimal gives 0 for it.
        if (n <= 0 || n % 2 != 0) fail_with_message(_("number of bytes to reverse must be positive and even"));
        // The last value wins. The warning appears only if it differs from the earlier one, so
        // giving the same value twice is silent.
        if (prev && prev != n) report_problem(_("Warning: ignoring previous --reverse-bytes value of %d"), prev);
        c->reverse_bytes = n;
        break;
      }
      // This and the S3 setting below are variables outside the Copier, so release_settings does
      // not touch them.
      case opt_srec_len: _ozmo_srec_len = static_cast<unsigned>(parse_address_argument(optarg, "--srec-len")); break;
      case opt_srec_forceS3: _ozmo_srec_forceS3 = true; break;
      case opt_alt_mach_code:
        c->alt_machine_code = strtoul(optarg, nullptr, 0);
        // strtoul gives 0 both for "0" and for text that is not a number, so the two are refused
        // together and 0 cannot be chosen.
        if (c->alt_machine_code == 0) fail_with_message(_("unable to parse alternative machine code"));
        break;
      // The flag means write-protected text, so the writable option clears it and the readonly
      // option sets it.
      case opt_writable_text: set_file_flag(c, WP_TEXT, false); break;
      case opt_readonly_text: set_file_flag(c, WP_TEXT, true); break;
      case opt_pure: set_file_flag(c, D_PAGED, true); break;
      case opt_impure: set_file_flag(c, D_PAGED, false); break;
      case opt_prefix_sections: c->section_prefix = optarg; break;
      case opt_prefix_alloc_sections: c->alloc_prefix = optarg; break;
      case opt_file_alignment:
        // Overwrites the -1 that marks the alignment as not given, which keeps the EFI defaults
        // from being applied over it.
        c->pe_file_alignment = static_cast<int64_t>(parse_address_argument(optarg, "--file-alignment"));
        break;
      case opt_image_base:
        c->pe_image_base = static_cast<int64_t>(parse_address_argument(optarg, "--image-base"));
        break;
      case opt_section_alignment:
        c->pe_section_alignment = static_cast<int64_t>(parse_address_argument(optarg, "--section-alignment"));
        break;
      case opt_heap: parse_reserve_commit(optarg, "--heap", &c->pe_heap_reserve, &c->pe_heap_commit); break;
      case opt_stack: parse_reserve_commit(optarg, "--stack", &c->pe_stack_reserve, &c->pe_stack_commit); break;
      case opt_subsystem: parse_subsystem(c, optarg); break;
      case opt_compress_debug:
        // optarg is null for the bare option, which has its own code, 1. A type has to be attached
        // with '=': in "--compress-debug-sections zlib" the word zlib would be taken as a file
        // name.
        if (!optarg) c->debug_compression = 1;
        else if (strcasecmp(optarg, "none") == 0) c->debug_compression = 16;
        else if (strcasecmp(optarg, "zlib") == 0) c->debug_compression = 3;
        else if (strcasecmp(optarg, "zlib-ovek") == 0) c->debug_compression = 5;
        else if (strcasecmp(optarg, "zlib-gabi") == 0) c->debug_compression = 9;
        else fail_with_message(_("unrecognized --compress-debug-sections type `%s'"), optarg);
        break;
      // The same code as the type "none", so both spellings ask for the same thing, and the last
      // of these options on the line wins.
      case opt_decompress_debug: c->debug_compression = 16; break;
      case opt_elf_stt_common:
        if (strcasecmp(optarg, "yes") == 0) c->elf_stt_common = 1;
        else if (strcasecmp(optarg, "no") == 0) c->elf_stt_common = 2;
        else fail_with_message(_("unrecognized --elf-stt-common= option `%s'"), optarg);
        break;
      case 'H':
      case 'h': print_copy_help(stdout, 0);
      default: print_copy_help(stderr, 1);
    }
  }
  if (show_info) return print_target_arch_matrix();
  if (show_version) show_version_banner("mirel");
  // These three checks need the final values of all the interleave options. The first one insists
  // on --byte once an interleave is set, -1 being the mark for no byte given.
  if (c->interleave && c->interleave_byte == -1) fail_with_message(_("interleave start byte must be set with --byte"));
  // While the interleave is still 0, every value accepted by --byte is at least as large, so
  // --byte without --interleave also stops here.
  if (c->interleave_byte >= c->interleave) fail_with_message(_("byte number must be less than interleave"));
  // The bytes taken must lie inside one block. With an interleave of 4 and byte 2, a width of 2
  // takes bytes 2 and 3 and passes, while a width of 3 would reach into the next block and is
  // refused.
  if (c->interleave_width > c->interleave - c->interleave_byte)
    fail_with_message(_("interleave width must be less than or equal to interleave - byte`"));
  int files = argc - optind;
  if (files < 1 || files > 2) print_copy_help(stderr, 1);
  const char* input = argv[optind];
  // With a single file name the output is null, and the input itself is replaced further down.
  const char* output = files == 2 ? argv[optind + 1] : nullptr;
  if (c->deterministic == -1) c->deterministic = 1;
  // Where strip_main falls back to removing everything, a plain copy falls back to removing
  // nothing.
  if (c->strip_level == strip_undef && c->discard_level == locals_undef) c->strip_level = strip_none;
  // This has to come before the efi- names are converted. Given only "-I efi-app-ia32", the output
  // must still see the "efi-" prefix to get its subsystem and alignments; after the conversion it
  // would be just "pei-i386".
  if (!output_target) output_target = input_target;
  if (input_target && strncmp(input_target, "efi-", 4) == 0) {
    // A copy is needed because convert_efi_target_name writes into its argument. It starts after
    // the 4 characters of "efi-".
    char* copy = xstrdup(input_target + 4);
    char* efi = copy;
    // Skipping two letters turns "bsdrv-" and "rtdrv-" into "drv-", so that the three letters and
    // a dash the conversion expects are in front.
    if (strncmp(efi, "bsdrv-", 6) == 0 || strncmp(efi, "rtdrv-", 6) == 0) efi += 2;
    else if (strncmp(efi, "app-", 4) != 0) fail_with_message(_("unknown input EFI target: %s"), input_target);
    input_target = convert_efi_target_name(efi);
  }
  if (output_target && strncmp(output_target, "efi-", 4) == 0) {
    char* copy = xstrdup(output_target + 4);
    char* efi = copy;
    int subsystem;
    // The comma operators keep both assignments in one branch. "efi-rtdrv-x86_64" gives subsystem
    // 12 and the target "pei-x86-64".
    if (strncmp(efi, "app-", 4) == 0) subsystem = 10;
    else if (strncmp(efi, "bsdrv-", 6) == 0) subsystem = 11, efi += 2;
    else if (strncmp(efi, "rtdrv-", 6) == 0) subsystem = 12, efi += 2;
    else fail_with_message(_("unknown output EFI target: %s"), output_target);
    // Options given by the user win: a value already set by --subsystem, --file-alignment or
    // --section-alignment is no longer -1 and stays.
    if (c->pe_subsystem == -1) c->pe_subsystem = subsystem;
    if (c->pe_file_alignment == -1) c->pe_file_alignment = 0x200;
    if (c->pe_section_alignment == -1) c->pe_section_alignment = 0x1000;
    output_target = convert_efi_target_name(efi);
  }
  struct stat st;
  // The times are read before the copy, because the input may be replaced by the end. A failure is
  // fatal here, so st is filled whenever preserve_dates is set.
  if (c->preserve_dates && stat(input, &st) != 0)
    fail_with_message(_("warning: could not locate '%s'.  System error message: %s"), input, strerror(errno));
  char* temp = nullptr;
  const char* destination;
  // Without an output name, or with one that is the input again, the copy goes to a temporary file
  // first, as in strip_main.
  if (output && !names_input(input, output)) {
    destination = output;
  } else {
    temp = create_temp_file_near(input);
    if (!temp)
      fail_with_message(_("warning: could not create temporary file whilst copying '%s', (error: %s)"), input,
                        strerror(errno));
    destination = temp;
  }
  // Guards the half-written file in the same way as in strip_main: an exit during the copy removes
  // it, and clearing the field afterwards protects the finished one.
  c->pending_output = destination;
  c->rewriting_in_place = temp != nullptr;
  copy_input_file(c, input, destination, input_target, output_target, input_arch);
  c->pending_output = nullptr;
  if (c->exit_status != 0) {
    // A failed copy leaves no output behind. When a temporary file was used the input has not been
    // replaced yet, so it stays as it was.
    unlink_if_ordinary(destination);
    if (temp) forget_on_interrupt(temp);
  } else {
    if (c->preserve_dates) copy_file_times(destination, &st);
    // A direct output is already in its place. Otherwise the temporary file replaces the output
    // name if there was one, else the input, and a failure there becomes exit status 1.
    if (temp) c->exit_status = replace_file_preserving(temp, output ? output : input, c->preserve_dates) != 0;
  }
  free(temp);
  if (c->change_warnings) {
    for (Section_rule* r = c->rules; r; r = r->next) {
      // Reports rules that matched no section. Those that came from other options, such as
      // --only-section, have none of the address bits tested below and pass without a message.
      if (r->used) continue;
      char buf[32];
      // A rule from --change-section-address has both the VMA and the LMA bits, so it goes through
      // both blocks and gives two messages under the names of the separate options.
      if (r->context & (rule_set_vma | rule_alter_vma)) {
        // The value is cut to its low 32 bits for printing. A change by -0x10 was stored negated
        // and counts as an alteration, so it shows as "+0xfffffff0".
        snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(r->vma_value & 0xffffffffu));
        report_problem(_("%s %s%c0x%s never used"), "--change-section-vma", r->pattern,
                       (r->context & rule_set_vma) ? '=' : '+', buf);
      }
      if (r->context & (rule_set_lma | rule_alter_lma)) {
        snprintf(buf, sizeof buf, "%08lx", static_cast<unsigned long>(r->lma_value & 0xffffffffu));
        report_problem(_("%s %s%c0x%s never used"), "--change-section-lma", r->pattern,
                       (r->context & rule_set_lma) ? '=' : '+', buf);
      }
    }
  }
  return c->exit_status;
}

}  // namespace

// Sets up the state of one run, hands over to strip_main or copy_main and releases everything
// afterwards. strip_mode is 0 for copying, positive for stripping, and negative to decide by the
// name the program was called by.
int copier_main(int argc, char** argv, int strip_mode) {
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  // Gets the addresses of both variables and so may replace them; everything below uses the values
  // it leaves.
  start_utility(&argc, &argv);
  Copier copier;
  Copier* c = &copier;
  // The pointer is set before the hook is installed, and it refers to a local variable, so it must
  // be cleared again before this function returns.
  exit_copier = c;
  _xexit_cleanup = remove_partial_output;
  ozmo_init();
  // Inputs are read in place; an output never overwrites one (names_input).
  ozmo_set_map_input_files(true);
  select_default_object_format();
  if (strip_mode < 0) {
    // Compares the last five characters of the program name, so a path or a prefix in front of
    // "strip" does not matter. n > 4 keeps the start of the comparison inside the string; with
    // exactly "strip", n - 5 is 0.
    size_t n = strlen(argv[0]);
    strip_mode = n > 4 && filename_cmp(argv[0] + n - 5, "strip") == 0;
  }
  c->strip_mode = strip_mode != 0;
  // Set ahead of the parsing so that --no-merge-notes can still switch it off.
  if (c->strip_mode) c->merge_notes = true;
  set_up_tables(c);
  optind = 0;  // a fresh scan of this argument vector
  int status = c->strip_mode ? strip_main(c, argc, argv) : copy_main(c, argc, argv);
  // Cleared before the settings are released, so that an exit from here on cannot make
  // remove_partial_output follow a Copier that is being taken apart or has gone out of scope.
  exit_copier = nullptr;
  release_settings(c);
  return status;
}

}  // namespace mirel
