// libozmo, the linking half: the link description a linker fills
// (`link_record`), the callbacks the library reports through, the generic
// ELF linker hash table, link orders of output sections, adding the symbols
// of objects and archives, common symbols, relocation and the final link
// for ELF32 ARM in both byte orders, and the ELF and ARM operations an ARM
// emulation calls.
//
// A link, as the linker drives it:
//    out = ozmo_openw(name, "elf32-littlearm"); ozmo_set_format(out, ozmo_object);
//    link_record info; ozmo_link_record_init(&info); info.callbacks = &table;
//    info.hash = ozmo_link_hash_table_create(out); info.output_ozmo = out;
//    for each input: ozmo_link_add_input(&info, in); ozmo_link_add_symbols(in, &info);
//      (archives: ozmo_link_add_symbols pulls the members it needs, each
//       offered to callbacks->on_archive_member_added)
//    ozmo_define_common_symbol for each common entry (or leave them to the final link);
//    output sections: ozmo_make_section_anyway_with_flags(out, ...), vma/lma/size set,
//      contents described by ozmo_new_link_order(out, osec) records;
//    ozmo_final_link(out, &info); ozmo_close(out).
//
// Dynamic linking: shared libraries given as inputs are read for their
// dynamic symbols (ozmo_link_add_symbols); ozmo_elf_size_dynamic_sections
// makes and sizes the dynamic sections, PLT and GOT; the final link fills them.
#ifndef VELMOR_OZMO_LINK_H
#define VELMOR_OZMO_LINK_H

#include "ozmo/ozmo.h"

struct link_record;
struct ozmo_link_hash_entry;
struct ozmo_link_hash_table;

// ------------------------------------------------------------ callbacks
// The linker's table, called by position (see each entry's arguments).
// Every callback returns true to let the library go on.
struct link_callbacks_table {
  // 1: member, name of the symbol that pulled it in, out: replacement file
  // (set to the member itself, or to a plugin's file).  False: not added.
  bool (*on_archive_member_added)(link_record* info, ozmo* member, const char* name, ozmo** subsbfd);
  // 2: a second definition of h.
  void (*multiple_definition)(link_record* info, ozmo_link_hash_entry* h, ozmo* nbfd, ozmo_section* nsec,
                              ozmo_vma nval);
  // 3: a common symbol meets another definition or common (kind is the new
  // entry's ozmo_link_hash_type).
  void (*on_multiple_common)(link_record* info, ozmo_link_hash_entry* h, ozmo* nbfd, int ntype, ozmo_vma nsize);
  // 4: an element of a link-time set.
  void (*on_set_element)(link_record* info, ozmo_link_hash_entry* h, ozmo_reloc_code code, ozmo* abfd,
                         ozmo_section* sec, ozmo_vma value);
  // 5: a constructor (true) or destructor symbol.
  void (*on_constructor_symbol)(link_record* info, bool constructor, const char* name, ozmo* abfd,
                                ozmo_section* sec, ozmo_vma value);
  // 6: a warning symbol is referenced (symbol, file, section may be none).
  void (*on_link_warning)(link_record* info, const char* warning, const char* symbol, ozmo* abfd,
                          ozmo_section* sec, ozmo_vma address);
  // 7: an undefined reference; error false makes it a warning.
  void (*on_undefined_symbol)(link_record* info, const char* name, ozmo* abfd, ozmo_section* sec,
                              ozmo_vma address, bool error);
  // 8: a relocation did not fit (entry none for a local symbol).
  void (*reloc_overflow)(link_record* info, ozmo_link_hash_entry* entry, const char* name,
                         const char* reloc_name, ozmo_vma addend, ozmo* abfd, ozmo_section* sec,
                         ozmo_vma address);
  // 9
  void (*on_dangerous_reloc)(link_record* info, const char* message, ozmo* abfd, ozmo_section* sec,
                             ozmo_vma address);
  // 10
  void (*on_reloc_to_unoutput_symbol)(link_record* info, const char* name, ozmo* abfd, ozmo_section* sec,
                                      ozmo_vma address);
  // 11: a symbol in the notice table (or every symbol when notice_all) is
  // defined or referenced; entry none for an as-needed action (value is its code).
  bool (*on_symbol_notice)(link_record* info, ozmo_link_hash_entry* h, ozmo_link_hash_entry* inh, ozmo* abfd,
                           ozmo_section* sec, ozmo_vma value, uint32_t flags);
  // 12-14: the linker's message printer.
  void (*report_message)(const char* fmt, ...);
  void (*print_info)(const char* fmt, ...);
  void (*print_to_map)(const char* fmt, ...);
  // 15: the statement tree's segment-assignment override (none: the library's).
  void (*override_segment_assignment)(void);
};

