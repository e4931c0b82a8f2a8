// The life of one assembler run: command line, start-up, assembly, output.
#include <getopt.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "kesh.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/filenames.h"
#include "support/standard_streams.h"

assembler_options options;
const char* program_name = "kesh";
bool keep_output;

static long start_time;
static char* start_break;
static bool version_printed;

struct defsym_entry {
  defsym_entry* next;
  char* name;
  value_word value;
};
static defsym_entry* defsyms;

long process_cpu_time() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000L + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

// Exit handlers: blocks of 32 slots, newest block first; the first block is static.
struct exit_handler_block {
  exit_handler_block* next;
  int count;
  void (*handlers[32])();
};
static exit_handler_block first_exit_block;
static exit_handler_block* exit_blocks;

int register_exit_handler(void (*handler)()) {
  if (!exit_blocks) {
    exit_blocks = &first_exit_block;
    _xexit_cleanup = run_exit_handlers;
  }
  if (exit_blocks->count == 32) {
    exit_handler_block* b = static_cast<exit_handler_block*>(calloc(1, sizeof(exit_handler_block)));
    if (!b) return -1;
    b->next = exit_blocks;
    exit_blocks = b;
  }
  exit_blocks->handlers[exit_blocks->count++] = handler;
  return 0;
}

void run_exit_handlers() {
  for (exit_handler_block* b = exit_blocks; b; b = b->next)
    for (int i = b->count; i-- > 0;) b->handlers[i]();
}

static void close_output_at_exit() {
  if (keep_output)
    close_output_object(options.output_file_name);
  else
    discard_output_object(options.output_file_name);
}

static void print_run_statistics() {
  long t = process_cpu_time() - start_time;
  fprintf(stderr, "%s: total time in assembly: %ld.%06ld\n", program_name, t / 1000000, t % 1000000);
  fprintf(stderr, "%s: data size %ld\n", program_name, (long)((char*)sbrk(0) - start_break));
  frag_chain_statistics_print(stderr);
  fprintf(stderr, "fixups: %lu\n", fixup_count);
  symbol_statistics_print(stderr);
}

static void print_version_line() {
  fprintf(stderr, "Ovek assembler version %s (%s) using OZMO version %s\n", KESH_RELEASE,
          KESH_TARGET_TRIPLET, "(Ovek Morvane) " KESH_RELEASE);
}

static void help_entry(FILE* f, const char* option, const char* text, const char* more = nullptr,
                       const char* more2 = nullptr) {
  fprintf(f, "  %-24s%s\n", option, text);
  if (more) fprintf(f, "%26s%s\n", "", more);
  if (more2) fprintf(f, "%26s%s\n", "", more2);
}

