// The ARM ELF Linux EABI emulation.  This source is compiled twice: as
// armelf_linux_eabi (little-endian) and, with ARM_EMUL_BIG_ENDIAN, as
// armelfb_linux_eabi; each build has its own copy of every variable here.
#ifdef ARM_EMUL_BIG_ENDIAN
#define JEX_SOURCE_NAME "earmelfb_linux_eabi"
#define ARM_EMUL_NAME "armelfb_linux_eabi"
#define ARM_EMUL_FORMAT "elf32-bigarm"
// The record is the one object here with external linkage, as the rest sits in an unnamed
// namespace. Its name must therefore differ between the two builds if both are to be linked into
// one program.
#define ARM_EMUL_RECORD armelfb_linux_eabi_emulation
#else
#define JEX_SOURCE_NAME "earmelf_linux_eabi"
#define ARM_EMUL_NAME "armelf_linux_eabi"
#define ARM_EMUL_FORMAT "elf32-littlearm"
#define ARM_EMUL_RECORD armelf_linux_eabi_emulation
#endif

#include <getopt.h>
#include <libintl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <strings.h>

#include "elf/elf.h"
#include "jex.h"
#include "jexgram.hh"
#include "jexlang.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {

#include "earmelf_scripts.h"

// Collects the ARM settings while options are parsed; arm_emul_setup_output then passes the whole
// structure to the ARM back end in one call. The initializer is positional, so its values must
// stay in the field order of ozmo_elf32_arm_params.
ozmo_elf32_arm_params arm_params = {
    nullptr, 0, 0, "got-rel", 0, 0, 0, 0, 0, 0, 0, -1, 1, -1, 0, nullptr,
};
// The starting value 1 is one of the two values, +1 and -1, for which the help text promises a
// default chosen by the linker. --stub-group-size replaces it.
int32_t stub_group_size = 1;
// Borrowed from optarg, not copied. It stays null without --in-implib, and arm_emul_setup_output
// then opens no import library.
const char* in_implib_filename;
// The made-up input that holds linker-generated glue; null until arm_emul_setup_output creates it.
input_file_stmt* stub_file;
// Heap-allocated, separator-joined list, null until the first --audit. append_unique_to_path_list
// replaces the block as it grows, so no pointer into it may be kept across a call.
char* audit_list;
char* depaudit_list;
// Owned copy of the requested style. Null means no identifier was asked for, or that a later
// --build-id=none cancelled it.
char* build_id_style;

// Option codes of the emulation.
enum {
  // 80, 112 and 122 are the character codes of 'P', 'p' and 'z', the letters
  // arm_emul_extend_options adds to the short options. getopt returns the letter itself, so a
  // short option and its long form reach the same case.
  OPT_DEPAUDIT = 80,
  OPT_NO_PIPELINE = 112,
  OPT_Z = 122,
  // Codes from here on lie above the range of a character, so they cannot collide with a short
  // option letter.
  OPT_THUMB_ENTRY = 301,
  OPT_BE8 = 302,
  OPT_TARGET1_REL = 303,
  OPT_TARGET1_ABS = 304,
  OPT_TARGET2 = 305,
  OPT_FIX_V4BX = 306,
  OPT_USE_BLX = 307,
  OPT_VFP11_DENORM_FIX = 308,
  OPT_NO_ENUM_SIZE_WARNING = 309,
  OPT_PIC_VENEER = 310,
  OPT_FIX_V4BX_INTERWORKING = 311,
  OPT_STUB_GROUP_SIZE = 312,
  OPT_NO_WCHAR_SIZE_WARNING = 313,
  OPT_FIX_CORTEX_A8 = 314,
  OPT_NO_FIX_CORTEX_A8 = 315,
  OPT_NO_MERGE_EXIDX_ENTRIES = 316,
  OPT_FIX_ARM1176 = 317,
  OPT_NO_FIX_ARM1176 = 318,
  OPT_LONG_PLT = 319,
  OPT_STM32L4XX_FIX = 320,
  OPT_CMSE_IMPLIB = 321,
  OPT_IN_IMPLIB = 322,
  OPT_DISABLE_NEW_DTAGS = 400,
  OPT_ENABLE_NEW_DTAGS = 401,
  OPT_GROUP = 402,
  OPT_EH_FRAME_HDR = 403,
  OPT_NO_EH_FRAME_HDR = 404,
  OPT_EXCLUDE_LIBS = 405,
  OPT_HASH_STYLE = 406,
  OPT_BUILD_ID = 407,
  OPT_AUDIT = 408,
  OPT_COMPRESS_DEBUG = 409,
};