// ------------------------------------------------------------ hash table
enum ozmo_link_hash_type : unsigned char {
  ozmo_link_hash_new = 0,        // made by a lookup, nothing known yet
  ozmo_link_hash_undefined = 1,
  ozmo_link_hash_undefweak = 2,
  ozmo_link_hash_defined = 3,
  ozmo_link_hash_defweak = 4,
  ozmo_link_hash_common = 5,
  ozmo_link_hash_indirect = 6,   // u.i.link names the real entry
  ozmo_link_hash_warning = 7,    // u.i.link: the entry the warning is about
};

// ARM branch type of a defined function symbol.
enum ozmo_arm_branch_type : unsigned char { ST_BRANCH_TO_ARM = 0, ST_BRANCH_TO_THUMB = 1, ST_BRANCH_LONG = 2,
                                            ST_BRANCH_UNKNOWN = 3 };

// (Members ordered so that little needs padding: a link
// of many files makes hundreds of thousands.)
struct ozmo_link_hash_entry {
  ozmo_hash_entry root;          // root.string is the name
  ozmo_link_hash_type type;
  bool non_ir_ref_regular;       // referenced from a regular (non-plugin) object
  bool non_ir_ref_dynamic;
  bool linker_def;               // defined by the linker (start/stop, script)
  bool ldscript_def;             // defined by a script assignment
  bool rel_from_abs;
  // The ELF part (its flags below).
  unsigned char elf_type;        // STT_*
  unsigned char other;           // st_other (visibility in the low two bits)
  ozmo_link_hash_entry* undef_next;  // the table's undefined list (undefined and undefweak)
  union {
    struct { ozmo* abfd; } undef;                         // referring file (undefined, undefweak)
    struct { ozmo_section* section; ozmo_vma value; } def; // defined, defweak
    struct { ozmo_link_hash_entry* link; const char* warning; } i;  // indirect, warning
    struct { ozmo_size size; unsigned alignment_power; ozmo_section* section; ozmo* abfd; } c;  // common
  } u;
  ozmo_arm_branch_type branch_type;
  bool ref_regular, def_regular, ref_dynamic, def_dynamic;
  bool ref_regular_nonweak;      // a regular object's reference is not weak
  bool forced_local, hidden, needs_plt, mark, marker;
  // (A 32-bit output's dynamic symbol index, PLT and GOT offsets fit 32 bits.)
  int32_t dynindx;               // -1: not in the dynamic symbols
  ozmo_size size;                // st_size
  long indx;                     // output symbol index (-1: none yet, -2: not output)
  // Dynamic linking: the entry's place in the linker-made .plt and .got
  // (-1: none), and the version of the shared library's definition taken.
  int32_t plt_offset;
  int32_t got_offset;
  ozmo* def_file;                // the file whose definition prevails (also for commons)
  ozmo_symbol** output_slot;     // the final link's output symbol (library's)
  const char* dyn_version;
};

struct ozmo_link_hash_table {
  ozmo_hash_table table;         // of ozmo_link_hash_entry
  ozmo_link_hash_entry* undefs;  // the undefined list (may hold entries no longer undefined)
  ozmo_link_hash_entry* undefs_tail;
  bool is_elf;                   // the generic ELF table (always, here)
  ozmo* output;
  ozmo* dynobj;                  // file holding the dynamic sections (none: static link)
  ozmo_section* eh_frame_hdr;
  void* internal;                // the library's own state of the link
};