static void show_usage(FILE* f) {
  fprintf(f, "Usage: %s [option...] [asmfile...]\n", program_name);
  fputs("Options:\n"
        "  -a[sub-option...]\t  turn on listings\n"
        "                      \t  Sub-options [default hls]:\n"
        "                      \t  c      omit false conditionals\n"
        "                      \t  d      omit debugging directives\n"
        "                      \t  g      include general info\n"
        "                      \t  h      include high-level source\n"
        "                      \t  l      include assembly\n"
        "                      \t  m      include macro expansions\n"
        "                      \t  n      omit forms processing\n"
        "                      \t  s      include symbols\n"
        "                      \t  =FILE  list to FILE (must be last sub-option)\n",
        f);
  help_entry(f, "--alternate", "initially turn on alternate macro syntax");
  help_entry(f, "--compress-debug-sections[={none|zlib|zlib-ovek|zlib-gabi}]", "");
  fprintf(f, "%26s%s\n", "", "compress DWARF debug sections using zlib");
  help_entry(f, "--nocompress-debug-sections", "");
  fprintf(f, "%26s%s\n", "", "don't compress DWARF debug sections [default]");
  help_entry(f, "-D", "produce assembler debugging messages");
  help_entry(f, "--debug-prefix-map OLD=NEW", "map OLD to NEW in debug information");
  help_entry(f, "--defsym SYM=VAL", "define symbol SYM to given value");
  help_entry(f, "--execstack", "require executable stack for this object");
  help_entry(f, "--noexecstack", "don't require executable stack for this object");
  help_entry(f, "--size-check=[error|warning]", "ELF .size directive check (default --size-check=error)");
  help_entry(f, "--elf-stt-common=[no|yes]", "generate ELF common symbols with STT_COMMON type");
  help_entry(f, "--sectname-subst", "enable section name substitution sequences");
  help_entry(f, "-f", "skip whitespace and comment preprocessing");
  help_entry(f, "-g --gen-debug", "generate debugging information");
  help_entry(f, "--gstabs", "generate STABS debugging information");
  help_entry(f, "--gstabs+", "generate STABS debug info with Ovek extensions");
  help_entry(f, "--gdwarf-2", "generate DWARF2 debugging information");
  help_entry(f, "--gdwarf-sections", "generate per-function section names for DWARF line information");
  help_entry(f, "--hash-size=<value>", "set the hash table size close to <value>");
  help_entry(f, "--help", "show this message and exit");
  help_entry(f, "--target-help", "show target specific options");
  help_entry(f, "-I DIR", "add DIR to search list for .include directives");
  help_entry(f, "-J", "don't warn about signed overflow");
  help_entry(f, "-K", "warn when differences altered for long displacements");
  help_entry(f, "-L,--keep-locals", "keep local symbols (e.g. starting with `L')");
  help_entry(f, "-M,--mri", "assemble in MRI compatibility mode");
  help_entry(f, "--MD FILE", "write dependency information in FILE (default none)");
  help_entry(f, "-nowulm", "ignored");
  help_entry(f, "-no-pad-sections", "do not pad the end of sections to alignment boundaries");
  help_entry(f, "-o OBJFILE", "name the object-file output OBJFILE (default a.out)");
  help_entry(f, "-R", "fold data section into text section");
  help_entry(f, "--reduce-memory-overheads", "prefer smaller memory use at the cost of longer",
             "assembly times");
  help_entry(f, "--statistics", "print various measured statistics from execution");
  help_entry(f, "--strip-local-absolute", "strip local absolute symbols");
  help_entry(f, "--traditional-format", "Use same format as native assembler when possible");
  help_entry(f, "--version", "print assembler version number and exit");
  help_entry(f, "-W  --no-warn", "suppress warnings");
  help_entry(f, "--warn", "don't suppress warnings");
  help_entry(f, "--fatal-warnings", "treat warnings as errors");
  help_entry(f, "-w", "ignored");
  help_entry(f, "-X", "ignored");
  help_entry(f, "-Z", "generate object file even after errors");
  help_entry(f, "--listing-lhs-width", "set the width in words of the output data column of",
             "the listing");
  help_entry(f, "--listing-lhs-width2", "set the width in words of the continuation lines",
             "of the output data column; ignored if smaller than", "the width of the first line");
  help_entry(f, "--listing-rhs-width", "set the max width in characters of the lines from",
             "the source file");
  help_entry(f, "--listing-cont-lines", "set the maximum number of continuation lines used",
             "for the output data column of the listing");
  help_entry(f, "@FILE", "read options from FILE");
  arm_print_option_help(f);
  fputc('\n', f);
  fprintf(f, "Report bugs to %s\n", "<https://velmor.invalid/bugs>");
}

enum {
  OPTION_HELP = 256, OPTION_NOCPP, OPTION_STATISTICS, OPTION_VERSION, OPTION_DUMPCONFIG,
  OPTION_VERBOSE, OPTION_EMULATION, OPTION_DEBUG_PREFIX_MAP, OPTION_DEFSYM, OPTION_LISTING_LHS_WIDTH,
  OPTION_LISTING_LHS_WIDTH2, OPTION_LISTING_RHS_WIDTH, OPTION_LISTING_CONT_LINES, OPTION_DEPFILE,
  OPTION_GSTABS, OPTION_GSTABS_PLUS, OPTION_GDWARF2, OPTION_GDWARF_SECTIONS, OPTION_STRIP_LOCAL_ABSOLUTE,
  OPTION_TRADITIONAL_FORMAT, OPTION_WARN, OPTION_TARGET_HELP, OPTION_EXECSTACK, OPTION_NOEXECSTACK,
  OPTION_SIZE_CHECK, OPTION_ELF_STT_COMMON, OPTION_SECTNAME_SUBST, OPTION_ALTERNATE, OPTION_AL,
  OPTION_HASH_TABLE_SIZE, OPTION_REDUCE_MEMORY_OVERHEADS, OPTION_WARN_FATAL, OPTION_COMPRESS_DEBUG,
  OPTION_NOCOMPRESS_DEBUG, OPTION_NO_PAD_SECTIONS
};