// Each entry has a null flag pointer, which makes getopt_long return the code in the last column.
// OPT_Z has no entry because it is reached by its letter alone. A new option needs a code in the
// enum, a row here and a case in arm_emul_take_option.
const struct option arm_long_options[] = {
    {"audit", required_argument, nullptr, OPT_AUDIT},
    {"Bgroup", no_argument, nullptr, OPT_GROUP},
    {"build-id", optional_argument, nullptr, OPT_BUILD_ID},
    {"compress-debug-sections", required_argument, nullptr, OPT_COMPRESS_DEBUG},
    {"depaudit", required_argument, nullptr, OPT_DEPAUDIT},
    {"disable-new-dtags", no_argument, nullptr, OPT_DISABLE_NEW_DTAGS},
    {"enable-new-dtags", no_argument, nullptr, OPT_ENABLE_NEW_DTAGS},
    {"eh-frame-hdr", no_argument, nullptr, OPT_EH_FRAME_HDR},
    {"no-eh-frame-hdr", no_argument, nullptr, OPT_NO_EH_FRAME_HDR},
    {"exclude-libs", required_argument, nullptr, OPT_EXCLUDE_LIBS},
    {"hash-style", required_argument, nullptr, OPT_HASH_STYLE},
    {"no-pipeline-knowledge", no_argument, nullptr, OPT_NO_PIPELINE},
    {"thumb-entry", required_argument, nullptr, OPT_THUMB_ENTRY},
    {"be8", no_argument, nullptr, OPT_BE8},
    {"target1-rel", no_argument, nullptr, OPT_TARGET1_REL},
    {"target1-abs", no_argument, nullptr, OPT_TARGET1_ABS},
    {"target2", required_argument, nullptr, OPT_TARGET2},
    {"fix-v4bx", no_argument, nullptr, OPT_FIX_V4BX},
    {"fix-v4bx-interworking", no_argument, nullptr, OPT_FIX_V4BX_INTERWORKING},
    {"use-blx", no_argument, nullptr, OPT_USE_BLX},
    {"vfp11-denorm-fix", required_argument, nullptr, OPT_VFP11_DENORM_FIX},
    {"fix-stm32l4xx-629360", optional_argument, nullptr, OPT_STM32L4XX_FIX},
    {"no-enum-size-warning", no_argument, nullptr, OPT_NO_ENUM_SIZE_WARNING},
    {"pic-veneer", no_argument, nullptr, OPT_PIC_VENEER},
    {"stub-group-size", required_argument, nullptr, OPT_STUB_GROUP_SIZE},
    {"no-wchar-size-warning", no_argument, nullptr, OPT_NO_WCHAR_SIZE_WARNING},
    {"fix-cortex-a8", no_argument, nullptr, OPT_FIX_CORTEX_A8},
    {"no-fix-cortex-a8", no_argument, nullptr, OPT_NO_FIX_CORTEX_A8},
    {"no-merge-exidx-entries", no_argument, nullptr, OPT_NO_MERGE_EXIDX_ENTRIES},
    {"fix-arm1176", no_argument, nullptr, OPT_FIX_ARM1176},
    {"no-fix-arm1176", no_argument, nullptr, OPT_NO_FIX_ARM1176},
    {"long-plt", no_argument, nullptr, OPT_LONG_PLT},
    {"cmse-implib", no_argument, nullptr, OPT_CMSE_IMPLIB},
    {"in-implib", required_argument, nullptr, OPT_IN_IMPLIB},
    {nullptr, no_argument, nullptr, 0},
};
// Counts the all-null terminator too, so copying this many entries also ends the merged table.
constexpr int arm_long_count = sizeof arm_long_options / sizeof arm_long_options[0];