// Creates the table for a link whose output is out; none with an error.
ozmo_link_hash_table* ozmo_link_hash_table_create(ozmo* out);
void ozmo_link_hash_table_free(ozmo_link_hash_table* table);
// Looks name up; with create makes a new entry (type new), copying the name
// when copy; follow goes through indirect and warning entries.  None when
// not found (or when creating fails, with an error).
ozmo_link_hash_entry* ozmo_link_hash_lookup(ozmo_link_hash_table* table, const char* name, bool create,
                                            bool copy, bool follow);
// The same, applying --wrap (info->wrap_hash): undefined references to a
// wrapped symbol X go to "__wrap_X", to "__real_X" go to X.
ozmo_link_hash_entry* ozmo_wrapped_link_hash_lookup(ozmo* abfd, link_record* info, const char* name,
                                                    bool create, bool copy, bool follow);
// Every entry (false from func stops the walk).
void ozmo_link_hash_traverse(ozmo_link_hash_table* table, bool (*func)(ozmo_link_hash_entry*, void*),
                             void* info);
// The entries want(h) picks, want asked of every entry on the link's
// threads; then func(h, data) for each picked, on the caller's thread and
// in the order ozmo_link_hash_traverse visits them.  want may read entries
// only.
void ozmo_link_hash_traverse_picked(link_record* info, bool (*want)(const ozmo_link_hash_entry*),
                                    void (*func)(ozmo_link_hash_entry*, void*), void* data);
// Appends h to the table's undefined list.
void ozmo_link_add_undef(ozmo_link_hash_table* table, ozmo_link_hash_entry* h);
// Drops entries from the undefined list that are no longer undefined.
void ozmo_link_repair_undef_list(ozmo_link_hash_table* table);
// Reads a file's symbols for the generic linker (true when there are none too).
bool ozmo_generic_link_read_symbols(ozmo* abfd);

// ------------------------------------------------------------ the link record
// A chain of names (the garbage-collection roots).
struct ozmo_name_list {
  ozmo_name_list* next;
  const char* name;
};

enum ozmo_link_kind : unsigned char { ozmo_link_executable = 0, ozmo_link_pie = 1, ozmo_link_relocatable = 2,
                                      ozmo_link_shared = 3 };
enum ozmo_strip_kind : unsigned char { strip_none = 0, strip_debugger = 1, strip_some = 2, strip_all = 3 };
enum ozmo_discard_kind : unsigned char { discard_sec_merge = 0, discard_none = 1, discard_l = 2,
                                         discard_all = 3 };
enum ozmo_unresolved_kind : unsigned char { RM_NOT_YET_SET = 0, RM_IGNORE = 1, RM_WARN = 2, RM_ERROR = 3 };