static const struct option std_longopts[] = {
    {"alternate", no_argument, nullptr, OPTION_ALTERNATE},
    {"a", optional_argument, nullptr, 'a'},
    {"al", optional_argument, nullptr, OPTION_AL},
    {"compress-debug-sections", optional_argument, nullptr, OPTION_COMPRESS_DEBUG},
    {"nocompress-debug-sections", no_argument, nullptr, OPTION_NOCOMPRESS_DEBUG},
    {"debug-prefix-map", required_argument, nullptr, OPTION_DEBUG_PREFIX_MAP},
    {"defsym", required_argument, nullptr, OPTION_DEFSYM},
    {"dump-config", no_argument, nullptr, OPTION_DUMPCONFIG},
    {"emulation", required_argument, nullptr, OPTION_EMULATION},
    {"execstack", no_argument, nullptr, OPTION_EXECSTACK},
    {"noexecstack", no_argument, nullptr, OPTION_NOEXECSTACK},
    {"size-check", required_argument, nullptr, OPTION_SIZE_CHECK},
    {"elf-stt-common", required_argument, nullptr, OPTION_ELF_STT_COMMON},
    {"sectname-subst", no_argument, nullptr, OPTION_SECTNAME_SUBST},
    {"fatal-warnings", no_argument, nullptr, OPTION_WARN_FATAL},
    {"gdwarf-2", no_argument, nullptr, OPTION_GDWARF2},
    {"gdwarf2", no_argument, nullptr, OPTION_GDWARF2},
    {"gdwarf-sections", no_argument, nullptr, OPTION_GDWARF_SECTIONS},
    {"gen-debug", no_argument, nullptr, 'g'},
    {"gstabs", no_argument, nullptr, OPTION_GSTABS},
    {"gstabs+", no_argument, nullptr, OPTION_GSTABS_PLUS},
    {"hash-size", required_argument, nullptr, OPTION_HASH_TABLE_SIZE},
    {"help", no_argument, nullptr, OPTION_HELP},
    {"keep-locals", no_argument, nullptr, 'L'},
    {"keep-locals", no_argument, nullptr, 'L'},
    {"listing-lhs-width", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH},
    {"listing-lhs-width2", required_argument, nullptr, OPTION_LISTING_LHS_WIDTH2},
    {"listing-rhs-width", required_argument, nullptr, OPTION_LISTING_RHS_WIDTH},
    {"listing-cont-lines", required_argument, nullptr, OPTION_LISTING_CONT_LINES},
    {"MD", required_argument, nullptr, OPTION_DEPFILE},
    {"mri", no_argument, nullptr, 'M'},
    {"nocpp", no_argument, nullptr, OPTION_NOCPP},
    {"no-pad-sections", no_argument, nullptr, OPTION_NO_PAD_SECTIONS},
    {"no-warn", no_argument, nullptr, 'W'},
    {"reduce-memory-overheads", no_argument, nullptr, OPTION_REDUCE_MEMORY_OVERHEADS},
    {"statistics", no_argument, nullptr, OPTION_STATISTICS},
    {"strip-local-absolute", no_argument, nullptr, OPTION_STRIP_LOCAL_ABSOLUTE},
    {"version", no_argument, nullptr, OPTION_VERSION},
    {"verbose", no_argument, nullptr, OPTION_VERBOSE},
    {"target-help", no_argument, nullptr, OPTION_TARGET_HELP},
    {"traditional-format", no_argument, nullptr, OPTION_TRADITIONAL_FORMAT},
    {"warn", no_argument, nullptr, OPTION_WARN},
};

static void listing_suboptions(const char* arg) {
  if (arg) {
    for (; *arg; ++arg) {
      switch (*arg) {
        case 'c': options.listing |= LISTING_NOCOND; break;
        case 'd': options.listing |= LISTING_NODEBUG; break;
        case 'g': options.listing |= LISTING_GENERAL; break;
        case 'h': options.listing |= LISTING_HLL; break;
        case 'l': options.listing |= LISTING_LISTING; break;
        case 'm': options.listing |= LISTING_MACEXP; break;
        case 'n': options.listing |= LISTING_NOFORM; break;
        case 's': options.listing |= LISTING_SYMBOLS; break;
        case '=':
          options.listing_output_file = xstrdup(arg + 1);
          arg += strlen(arg) - 1;
          break;
        default: report_fatal("invalid listing option `%c'", *arg);
      }
    }
  }
  if (!options.listing) options.listing = LISTING_DEFAULT;
}

static long parse_number(const char* text, bool* ok) {
  char* end;
  errno = 0;
  long v = strtol(text, &end, 0);
  *ok = end != text && *end == 0;
  return v;
}