// Appends name to a ':'-separated list unless the list holds it already.
void append_unique_to_path_list(char** list, const char* name) {
  // The first name becomes the list as it is, without a separator.
  if (!*list) {
    *list = xstrdup(name);
    return;
  }
  size_t len = strlen(name);
  // A match must end at a separator or at the end of the list, so a mere prefix is no duplicate.
  // With the list "a:bc" and the name "b", the comparison at "bc" succeeds for one character, but
  // the next is 'c', so "b" is still appended.
  for (const char* p = *list; p;) {
    if (strncmp(p, name, len) == 0 && (p[len] == 0 || p[len] == link_info.path_separator))
      return;
    p = strchr(p, link_info.path_separator);
    if (p)
      ++p;
  }
  size_t old = strlen(*list);
  // The 2 extra bytes are for the separator and the final null: "a:bc" plus "b" needs 4 + 1 + 2 =
  // 7 bytes.
  char* joined = static_cast<char*>(xmalloc(old + len + 2));
  memcpy(joined, *list, old);
  joined[old] = link_info.path_separator;
  // Copying len + 1 bytes brings the terminating null along. The old list may be freed only after
  // its text has been copied.
  memcpy(joined + old + 1, name, len + 1);
  free(*list);
  *list = joined;
}

// The non-empty entries of a ':'-separated list (none for no list).
std::vector<std::string> split_path_list(const char* list) {
  std::vector<std::string> parts;
  // An empty entry has length 0 and is skipped, so "a::b" yields "a" and "b". The separator comes
  // from link_info, just as in append_unique_to_path_list, so both agree on where entries end.
  for (const char* p = list; p && *p;) {
    const char* end = strchr(p, link_info.path_separator);
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len)
      parts.emplace_back(p, len);
    p = end ? end + 1 : nullptr;
  }
  return parts;
}

// Clearing the lowest set bit leaves 0 exactly when at most one bit was set: 0x10000 & 0xffff is
// 0, but 0x3000 & 0x2fff is 0x2000. Zero passes as well.
bool is_power_of_two_or_zero(unsigned long v) { return (v & (v - 1)) == 0; }