struct link_record {
  ozmo_link_kind kind;           // executable, pie, relocatable (-r), shared
  const link_callbacks_table* callbacks;
  ozmo* output_ozmo;
  ozmo_link_hash_table* hash;
  // The input chain: each file once, through ozmo::link_next (ozmo_link_add_input).
  ozmo* input_ozmos;
  ozmo** input_ozmos_tail;       // &last->link_next (&input_ozmos when empty)
  const char* init_function;     // "_init"
  const char* fini_function;     // "_fini"
  // --gc-sections: the symbols whose sections are kept (entry, -u, init, fini).
  const ozmo_name_list* gc_sym_list;
  // Name tables (string hash tables of plain entries), none when unused.
  ozmo_hash_table* notice_hash;  // -y
  ozmo_hash_table* ignore_hash;  // unresolved symbols not reported
  ozmo_hash_table* wrap_hash;    // --wrap
  ozmo_hash_table* keep_hash;    // --retain-symbols-file
  bool notice_all;               // every symbol goes to on_symbol_notice (cref)
  ozmo_strip_kind strip;
  ozmo_discard_kind discard;
  ozmo_unresolved_kind unresolved_syms_in_objects;
  ozmo_unresolved_kind unresolved_syms_in_shared_libs;
  bool allow_multiple_definition;
  bool allow_undefined_version;  // 1
  bool keep_memory;              // 1
  bool strip_discarded;          // 1
  bool combreloc;                // 1
  bool emit_relocs;              // -q
  bool gc_sections;
  bool print_gc_sections;
  bool gc_keep_exported;         // a program's visible definitions are roots too
  bool resolve_section_groups;
  bool check_relocs_after_open_input;
  bool traditional_format;
  bool export_dynamic;
  bool symbolic;
  bool relro;
  bool execstack, noexecstack;
  bool new_dtags;                // 0
  bool emit_hash;                // 1 (SysV hash)
  bool emit_zov_hash;
  bool no_ld_generated_unwind_info;
  bool warn_shared_textrel, error_textrel;
  bool nocopyreloc;
  bool wrap_char_set;
  unsigned char eh_frame_hdr_type;  // 0 none, 1 DWARF, 2 compact
  unsigned char common_type;     // 0 unchanged, 1 STT_COMMON, 2 not STT_COMMON
  char path_separator;           // ':'
  char wrap_char;
  int relax_pass;                // 1
  int relax_trip;
  signed char disable_target_specific_optimizations;  // relaxation setting: -1 unset, 0 --relax, 2 --no-relax
  signed char textrel_check, dynamic_undefined_weak, indirect_extern_access;  // tri-states, -1 unset
  int spare_dynamic_tags;        // 5
  uint32_t flags;                // DT_FLAGS
  uint32_t flags_1;              // DT_FLAGS_1
  ozmo_vma stacksize;
  ozmo_vma relro_start, relro_end;
  ozmo* out_implib_ozmo;         // --out-implib output
  int compress_debug;            // 0 none, 3 zlib-ovek, 5 zlib-gabi
  void* internal;                // the library's own state of this link
  // Version scripts and dynamic lists (the linker builds them; the library
  // applies them to the dynamic symbols of the output).
  struct ozmo_version_tree* version_info;
  struct ozmo_dynamic_list* dynamic_list;
  bool dynamic_data;             // data symbols stay dynamic (--dynamic-list-data)
};

// ------------------------------------------------------------ versions
// A pattern of a version node or dynamic list.
struct ozmo_version_expr {
  ozmo_version_expr* next;
  const char* pattern;
  unsigned char flags;           // bit 0 literal; bits 3-5 the language: 1 C, 2 C++, 4 Java
};
struct ozmo_version_expr_head {
  ozmo_version_expr* list;
  void* htab;                    // the literal patterns by text (the linker's table)
  ozmo_version_expr* remaining;  // the first glob pattern
  unsigned mask;                 // the languages present
};
struct ozmo_version_tree;
struct ozmo_version_deps {
  ozmo_version_deps* next;
  ozmo_version_tree* version_needed;
};
// The next pattern of head after prev that matches a symbol name (none: no more).
typedef ozmo_version_expr* (*ozmo_version_match)(ozmo_version_expr_head* head, ozmo_version_expr* prev,
                                                  const char* sym);
struct ozmo_version_tree {
  ozmo_version_tree* next;
  const char* name;              // "" for the anonymous version
  unsigned vernum;
  ozmo_version_expr_head globals;
  ozmo_version_expr_head locals;
  ozmo_version_deps* deps;
  long name_indx;
  bool used;
  ozmo_version_match match;
};
struct ozmo_dynamic_list {
  ozmo_version_expr_head head;
  ozmo_version_match match;
};

// The defaults above.
void ozmo_link_record_init(link_record* info);
// Appends an input to info's chain (once; a second append is refused with false).
bool ozmo_link_add_input(link_record* info, ozmo* input);