static void parse_args(int* pargc, char*** pargv) {
  std::vector<struct option> longopts(std::begin(std_longopts), std::end(std_longopts));
  for (int i = 0; i < arm_long_option_count; ++i) longopts.push_back(arm_long_options[i]);
  longopts.push_back({nullptr, 0, nullptr, 0});
  std::string shortopts = "-JLMRWZa::Dfg::I:o:vwX";
  shortopts += arm_short_options;

  int argc = *pargc;
  char** argv = *pargv;
  char** names = static_cast<char**>(xmalloc(sizeof(char*) * (argc + 1)));
  int count = 0;
  names[count++] = argv[0];
  opterr = 1;
  optind = 0;
  for (;;) {
    int longind = -1;
    int c = getopt_long_only(argc, argv, shortopts.c_str(), longopts.data(), &longind);
    if (c == -1) break;
    switch (c) {
      case '?': exit(EXIT_FAILURE);
      case 1:
        if (strcmp(optarg, "-") == 0)
          names[count++] = const_cast<char*>("");
        else
          names[count++] = optarg;
        break;
      case OPTION_ALTERNATE: {
        const char* spelled = argv[optind - 1];
        while (*spelled == '-') ++spelled;
        if (strncmp(spelled, "alternate", 9) != 0 && spelled[0] == 'a') {
          listing_suboptions(spelled + 1);
          break;
        }
        options.macro_alternate = true;
        break;
      }
      case 'a':
        if (optarg && arm_handle_option(c, optarg)) break;
        if (optarg && longind >= 0 && argv[optind - 1][strlen(argv[optind - 1]) - strlen(optarg) - 1] == '=') {
          std::string with_eq = std::string("=") + optarg;
          listing_suboptions(with_eq.c_str());
        } else {
          listing_suboptions(optarg);
        }
        break;
      case OPTION_AL:
        options.listing |= LISTING_LISTING;
        if (optarg) options.listing_output_file = xstrdup(optarg);
        break;
      case OPTION_COMPRESS_DEBUG:
        if (!optarg || strcasecmp(optarg, "zlib") == 0 || strcasecmp(optarg, "zlib-gabi") == 0)
          options.compress_debug_mode = COMPRESS_DEBUG_GABI;
        else if (strcasecmp(optarg, "zlib-ovek") == 0)
          options.compress_debug_mode = COMPRESS_DEBUG_LEGACY;
        else if (strcasecmp(optarg, "none") == 0)
          options.compress_debug_mode = COMPRESS_DEBUG_NONE;
        else
          report_fatal("Invalid --compress-debug-sections option: `%s'", optarg);
        break;
      case OPTION_NOCOMPRESS_DEBUG: options.compress_debug_mode = COMPRESS_DEBUG_NONE; break;
      case OPTION_DEBUG_PREFIX_MAP: debug_prefix_map_add(optarg); break;
      case OPTION_DEFSYM: {
        char* eq = strchr(optarg, '=');
        if (!eq) report_fatal("bad defsym; format is --defsym name=value");
        defsym_entry* d = static_cast<defsym_entry*>(xmalloc(sizeof(defsym_entry)));
        d->name = static_cast<char*>(xmalloc(eq - optarg + 1));
        memcpy(d->name, optarg, eq - optarg);
        d->name[eq - optarg] = 0;
        d->value = (value_word)ozmo_scan_vma(eq + 1, nullptr, 0);
        d->next = defsyms;
        defsyms = d;
        break;
      }
      case OPTION_DUMPCONFIG:
        fprintf(stderr, "alias = %s\n", KESH_TARGET_TRIPLET);
        fprintf(stderr, "canonical = %s\n", KESH_TARGET_TRIPLET);
        fprintf(stderr, "cpu-type = %s\n", "arm");
        fprintf(stderr, "ozmo-target = %s\n", arm_output_format_name());
        exit(EXIT_SUCCESS);
      case OPTION_EMULATION: report_fatal("emulations not handled in this configuration");
      case OPTION_EXECSTACK: options.execstack = true; options.noexecstack = false; break;
      case OPTION_NOEXECSTACK: options.noexecstack = true; options.execstack = false; break;
      case OPTION_SIZE_CHECK:
        if (strcasecmp(optarg, "error") == 0)
          options.size_check_warning = false;
        else if (strcasecmp(optarg, "warning") == 0)
          options.size_check_warning = true;
        else
          report_fatal("Invalid --size-check= option: `%s'", optarg);
        break;
      case OPTION_ELF_STT_COMMON:
        if (strcasecmp(optarg, "no") == 0)
          options.elf_stt_common = false;
        else if (strcasecmp(optarg, "yes") == 0)
          options.elf_stt_common = true;
        else
          report_fatal("Invalid --elf-stt-common= option: `%s'", optarg);
        break;
      case OPTION_SECTNAME_SUBST: options.sectname_subst = true; break;
      case OPTION_WARN_FATAL: options.no_warnings = false; options.fatal_warnings = true; break;
      case OPTION_GDWARF2: options.debug_format = DEBUG_DWARF2; break;
      case OPTION_GDWARF_SECTIONS: options.dwarf_sections = true; break;
      case OPTION_GSTABS: options.debug_format = DEBUG_STABS; break;
      case OPTION_GSTABS_PLUS: options.stabs_extensions = true; options.debug_format = DEBUG_STABS; break;
      case OPTION_HASH_TABLE_SIZE: {
        bool ok;
        long n = parse_number(optarg, &ok);
        if (!ok || n == 0) report_fatal("--hash-size needs a numeric argument");
        hash_set_default_size(n);
        break;
      }
      case OPTION_HELP: show_usage(stdout); exit(EXIT_SUCCESS);
      case OPTION_LISTING_LHS_WIDTH:
        listing_lhs_width = atoi(optarg);
        if (listing_lhs_width > listing_lhs_width2) listing_lhs_width2 = listing_lhs_width;
        break;
      case OPTION_LISTING_LHS_WIDTH2: {
        int w = atoi(optarg);
        if (w > listing_lhs_width) listing_lhs_width2 = w;
        break;
      }
      case OPTION_LISTING_RHS_WIDTH: listing_rhs_width = atoi(optarg); break;
      case OPTION_LISTING_CONT_LINES: listing_cont_lines = atoi(optarg); break;
      case OPTION_DEPFILE: dependency_set_file(optarg); break;
      case OPTION_NOCPP: break;
      case OPTION_NO_PAD_SECTIONS: options.no_pad_sections = true; break;
      case OPTION_REDUCE_MEMORY_OVERHEADS: hash_set_default_size(4051); break;
      case OPTION_STATISTICS: options.statistics = true; break;
      case OPTION_STRIP_LOCAL_ABSOLUTE: options.strip_local_absolute = true; break;
      case OPTION_VERSION:
        printf("Ovek assembler %s\n", "(Ovek Morvane) " KESH_RELEASE);
        printf("Copyright (C) the velmor developers.\n");
        printf("This program is free software; you may redistribute it under the terms of\n"
               "its licence.  This program has absolutely no warranty.\n");
        printf("This assembler was configured for a target of `%s'.\n", KESH_TARGET_TRIPLET);
        exit(EXIT_SUCCESS);
      case OPTION_VERBOSE:
      case 'v':
        if (!version_printed) print_version_line();
        version_printed = true;
        options.verbose = true;
        break;
      case OPTION_TARGET_HELP: arm_print_option_help(stdout); exit(EXIT_SUCCESS);
      case OPTION_TRADITIONAL_FORMAT: options.traditional_format = true; break;
      case OPTION_WARN: options.no_warnings = false; options.fatal_warnings = false; break;
      case 'D': options.debug_messages = true; break;
      case 'f': options.no_comment_scrubbing = true; break;
      case 'g':
        if (strcmp(argv[optind - 1], "-g") == 0 && arm_handle_option(c, nullptr)) break;
        options.debug_format = DEBUG_DWARF2;
        break;
      case 'I': add_include_directory(xstrdup(optarg)); break;
      case 'J': options.signed_overflow_ok = true; break;
      case 'L': options.keep_locals = true; break;
      case 'M': options.mri_mode = true; break;
      case 'o': options.output_file_name = xstrdup(optarg); break;
      case 'R': options.readonly_data_in_text = true; break;
      case 'W': options.no_warnings = true; break;
      case 'w':
      case 'X': break;
      case 'Z': options.always_generate_output = true; break;
      default:
        if (arm_handle_option(c, optarg)) break;
        report_error("unrecognized option -%c%s", c, optarg ? optarg : "");
        exit(EXIT_FAILURE);
    }
  }
  names[count] = nullptr;
  *pargc = count;
  *pargv = names;
}