// Applies one -z keyword. Keywords act in command-line order, so of an opposing pair such as relro
// and norelro the later one wins. Those with a value are matched by prefix, and the offset added
// to arg is the length of that prefix, '=' included.
void take_z_keyword(const char* arg) {
  struct flag_keyword {
    const char* name;
    uint32_t dt_flags_1;
  };
  // Keywords that do no more than set bits in flags_1. They accumulate, and no keyword here takes
  // them back.
  static const flag_keyword df1_keywords[] = {
      {"global", 0x2},        {"initfirst", 0x20}, {"interpose", 0x400}, {"loadfltr", 0x10},
      {"nodefaultlib", 0x800}, {"nodelete", 0x8},   {"nodlopen", 0x40},    {"nodump", 0x1000},
  };
  char* end;
  if (strcmp(arg, "defs") == 0) {
    link_info.unresolved_syms_in_objects = static_cast<ozmo_unresolved_kind>(link_info.unresolved_syms_in_objects | 3);
  } else if (strcmp(arg, "muldefs") == 0) {
    link_info.allow_multiple_definition = true;
  } else if (strncmp(arg, "max-page-size=", 14) == 0) {
    // Base 0 lets the size be written in decimal, in hex with 0x or in octal with a leading 0.
    // Text left over after the number makes it invalid.
    link_conf.max_page_size = strtoul(arg + 14, &end, 0);
    if (*end || !is_power_of_two_or_zero(link_conf.max_page_size))
      report_message("%P%F: invalid maxium page size `%s'\n", arg + 14);
  } else if (strncmp(arg, "common-page-size=", 17) == 0) {
    link_conf.common_page_size = strtoul(arg + 17, &end, 0);
    if (*end || !is_power_of_two_or_zero(link_conf.common_page_size))
      report_message("%P%F: invalid common page size `%s'\n", arg + 17);
  } else if (strncmp(arg, "stack-size=", 11) == 0) {
    unsigned long v = strtoul(arg + 11, &end, 0);
    // The largest size accepted is 0x7fffffff.
    if (*end || v >= 0x80000000ul)
      report_message("%P%F: invalid stack size `%s'\n", arg + 11);
    // An explicit 0 is stored as -1, which keeps it distinct from a stacksize field that holds 0.
    link_info.stacksize = v == 0 ? static_cast<ozmo_vma>(-1) : v;
  } else if (strcmp(arg, "execstack") == 0) {
    // The two stack flags are set as a pair so that they are never both true after either keyword.
    link_info.execstack = true;
    link_info.noexecstack = false;
  } else if (strcmp(arg, "noexecstack") == 0) {
    link_info.noexecstack = true;
    link_info.execstack = false;
  } else if (strcmp(arg, "now") == 0) {
    // The 0x8 bit is also what arm_emul_select_script tests, so this keyword can change the linker
    // script as well as the output's flags.
    link_info.flags |= 0x8;
    link_info.flags_1 |= 0x1;
  } else if (strcmp(arg, "lazy") == 0) {
    // Clears exactly the two bits that "now" sets, leaving those of other keywords alone.
    link_info.flags &= ~0x8u;
    link_info.flags_1 &= ~0x1u;
  } else if (strcmp(arg, "origin") == 0) {
    link_info.flags |= 0x1;
    link_info.flags_1 |= 0x80;
  } else if (strcmp(arg, "combreloc") == 0) {
    link_info.combreloc = true;
  } else if (strcmp(arg, "nocombreloc") == 0) {
    link_info.combreloc = false;
  } else if (strcmp(arg, "nocopyreloc") == 0) {
    link_info.nocopyreloc = true;
  } else if (strcmp(arg, "relro") == 0) {
    link_info.relro = true;
  } else if (strcmp(arg, "norelro") == 0) {
    link_info.relro = false;
  } else if (strcmp(arg, "common") == 0) {
    link_info.common_type = 1;
  } else if (strcmp(arg, "nocommon") == 0) {
    link_info.common_type = 2;
  } else if (strcmp(arg, "text") == 0) {
    link_info.error_textrel = true;
  } else if (strcmp(arg, "notext") == 0 || strcmp(arg, "textoff") == 0) {
    link_info.error_textrel = false;
  } else {
    for (const flag_keyword& k : df1_keywords) {
      if (strcmp(arg, k.name) == 0) {
        link_info.flags_1 |= k.dt_flags_1;
        return;
      }
    }
    // An unknown keyword is reported as ignored and changes no setting.
    report_message("%P: warning: -z %s ignored.\n", arg);
  }
}

// ------------------------------------------------------------ hooks
void arm_emul_init_defaults() {
  // These defaults have to be in place before options are taken: setting relro later would undo -z
  // norelro.
  set_output_architecture("arm", ozmo_arch_arm);
  cmd_conf.shared_supported = 1;
  file_flags.dynamic = 1;
  link_info.relro = true;
}

void arm_emul_after_options() {
  // Waits until the options are parsed, because the link kind may be set by any of them.
  if (link_info.kind == ozmo_link_pie)
    link_info.flags_1 |= 0x08000000;
  default_after_parse();
}

void arm_emul_plugins_loaded() {
  // A relocatable link leaves the field as it was.
  if (!link_is_relocatable())
    link_info.disable_target_specific_optimizations = 1;
}