// ------------------------------------------------------------ link orders
enum ozmo_link_order_type : unsigned char {
  ozmo_undefined_link_order = 0,
  ozmo_indirect_link_order = 1,  // the contents of one input section
  ozmo_data_link_order = 2,      // literal bytes, repeated over the size
  ozmo_section_reloc_link_order = 3,
  ozmo_symbol_reloc_link_order = 4,
};
struct ozmo_link_order_reloc {
  ozmo_reloc_code reloc;
  union {
    ozmo_section* section;       // section relocation
    const char* name;            // symbol relocation
  } u;
  ozmo_vma addend;
};
struct ozmo_link_order {
  ozmo_link_order* next;
  ozmo_link_order_type type;
  ozmo_vma offset;               // in the output section (octets)
  ozmo_size size;
  union {
    struct { ozmo_section* section; } indirect;
    struct { unsigned char* contents; unsigned size; } data;  // pattern and its length
    struct { ozmo_link_order_reloc* p; } reloc;
  } u;
};
// A new link order (undefined kind, zeroed) appended to osec's list; none
// with an error.  For reloc kinds the caller fills u.reloc.p from
// ozmo_alloc(out, sizeof(ozmo_link_order_reloc)).
ozmo_link_order* ozmo_new_link_order(ozmo* out, ozmo_section* osec);
// The link orders of an output section.
ozmo_link_order* ozmo_section_link_orders(const ozmo_section* osec);

// ------------------------------------------------------------ link steps
// Adds the symbols of an object or archive to the link (archives: pulls the
// members that define undefined symbols until nothing more is pulled).
bool ozmo_link_add_symbols(ozmo* abfd, link_record* info);
// Duplicate COMDAT groups and link-once sections: a later copy gets the
// absolute section as output section (discarded).
bool ozmo_section_already_linked_table_init(void);
void ozmo_section_already_linked_table_free(void);
bool ozmo_section_already_linked(ozmo* abfd, ozmo_section* sec, link_record* info);
// --just-symbols: the section's symbols are absolute and it is not output.
void ozmo_link_just_syms(ozmo* abfd, ozmo_section* sec, link_record* info);
bool ozmo_is_group_section(ozmo* abfd, const ozmo_section* sec);
// A common symbol becomes a definition in the input's COMMON section
// (allocated by the library: "COMMON" in the defining file).
bool ozmo_define_common_symbol(ozmo* out, link_record* info, ozmo_link_hash_entry* h);
// "__start_SEC"/"__stop_SEC": defines name in sec when it is referenced and
// undefined; the entry, or none when nothing was defined.
ozmo_link_hash_entry* ozmo_define_start_stop(link_record* info, const char* name, ozmo_section* sec);
// Input check: merges an input's ARM attributes and header flags into the output.
bool ozmo_merge_private_ozmo_data(ozmo* ibfd, link_record* info);
// --gc-sections: the allocated input sections that nothing reaches from
// the roots (info->gc_sym_list, KEEP sections, init/fini arrays, notes,
// sections of an exported symbol's name with __start_/__stop_ users)
// get the excluded flag; with print_gc_sections each is listed through
// callbacks->print_info ("%P: removing unused section '%A' in file '%B'\n").
bool ozmo_gc_sections(ozmo* out, link_record* info);
// SEC_MERGE sections of a final link: each distinct entry kept once.
bool ozmo_merge_sections(ozmo* out, link_record* info);
bool ozmo_link_check_relocs(ozmo* abfd, link_record* info);
// Runs work(i, data) for each i below n on the link's threads (in order on
// the caller's thread when it has none) and returns once all are done.
void ozmo_link_run_pieces(link_record* info, size_t n, void (*work)(size_t i, void* data), void* data);
// Symbols of excluded output sections move to a kept neighbour.
void _ozmo_fix_excluded_sec_syms(ozmo* out, link_record* info);
// INPUT_SECTION_FLAGS.
struct ozmo_flag_info_list {
  bool negated;
  const char* name;
  bool valid;
  ozmo_flag_info_list* next;
};
struct ozmo_flag_info {
  uint32_t only_with_flags;      // ELF sh_flags bits the section must have
  uint32_t not_with_flags;       // and must not have
  ozmo_flag_info_list* flag_list;
  bool flags_initialized;
};
// True when sec passes the flag test (unknown names are reported once).
bool ozmo_lookup_section_flags(link_record* info, ozmo_flag_info* finfo, ozmo_section* sec);
// A PHDRS entry of the script (kept in order).
bool ozmo_record_phdr(ozmo* out, unsigned long type, bool flags_valid, uint32_t flags, bool at_valid,
                      ozmo_vma at, bool includes_filehdr, bool includes_phdrs, unsigned count,
                      ozmo_section** secs);