// Steps of start-up after the command line: every subsystem in its order,
// the output object, the predefined symbols and sections, the target.
void start_subsystems() {
  symbol_table_begin();
  frags_begin();
  subsections_begin();
  read_begin_statements();
  input_scrub_begin();
  expr_begin();
  register_exit_handler(close_output_at_exit);
  if (options.statistics) register_exit_handler(print_run_statistics);
  macro_engine_init(options.macro_alternate, options.mri_mode, macro_expression_callback);
  open_output_object(options.output_file_name);
  dot_symbol_setup();
  dwarf2_init();

  symbol_entry* version = symbol_create(".keshversion.", absolute_section, KESH_VERSION_NUMBER,
                                        &zero_address_frag);
  symbol_table_insert(version);
  for (defsym_entry* d = defsyms; d;) {
    symbol_entry* s = symbol_new(d->name, absolute_section, d->value, &zero_address_frag);
    s->flags |= SYMF_VOLATILE;
    symbol_table_insert(s);
    defsym_entry* next = d->next;
    free(d);
    d = next;
  }
  defsyms = nullptr;

  text_section = section_by_name(".text", false);
  text_section->flags = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_RELOC | OZMO_SEC_READONLY | OZMO_SEC_CODE;
  text_section->sh_type = 1;
  text_section->sh_flags = 0x6;
  data_section = section_by_name(".data", false);
  data_section->flags = OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_RELOC | OZMO_SEC_DATA;
  data_section->sh_type = 1;
  data_section->sh_flags = 0x3;
  bss_section = section_by_name(".bss", false);
  bss_section->flags = OZMO_SEC_ALLOC;
  bss_section->sh_type = 8;
  bss_section->sh_flags = 0x3;
  bss_section->no_contents = true;
  register_section = make_pseudo_section("*KESH `reg' section*");
  expression_section = make_pseudo_section("*KESH `expr' section*");
  subsection_enter(text_section, 0);

  md_begin();
  elf_begin_sections();
}