// Chooses one of the built-in scripts from the link settings, so it must run after the options are
// final. The tests go from strongest to weakest: a relocatable link ignores everything below it,
// and a writable text segment or the lack of demand paging overrides the kind of output.
const char* arm_emul_select_script(int* is_file) {
  *is_file = 0;
  bool now = (link_info.flags & 0x8) != 0;
  bool combreloc = link_info.combreloc;
  // The relro-and-now scripts need both settings. As relro starts out true, "-z now" alone is
  // enough: an ordinary executable with combreloc on then gets script_S11 instead of script_S13.
  bool relro_now = link_info.relro && now;
  if (link_is_relocatable())
    return link_conf.ctor_sets ? script_S1 : script_S2;
  if (!link_conf.text_read_only)
    return script_S3;
  if (!link_conf.demand_paged)
    return script_S4;
  // In each of the three groups, switching combreloc off takes precedence, and relro_now no longer
  // matters.
  if (link_info.kind == ozmo_link_pie)
    return !combreloc ? script_S9 : relro_now ? script_S5 : script_S10;
  if (link_info.kind == ozmo_link_shared)
    return !combreloc ? script_S6 : relro_now ? script_S8 : script_S7;
  return !combreloc ? script_S12 : relro_now ? script_S11 : script_S13;
}

// Grows the caller's two option tables and appends this emulation's entries. ns and nl are the
// lengths without terminators, so the additions overwrite the old ends. Both tables must be heap
// blocks, as xrealloc may move them.
void arm_emul_extend_options(int ns, char** shortopts, int nl, struct option** longopts, int,
                             struct option**) {
  *shortopts = static_cast<char*>(xrealloc(*shortopts, ns + 6));
  // Six bytes are the five characters and the final null. A colon means that the letter before it
  // takes an argument, so 'z' and 'P' do and 'p' does not.
  memcpy(*shortopts + ns, "pz:P:", 6);
  *longopts = static_cast<struct option*>(xrealloc(*longopts, sizeof(struct option) * (nl + arm_long_count)));
  memcpy(*longopts + nl, arm_long_options, sizeof arm_long_options);
}