// Small-data size (-G); kept, no ARM use.
void ozmo_set_gp_size(ozmo* abfd, unsigned size);
unsigned ozmo_get_gp_size(ozmo* abfd);
// Ids of linker-made files from a range of their own (plugins' IR files).
extern int ozmo_use_reserved_id;
// SIZEOF_HEADERS: the file header and the program headers the output gets
// (an estimate from its sections until the segments are mapped).
ozmo_size ozmo_sizeof_headers(ozmo* out, link_record* info);
// Relocates the input sections into the output sections described by their
// link orders and writes the output: a static executable with its program
// headers, or with -r a relocatable object keeping the relocations.  The
// link orders go with it: none of the output's sections has any after it.
bool ozmo_final_link(ozmo* out, link_record* info);

// ------------------------------------------------------------ ELF operations
// Two sections may share an output section (ELF types and flags).
bool _ozmo_elf_match_sections_by_type(ozmo* abfd, const ozmo_section* asec, ozmo* bbfd,
                                      const ozmo_section* bsec);
// The TLS output segment's first section (none without one).
ozmo_section* _ozmo_elf_tls_setup(ozmo* out, link_record* info);
void _ozmo_elf_link_hash_hide_symbol(link_record* info, ozmo_link_hash_entry* h, bool force_local);
bool ozmo_elf_record_link_assignment(ozmo* out, link_record* info, const char* name, bool provide,
                                     bool hidden);
// Segments: cleared maps are made again by _ozmo_elf_map_sections_to_segments.
void ozmo_elf_clear_segment_map(ozmo* out);
bool ozmo_elf_has_script_phdrs(ozmo* out);
ozmo_size ozmo_elf_get_program_header_size(ozmo* out);
void ozmo_elf_set_program_header_size(ozmo* out, ozmo_size size);
bool _ozmo_elf_map_sections_to_segments(ozmo* out, link_record* info);
// .eh_frame/.stab editing: 1 changed sizes, 0 nothing, -1 error.
int ozmo_elf_discard_info(ozmo* out, link_record* info);
// Build-id note: the library calls write_note after the contents are written.
bool ozmo_elf_set_build_id(ozmo* out, ozmo_section* note, const char* style, bool (*write_note)(ozmo* out));
ozmo_section* ozmo_elf_build_id_section(ozmo* out);
const char* ozmo_elf_build_id_style(ozmo* out);
// Feeds the output's written contents to a digest (the build-id hashing routine).
bool ozmo_elf_checksum_contents(ozmo* out, void (*process)(const void* data, size_t size, void* state),
                                void* state);
// The dynamic-section flags of the format (for linker-made sections).
uint32_t ozmo_elf_dynamic_sec_flags(ozmo* abfd);

// Dynamic linking: the needed libraries of the shared inputs, their run
// paths and sonames, the dynamic-library class of a shared input, and the
// sizing of the dynamic sections (nothing to do for a static link).
struct ozmo_link_needed_list {
  ozmo_link_needed_list* next;
  ozmo* by;                      // the needing file; none for the output's own
  const char* name;
};
typedef ozmo_link_needed_list ozmo_link_runpath_list;  // name: the path list
ozmo_link_needed_list* ozmo_elf_get_needed_list(ozmo* out, link_record* info);
bool ozmo_elf_get_ozmo_needed_list(ozmo* abfd, ozmo_link_needed_list** list);
ozmo_link_runpath_list* ozmo_elf_get_runpath_list(ozmo* out, link_record* info);
void ozmo_elf_set_dt_needed_name(ozmo* abfd, const char* name);
const char* ozmo_elf_get_dt_soname(ozmo* abfd);
void ozmo_elf_set_dyn_lib_class(ozmo* abfd, int lib_class);
int ozmo_elf_get_dyn_lib_class(ozmo* abfd);
const char* ozmo_elf_get_dt_audit(ozmo* abfd);
bool ozmo_elf_size_dynamic_sections(ozmo* out, const char* soname, const char* rpath, const char* filter_shlib,
                                    const char* audit, const char* depaudit,
                                    const char* const* auxiliary_filters, link_record* info,
                                    ozmo_section** sinterpptr);