static void assemble_inputs(int argc, char** argv) {
  bool any = false;
  for (int i = 1; i < argc; ++i) {
    if (!*argv[i] && strcmp(argv[i], "") != 0) continue;
    if (argv[i][0] == 0) {
      read_source_file("");
      any = true;
      continue;
    }
    read_source_file(argv[i]);
    any = true;
  }
  if (!any) read_source_file("");
}

int kesh_main(int argc, char** argv) {
  int original_argc = argc;
  char** original_argv = argv;
  open_closed_standard_descriptors();
  start_time = process_cpu_time();
  install_signal_handlers();
  start_break = static_cast<char*>(sbrk(0));
  // The heap grows in steps of a few hundred KiB and is not given back
  // before the end: a file's text, symbols and frags take one or two
  // extensions instead of one system call every few pages.
  mallopt(M_TOP_PAD, 512 << 10);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  expand_at_files(&argc, &argv);
  options.output_file_name = "a.out";
  hex_init();
  ozmo_init();
  ozmo_set_error_program_name(program_name);
  parse_args(&argc, &argv);

  start_subsystems();

  assemble_inputs(argc, argv);
  check_open_conditionals(-1);
  arm_end_of_assembly();
  if (options.execstack || options.noexecstack) {
    section_ref s = section_by_name(".note.ZOV-stack", false);
    s->flags = options.execstack ? OZMO_SEC_READONLY | OZMO_SEC_CODE : OZMO_SEC_READONLY;
    s->sh_type = 1;
    s->sh_flags = options.execstack ? 0x4 : 0;
  }
  dwarf2_finish();
  cfi_write_frame_sections();

  keep_output = false;
  if (input_seen()) {
    object_file_write();
    int w = warning_count(), e = error_count();
    char wtext[64], etext[64];
    snprintf(wtext, sizeof wtext, w == 1 ? "%d warning" : "%d warnings", w);
    snprintf(etext, sizeof etext, e == 1 ? "%d error" : "%d errors", e);
    if (options.fatal_warnings && w > 0) {
      if (e == 0) report_error("%s, treating warnings as errors", wtext);
      e += w;
    }
    if (e == 0)
      keep_output = true;
    else if (options.always_generate_output) {
      keep_output = true;
      fprintf(stderr, "%s, %s, generating bad object file\n", etext, wtext);
    }
  }
  fflush(stderr);
  listing_listing(options.listing_output_file, original_argc, original_argv);
  input_scrub_end();
  if (error_count() || (options.fatal_warnings && warning_count() > 0)) xexit(EXIT_FAILURE);
  dependency_write_file();
  xexit(EXIT_SUCCESS);
}