// Carries out one option by its code and returns false for a code that is not of this emulation.
// It reads the argument from getopt's global optarg, so it must be called before the next option
// is parsed.
bool arm_emul_take_option(int code) {
  switch (code) {
    case OPT_AUDIT:
      append_unique_to_path_list(&audit_list, optarg);
      break;
    case OPT_GROUP:
      link_info.flags_1 |= 0x4;
      link_info.unresolved_syms_in_objects = static_cast<ozmo_unresolved_kind>(link_info.unresolved_syms_in_objects | 3);
      link_info.unresolved_syms_in_shared_libs = static_cast<ozmo_unresolved_kind>(link_info.unresolved_syms_in_shared_libs | 3);
      break;
    case OPT_BUILD_ID:
      // The last --build-id wins, so the earlier copy is freed first. A bare --build-id leaves
      // optarg null and means "sha1", and "none" leaves the style null. The style is not checked
      // here.
      free(build_id_style);
      build_id_style = nullptr;
      if (!optarg)
        build_id_style = xstrdup("sha1");
      else if (strcmp(optarg, "none") != 0)
        build_id_style = xstrdup(optarg);
      break;
    case OPT_COMPRESS_DEBUG:
      // Unlike the other keyword options here, these names are compared without regard to case.
      if (strcasecmp(optarg, "none") == 0)
        link_info.compress_debug = 0;
      else if (strcasecmp(optarg, "zlib") == 0 || strcasecmp(optarg, "zlib-gabi") == 0)
        link_info.compress_debug = 5;
      else if (strcasecmp(optarg, "zlib-ovek") == 0)
        link_info.compress_debug = 3;
      else
        report_message("%P%F: invalid --compress-debug-sections option: `%s'\n", optarg);
      break;
    case OPT_DEPAUDIT:
      append_unique_to_path_list(&depaudit_list, optarg);
      break;
    case OPT_DISABLE_NEW_DTAGS:
      link_info.new_dtags = false;
      break;
    case OPT_ENABLE_NEW_DTAGS:
      link_info.new_dtags = true;
      break;
    case OPT_EH_FRAME_HDR:
      link_info.eh_frame_hdr_type = 1;
      break;
    case OPT_NO_EH_FRAME_HDR:
      link_info.eh_frame_hdr_type = 0;
      break;
    case OPT_EXCLUDE_LIBS:
      parse_exclude_libs(optarg);
      break;
    case OPT_HASH_STYLE:
      // Both flags are cleared first so that a later --hash-style replaces an earlier one instead
      // of adding to it.
      link_info.emit_hash = false;
      link_info.emit_zov_hash = false;
      if (strcmp(optarg, "sysv") == 0)
        link_info.emit_hash = true;
      else if (strcmp(optarg, "ovek") == 0)
        link_info.emit_zov_hash = true;
      else if (strcmp(optarg, "both") == 0)
        link_info.emit_hash = link_info.emit_zov_hash = true;
      else
        report_message("%P%F: invalid hash style `%s'\n", optarg);
      break;
    case OPT_NO_PIPELINE:
      // Accepted without effect; leaving the switch by break still returns true, so the option
      // counts as known.
      break;
    case OPT_Z:
      take_z_keyword(optarg);
      break;
    case OPT_THUMB_ENTRY:
      // Keeps the pointer itself, so the argument text must outlive its use by the back end. The
      // same holds for target2_type and in_implib_filename.
      arm_params.thumb_entry_symbol = optarg;
      break;
    case OPT_BE8:
      arm_params.byteswap_code = 1;
      break;
    case OPT_TARGET1_REL:
      arm_params.target1_is_rel = 1;
      break;
    case OPT_TARGET1_ABS:
      arm_params.target1_is_rel = 0;
      break;
    case OPT_TARGET2:
      arm_params.target2_type = optarg;
      break;
    case OPT_FIX_V4BX:
      // Shares its field with the interworking variant, which stores 2; whichever option comes
      // last decides.
      arm_params.fix_v4bx = 1;
      break;
    case OPT_FIX_V4BX_INTERWORKING:
      arm_params.fix_v4bx = 2;
      break;
    case OPT_USE_BLX:
      arm_params.use_blx = 1;
      break;
    case OPT_VFP11_DENORM_FIX:
      // An unrecognized name prints a message and leaves the earlier setting in place. The
      // --fix-stm32l4xx-629360 option behaves the same way.
      if (strcmp(optarg, "none") == 0)
        arm_params.vfp11_denorm_fix = 1;
      else if (strcmp(optarg, "scalar") == 0)
        arm_params.vfp11_denorm_fix = 2;
      else if (strcmp(optarg, "vector") == 0)
        arm_params.vfp11_denorm_fix = 3;
      else
        fprintf(stderr, gettext("Unrecognized VFP11 fix type '%s'.\n"), optarg);
      break;
    case OPT_STM32L4XX_FIX:
      // The argument is optional, and optarg is null when it is absent, so that test must come
      // before strcmp.
      if (!optarg || strcmp(optarg, "default") == 0)
        arm_params.stm32l4xx_fix = 1;
      else if (strcmp(optarg, "none") == 0)
        arm_params.stm32l4xx_fix = 0;
      else if (strcmp(optarg, "all") == 0)
        arm_params.stm32l4xx_fix = 2;
      else
        fprintf(stderr, gettext("Unrecognized STM32L4XX fix type '%s'.\n"), optarg);
      break;
    case OPT_NO_ENUM_SIZE_WARNING:
      arm_params.no_enum_size_warning = 1;
      break;
    case OPT_PIC_VENEER:
      arm_params.pic_veneer = 1;
      break;
    case OPT_STUB_GROUP_SIZE: {
      const char* end;
      stub_group_size = static_cast<int32_t>(ozmo_scan_vma(optarg, &end, 0));
      // A character left after the number makes the argument invalid.
      if (*end)
        report_message("%P%F: invalid number `%s'\n", optarg);
      break;
    }
    case OPT_NO_WCHAR_SIZE_WARNING:
      arm_params.no_wchar_size_warning = 1;
      break;
    case OPT_FIX_CORTEX_A8:
      arm_params.fix_cortex_a8 = 1;
      break;
    case OPT_NO_FIX_CORTEX_A8:
      arm_params.fix_cortex_a8 = 0;
      break;
    case OPT_NO_MERGE_EXIDX_ENTRIES:
      arm_params.merge_exidx_entries = 0;
      break;
    case OPT_FIX_ARM1176:
      arm_params.fix_arm1176 = 1;
      break;
    case OPT_NO_FIX_ARM1176:
      arm_params.fix_arm1176 = 0;
      break;
    case OPT_LONG_PLT:
      // Takes effect at once through a call, whereas the settings in arm_params wait for
      // arm_emul_setup_output.
      ozmo_elf32_arm_use_long_plt();
      break;
    case OPT_CMSE_IMPLIB:
      arm_params.cmse_implib = 1;
      break;
    case OPT_IN_IMPLIB:
      in_implib_filename = optarg;
      break;
    default:
      return false;
  }
  return true;
}