bool ozmo_elf_size_dynsym_hash_dynstr(ozmo* out, link_record* info);
bool ozmo_elf_parse_eh_frame_entries(ozmo* abfd, link_record* info);

// ------------------------------------------------------------ ARM operations
// The emulation's settings, handed over once (ozmo_elf32_arm_set_target_params).
struct ozmo_elf32_arm_params {
  const char* thumb_entry_symbol;
  int byteswap_code;             // --be8
  int target1_is_rel;
  const char* target2_type;      // "got-rel", "abs", "rel"
  int fix_v4bx;                  // 0, 1, 2
  int use_blx;
  int vfp11_denorm_fix;          // 0 library default, 1 none, 2 scalar, 3 vector
  int stm32l4xx_fix;
  int no_enum_size_warning;
  int no_wchar_size_warning;
  int pic_veneer;
  int fix_cortex_a8;             // -1 not given
  int fix_arm1176;
  int merge_exidx_entries;
  int cmse_implib;
  ozmo* in_implib_ozmo;
};
void ozmo_elf32_arm_set_target_params(ozmo* out, link_record* info, ozmo_elf32_arm_params* params);
bool ozmo_elf32_arm_add_glue_sections_to_ozmo(ozmo* abfd, link_record* info);
bool ozmo_elf32_arm_get_ozmo_for_interworking(ozmo* abfd, link_record* info);
void ozmo_elf32_arm_set_byteswap_code(link_record* info, int byteswap_code);
void ozmo_elf32_arm_set_vfp11_fix(ozmo* out, link_record* info);
void ozmo_elf32_arm_set_stm32l4xx_fix(ozmo* out, link_record* info);
void ozmo_elf32_arm_set_cortex_a8_fix(ozmo* out, link_record* info);
void ozmo_elf32_arm_keep_private_stub_output_sections(link_record* info);
void ozmo_elf32_arm_init_maps(ozmo* abfd);
bool ozmo_elf32_arm_process_before_allocation(ozmo* abfd, link_record* info);
bool ozmo_elf32_arm_vfp11_erratum_scan(ozmo* abfd, link_record* info);
bool ozmo_elf32_arm_stm32l4xx_erratum_scan(ozmo* abfd, link_record* info);
bool ozmo_elf32_arm_allocate_interworking_sections(link_record* info);
void ozmo_elf32_arm_vfp11_fix_veneer_locations(ozmo* abfd, link_record* info);
void ozmo_elf32_arm_stm32l4xx_fix_veneer_locations(ozmo* abfd, link_record* info);
void ozmo_elf32_arm_use_long_plt(void);
// Exception-index coverage of the sorted code sections; true when sizes
// changed, resized_in (may be none) then told once of each output section
// holding a section whose size changed.
bool elf32_arm_fix_exidx_coverage(ozmo_section** text_section_order, unsigned num_text_sections,
                                  link_record* info, bool merge_exidx_entries,
                                  void (*resized_in)(ozmo_section* output_section) = nullptr);
// Long-branch and interworking stubs.  -1 error, 0 no stubs possible, 1 go on.
int elf32_arm_setup_section_lists(ozmo* out, link_record* info);
void elf32_arm_next_input_section(link_record* info, ozmo_section* isec);
bool elf32_arm_size_stubs(ozmo* out, ozmo* stub_ozmo, link_record* info, int32_t group_size,
                          ozmo_section* (*add_stub_section)(const char* name, ozmo_section* output_section,
                                                            ozmo_section* after_input_section,
                                                            unsigned alignment_power),
                          void (*layout_sections_again)(void));
bool elf32_arm_build_stubs(link_record* info);

#endif