void arm_emul_print_options(FILE* f) {
  // Adjacent literals without a comma between them form one entry. Each entry is looked up in the
  // message catalogue as a whole, so splitting or rewording one loses its translation.
  static const char* const lines[] = {
      "  --thumb-entry=<sym>         Set the entry point to be Thumb symbol <sym>\n",
      "  --be8                       Output BE8 format image\n",
      "  --target1-rel               Interpret R_ARM_TARGET1 as R_ARM_REL32\n",
      "  --target1-abs               Interpret R_ARM_TARGET1 as R_ARM_ABS32\n",
      "  --target2=<type>            Specify definition of R_ARM_TARGET2\n",
      "  --fix-v4bx                  Rewrite BX rn as MOV pc, rn for ARMv4\n",
      "  --fix-v4bx-interworking     Rewrite BX rn branch to ARMv4 interworking veneer\n",
      "  --use-blx                   Enable use of BLX instructions\n",
      "  --vfp11-denorm-fix          Specify how to fix VFP11 denorm erratum\n",
      "  --fix-stm32l4xx-629360      Specify how to fix STM32L4XX 629360 erratum\n",
      "  --no-enum-size-warning      Don't warn about objects with incompatible\n"
      "                                enum sizes\n",
      "  --no-wchar-size-warning     Don't warn about objects with incompatible\n"
      "                                wchar_t sizes\n",
      "  --pic-veneer                Always generate PIC interworking veneers\n",
      "  --long-plt                  Generate long .plt entries\n"
      "                              to handle large .plt/.got displacements\n",
      "  --cmse-implib               Make import library to be a secure gateway import\n"
      "                                library as per ARMv8-M Security Extensions\n",
      "  --in-implib                 Import library whose symbols address must\n"
      "                                remain stable\n",
      "  --stub-group-size=N         Maximum size of a group of input sections that\n"
      "                               can be handled by one stub section.  A negative\n"
      "                               value locates all stubs after their branches\n"
      "                               (with a group size of -N), while a positive\n"
      "                               value allows two groups of input sections, one\n"
      "                               before, and one after each stub section.\n"
      "                               Values of +/-1 indicate the linker should\n"
      "                               choose suitable defaults.\n",
      "  --[no-]fix-cortex-a8        Disable/enable Cortex-A8 Thumb-2 branch erratum fix\n",
      "  --no-merge-exidx-entries    Disable merging exidx entries\n",
      "  --[no-]fix-arm1176          Disable/enable ARM1176 BLX immediate erratum fix\n",
  };
  for (const char* line : lines)
    fputs(gettext(line), f);
}

// Passes the --as-needed and --add-needed state in force for this input on to a shared library.
// The result is 0 on every path, so arm_emul_classify_input returns false.
int arm_emul_classify_input_impl(input_file_stmt* stmt) {
  ozmo* f = stmt->the_file;
  int lib_class = 0;
  // The bits combine: an input marked as needed but without file_add_needed gets 1 | 4 = 5, and
  // one with file_add_needed alone gets 0, in which case the class is not set.
  if (stmt->flags & file_as_needed)
    lib_class |= 1;
  if (!(stmt->flags & file_add_needed))
    lib_class |= 4;
  // The file handle may be null, and such an input counts as not shared.
  bool shared = f && (f->flags & DYNAMIC) != 0;
  if ((stmt->flags & file_just_syms) && shared)
    report_message("%P%F: --just-symbols may not be used on DSO: %B\n", f);
  if (shared && lib_class != 0)
    ozmo_elf_set_dyn_lib_class(f, lib_class);
  return 0;
}

bool arm_emul_classify_input(input_file_stmt* stmt) { return arm_emul_classify_input_impl(stmt) != 0; }

// Readies the output for ARM once its target is known: it checks the format, opens the import
// library, hands over the settings and creates the input for glue sections. The output file must
// already be open.
void arm_emul_setup_output() {
  ozmo* out = output_file_handle;
  if (!strstr(ozmo_get_target(out), "arm"))
    report_message("%F%X%P: error: Cannot change output format whilst linking ARM binaries.\n");
  if (in_implib_filename) {
    ozmo* implib = ozmo_openr(in_implib_filename, ozmo_get_target(out));
    if (!implib)
      report_message("%F%s: Can't open: %E\n", in_implib_filename);
    if (!ozmo_check_format(implib, ozmo_object))
      report_message("%F%s: Not a relocatable file: %E\n", in_implib_filename);
    // Must be stored before the next call, which passes arm_params to the back end.
    arm_params.in_implib_ozmo = implib;
  }
  ozmo_elf32_arm_set_target_params(out, &link_info, &arm_params);
  stub_file = add_input_file("linker stubs", lang_input_fake, nullptr);
  // The stub file is created with the output as its template and then given the same architecture
  // and machine, so that its sections suit the output.
  stub_file->the_file = ozmo_create("linker stubs", out);
  if (!stub_file->the_file || !ozmo_set_arch_mach(stub_file->the_file, ozmo_get_arch(out), ozmo_get_mach(out))) {
    report_message("%X%P: can not create OZMO %E\n");
    // On this path the stub file is neither added to the loaded files nor given glue sections.
    return;
  }
  // Marks the file as made by the linker before add_loaded_file puts it among the real inputs.
  stub_file->the_file->flags |= OZMO_LINKER_CREATED;
  add_loaded_file(stub_file);
  ozmo_elf32_arm_add_glue_sections_to_ozmo(stub_file->the_file, &link_info);
  ozmo_elf32_arm_get_ozmo_for_interworking(stub_file->the_file, &link_info);
}

// -lNAME prefers libNAME.so to libNAME.a in each directory.
bool arm_emul_search_shared_library(const char* arch, search_dir_record* dir, input_file_stmt* stmt) {
  // An input with an exact name is not tried as a shared library here.
  if (stmt->flags & file_exact_name)
    return false;
  return open_shared_candidate(dir->name, arch, stmt);
}

#include "earmelf_orphan.inc"

#include "earmelf_sizing.inc"

}  // namespace

// A const object at namespace scope has internal linkage in C++ by default; this declaration makes
// the record visible to other sources.
extern const emulation_record ARM_EMUL_RECORD;
// The table through which the linker calls this emulation. It is positional, so each hook must
// stay in the slot of its field in emulation_record. The default_ entries are shared
// implementations, and a null slot means that this emulation supplies no hook there.
const emulation_record ARM_EMUL_RECORD = {
    arm_emul_init_defaults,
    default_syslib,
    default_hll,
    arm_emul_after_options,
    arm_emul_inputs_opened,
    arm_emul_addresses_assigned,
    default_set_output_arch,
    default_choose_target,
    arm_emul_prepare_sizes,
    arm_emul_select_script,
    ARM_EMUL_NAME,
    ARM_EMUL_FORMAT,
    arm_emul_finish_link,
    arm_emul_setup_output,
    arm_emul_search_shared_library,
    arm_emul_home_orphan,
    arm_emul_plugins_loaded,
    nullptr,
    arm_emul_extend_options,
    arm_emul_take_option,
    nullptr,
    arm_emul_print_options,
    arm_emul_classify_input,
    nullptr,
    nullptr,
    nullptr,
};

