// Input objects: the common object services, ELF identification, object
// creation and the input object list.
#include "object.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "diagnostics.h"
#include "dirsearch.h"
#include "dynobj.h"
#include "incremental.h"
#include "incremental_base.h"
#include "options.h"
#include "parameters.h"
#include "plugin.h"
#include "support/alloc.h"
#include "target.h"
#include "target_select.h"

namespace vantor {

// ---------------------------------------------------------------- read data

Read_symbols_result::~Read_symbols_result() {
  // Deleting a null pointer does nothing, so a result that filled only some of these is destroyed
  // the same way as a full one, provided the rest are null.
  delete section_headers;
  delete section_names;
  delete symbols;
  delete symbol_names;
  delete versym;
  delete verdef;
  delete verneed;
}

// ---------------------------------------------------------------- Object

Object::Object(const std::string& name, Input_file* input, bool is_dynamic, int64_t offset)
    : name_(name), input_file_(input), offset_(offset) {
  if (is_dynamic) flags_ |= IS_DYNAMIC;
  // An object may have no input file. Where it has one, the count taken here must be matched by
  // exactly one remove_object in the destructor, since shares_input_file decides by that count.
  if (input != nullptr) {
    input->file().add_object();
    if (input->is_under_system_path()) flags_ |= IN_SYSTEM_DIRECTORY;
    if (input->position_options().as_needed) flags_ |= AS_NEEDED;
  }
}

Object::~Object() {
  if (input_file_ != nullptr) input_file_->file().remove_object();
  // Entries that were never decompressed, or were released, hold null here, which free accepts.
  if (compressed_ != nullptr)
    for (auto& e : *compressed_) free(e.second.contents);
}

// Formats the caller's message first, then hands it to link_error as a "%s" argument behind the
// object's name. A percent sign in a section or file name is thus printed and not read as a
// directive. Callers leave the object's name out of FORMAT.
void Object::report_error(const char* format, ...) const {
  va_list args;
  va_start(args, format);
  char* text = nullptr;
  if (vasprintf(&text, format, args) < 0) link_out_of_memory();
  va_end(args);
  link_error("%s: %s", name_.c_str(), text);
  free(text);
}

// Counts the Objects alive on the file now, this one included, so the answer can change as others
// are created or destroyed.
bool Object::shares_input_file() const {
  return input_file_ != nullptr && input_file_->file().object_count() > 1;
}

// START counts from the object's own beginning in the file. The tests subtract instead of adding,
// so huge values from a damaged header cannot wrap around. With a file of 1000 bytes and an object
// at 200, room is 800: start 700 with size 200 fails because 200 > 100. A negative offset_ turns
// into a huge base and is refused at once.
bool Object::range_in_file(uint64_t start, uint64_t size) const {
  if (input_file_ == nullptr) return false;
  uint64_t file_size = input_file_->file().filesize();
  uint64_t base = static_cast<uint64_t>(offset_);
  if (base > file_size) return false;
  uint64_t room = file_size - base;
  return start <= room && size <= room - start;
}

// The object's offset goes in as the view's base, so callers pass offsets relative to the object.
// The pointer lasts only while the file is locked.
const unsigned char* Object::map_file_range(uint64_t start, uint64_t size, bool aligned,
                                            bool cache) {
  if (input_file_ == nullptr) report_internal_error(__FILE__, __LINE__, "input_file");
  return input_file_->file().view_bytes(static_cast<uint64_t>(offset_), start, size, aligned,
                                        cache);
}

std::pair<int64_t, int64_t> Object::do_input_file_mtime() {
  if (input_file_ == nullptr) report_internal_error(__FILE__, __LINE__, "input_file");
  return input_file_->file().file_mtime();
}

// The index table is built at the first symbol that needs it. *is_ordinary is set to true even
// when the lookup fails and returns SHN_UNDEF.
unsigned Object::resolve_extended_shndx(unsigned symndx, bool* is_ordinary) {
  if (xindex_ == nullptr) xindex_.reset(do_initialize_xindex());
  *is_ordinary = true;
  return xindex_->lookup_symbol_shndx(this, symndx);
}

// Returns the section's bytes in one of three ways: the file's view if the section is not in
// compressed_, the copy kept in the map if there is one, or a new buffer. Only the last sets
// *is_new, and as that buffer is not entered in the map, it is then the caller's to free.
const unsigned char* Object::uncompressed_section_bytes(unsigned shndx, uint64_t* size,
                                                        bool* is_new) {
  const unsigned char* contents = do_section_contents(shndx, size, false);
  *is_new = false;
  if (compressed_ == nullptr) return contents;
  auto p = compressed_->find(shndx);
  if (p == compressed_->end()) return contents;
  // This copy still belongs to the object: it lasts until release_decompressed_sections or the
  // destructor, and the caller must not free it.
  if (p->second.contents != nullptr) {
    *size = p->second.size;
    return p->second.contents;
  }
  uint64_t out_size = p->second.size;
  // A section that expands to nothing still gets one byte, so the result does not depend on what
  // an allocation of zero bytes returns.
  unsigned char* buffer = static_cast<unsigned char*>(xmalloc(out_size == 0 ? 1 : out_size));
  // *size still holds the compressed length from do_section_contents here. It may be replaced by
  // out_size only after this call.
  if (!decompress_input_section(contents, *size, buffer, out_size, elfsize(), is_big_endian(),
                                p->second.flags)) {
    report_error(_("could not decompress section %s"), do_section_name(shndx).c_str());
    // The caller reads the buffer all the same: never hand it stale memory.
    memset(buffer, 0, out_size);
  }
  *size = out_size;
  *is_new = true;
  return buffer;
}

// Frees the kept copies but leaves the entries with their sizes and flags, so a later
// uncompressed_section_bytes decompresses again, into a buffer for its caller. The pointers must
// become null, or the destructor would free them twice.
void Object::release_decompressed_sections() {
  if (compressed_ == nullptr) return;
  for (auto& e : *compressed_) {
    free(e.second.contents);
    e.second.contents = nullptr;
  }
}

// Takes the symbol from the section's name and the message from its contents: ".zov.warning.foo"
// holding "do not use" records that text for foo. An empty or unreadable section records the
// symbol's name as the text. The result tells only whether the name had the prefix.
bool Object::take_warning_section(const char* name, unsigned shndx, Global_symbol_table* symtab) {
  static constexpr char prefix[] = ".zov.warning.";
  if (strncmp(name, prefix, sizeof(prefix) - 1) != 0) return false;
  const char* symbol = name + sizeof(prefix) - 1;
  uint64_t size = 0;
  const unsigned char* contents = do_section_contents(shndx, &size, false);
  // The contents need not end in a null byte, so strnlen stops at the section's size. Bytes after
  // a first null are dropped.
  std::string text = size == 0 || contents == nullptr
                         ? std::string(symbol)
                         : std::string(reinterpret_cast<const char*>(contents),
                                       strnlen(reinterpret_cast<const char*>(contents), size));
  symtab->warnings().record_warning(symtab, symbol, this, text);
  return true;
}

// Returns whether NAME is one of the two marker sections. Each sets its own flag and clears
// nothing, so an object that has both sections ends up with both flags.
bool Object::note_split_stack_section(const char* name) {
  if (strcmp(name, ".note.ZOV-split-stack") == 0) {
    flags_ |= USES_SPLIT_STACK;
    return true;
  }
  if (strcmp(name, ".note.ZOV-no-split-stack") == 0) {
    flags_ |= HAS_NO_SPLIT_STACK;
    return true;
  }
  return false;
}

// Undoes the placing of an input section: it leaves its output section, loses its mapping and
// offset, and the relocations kept for it are dropped. A section without a real output section is
// left as it is. One that is mapped but that its output section does not know is an internal
// error.
void Relobj::discard_placed_section(unsigned shndx) {
  Output_section* os = output_section(shndx);
  if (!is_real_output_section(os)) return;
  if (!os->remove_input_section(this, shndx))
    report_internal_error(__FILE__, __LINE__, "discard_placed_section");
  output_sections_[shndx] = nullptr;
  set_output_section_offset(shndx, invalid_address);
  // Entries are indexed by relocation section, whose sh_info names the section it applies to, so
  // all of them are searched for SHNDX. Section 0 is the ELF null section and is passed over.
  for (unsigned r = 1; r < relocatable_relocs_.size(); ++r)
    if (relocatable_relocs_[r] != nullptr && do_section_header(r).sh_info == shndx)
      relocatable_relocs_[r]->discard_all();
}

namespace {

// A name kept by collection: its prefix, and what the rest must hold (or
// null); by the prefix's second character.
struct Kept_name {
  // Null marks a slot of kept_names that no prefix uses.
  const char* prefix = nullptr;
  const char* within = nullptr;
};

// Built at compile time and indexed by the character after the dot, so it has room for one prefix
// per character: a second entry with the same one would silently replace the first. That is why
// ".dtors", which collides with ".data", is missing here and handled in section_name_always_kept.
constexpr std::array<Kept_name, 128> kept_names = [] {
  std::array<Kept_name, 128> t{};
  for (Kept_name k : {Kept_name{".ctors"}, Kept_name{".data", "personality"}, Kept_name{".note"},
                      Kept_name{".init"}, Kept_name{".fini"}, Kept_name{".halc_except_table"},
                      Kept_name{".jcr"}, Kept_name{".preinit_array"},
                      Kept_name{".text", "personality"}, Kept_name{".sdata", "personality"},
                      Kept_name{".zov.linkonce.d", "personality"},
                      Kept_name{".rodata", "nptl_version"}})
    t[static_cast<unsigned char>(k.prefix[1])] = k;
  return t;
}();

}  // namespace

// Matches by prefix, so ".init_array" is kept through ".init". Where the entry also has a second
// string, that must occur somewhere in the name: ".text.__gxx_personality_v0" is kept,
// ".text.main" is not.
bool Relobj::section_name_always_kept(const char* name) {
  // Every name kept starts with a dot, and the second character (the
  // third for .d) tells which it may be: one comparison at most, inline,
  // before any search (this is asked of every section of a collecting link).
  unsigned char second = static_cast<unsigned char>(name[0] == '.' ? name[1] : 0);
  // Characters of 128 and above lie past the table. A name without a leading dot gives 0, whose
  // slot is empty, and fails the null test below.
  if (second >= kept_names.size()) return false;
  Kept_name k = kept_names[second];
  // Reading name[2] stays within the string, because name[1] is known to be 'd' and not the
  // terminator.
  if (second == 'd' && name[2] == 't') k = Kept_name{".dtors"};
  if (k.prefix == nullptr) return false;
  // The first two characters were already matched by the choice of slot. A name shorter than the
  // prefix fails at its own null byte, so nothing past it is read.
  for (size_t i = 2; k.prefix[i] != '\0'; ++i)
    if (name[i] != k.prefix[i]) return false;
  return k.within == nullptr || strstr(name, k.within) != nullptr;
}

// ---------------------------------------------------------------- extended indexes

void Extended_shndx_table::read_symtab_xindex(Object* object, unsigned shndx,
                                              const unsigned char* headers) {
  // The table is filled once and never merged with a second section. Errors leave it empty, and
  // each later lookup then reports its symbol as out of range.
  vantor_assert(indexes_.empty());
  const unsigned char* contents = nullptr;
  uint64_t size = 0;
  bool big = object->is_big_endian();
  // HEADERS, when given, is the raw section header table. Its entries are decoded in place by
  // class and byte order, 40 bytes each for 32-bit and 64 for 64-bit, so section 3 of a 64-bit
  // object starts at byte 192. Without it the object finds the section itself.
  if (headers != nullptr) {
    elf::Shdr h{};
    if (object->elfsize() == 32)
      h = big ? elf::Records<32, true>::shdr(headers + uint64_t{shndx} * 40)
              : elf::Records<32, false>::shdr(headers + uint64_t{shndx} * 40);
    else
      h = big ? elf::Records<64, true>::shdr(headers + uint64_t{shndx} * 64)
              : elf::Records<64, false>::shdr(headers + uint64_t{shndx} * 64);
    if (h.sh_size == 0) return;
    if (!object->range_in_file(h.sh_offset, h.sh_size)) {
      object->report_error(_("section %u contents out of range"), shndx);
      return;
    }
    contents = object->input_file()->file().view_bytes(object->offset(), h.sh_offset, h.sh_size,
                                                        true, false);
    size = h.sh_size;
  } else {
    contents = object->section_bytes(shndx, &size, false);
  }
  if (contents == nullptr) return;
  indexes_.reserve(size / 4);
  // One 32-bit word per symbol, in the object's byte order. A trailing partial word is ignored: 10
  // bytes give two entries.
  for (uint64_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = big ? elf::Big::r32(contents + i) : elf::Little::r32(contents + i);
    // Brings large indexes into the same shifted numbering that Elf_reader::resolve_section_counts
    // may choose: with an offset of -256, 0x10005 becomes 0xff05. Smaller entries stay unchanged.
    if (v >= elf::SHN_LORESERVE) v += large_offset_;
    indexes_.push_back(v);
  }
}

// Looks from the last section down for the extended index section linked to this symbol table, and
// stops at the first match. A table that already has entries is kept, so the search is not
// repeated.
void Extended_shndx_table::initialize_symtab_xindex(Object* object, unsigned symtab_shndx) {
  if (!indexes_.empty()) return;
  vantor_assert(symtab_shndx != 0);
  for (unsigned i = object->shnum(); i-- > 0;) {
    elf::Shdr h = object->do_section_header(i);
    if (h.sh_type != elf::SHT_SYMTAB_SHNDX) continue;
    // The link is shifted like the entries themselves, since symtab_shndx is compared in that
    // numbering.
    unsigned link = h.sh_link >= elf::SHN_LORESERVE ? h.sh_link + large_offset_ : h.sh_link;
    if (link == symtab_shndx) {
      read_symtab_xindex(object, i, nullptr);
      return;
    }
  }
  object->report_error(_("missing SHT_SYMTAB_SHNDX section"));
}

// Returns the real section index of a symbol whose own field was too small for it. Each failure is
// reported and gives SHN_UNDEF, so the caller can go on and find further errors.
unsigned Extended_shndx_table::lookup_symbol_shndx(Object* object, unsigned symndx) {
  if (symndx >= indexes_.size()) {
    object->report_error(_("symbol %u out of range for SHT_SYMTAB_SHNDX section"), symndx);
    return elf::SHN_UNDEF;
  }
  unsigned v = indexes_[symndx];
  // Extended entries are meant for indexes from SHN_LORESERVE up, so a lower value is as wrong as
  // one past the last section.
  if (v < elf::SHN_LORESERVE || v >= object->shnum()) {
    object->report_error(_("extended index for symbol %u out of range: %u"), symndx, v);
    return elf::SHN_UNDEF;
  }
  return v;
}

// ---------------------------------------------------------------- object list

Input_object_list::Input_object_list() = default;
Input_object_list::~Input_object_list() = default;

void Input_object_list::set_incremental_update(std::unique_ptr<Incremental_update> update) {
  incremental_update_ = std::move(update);
}

bool Input_object_list::wants_cross_reference() const {
  const General_options& options = parameters->options();
  return options.cref() || options.given_print_symbol_counts();
}

// Records an accepted object in the list for its kind, the incremental log and the cross
// reference. False means that a dynamic object with the same soname came earlier: the new one is
// then entered nowhere, and the caller must not treat it as part of the link.
bool Input_object_list::add_object(Object* object, uint32_t serial,
                                   Incremental_input_entry* script) {
  if (parameters->options().trace()) link_info("%s", object->name().c_str());
  if (!object->is_dynamic()) {
    Relobj* relobj = object->as_relobj();
    if (relobj != nullptr) relobjs_.push_back(relobj);
    if (incremental_log_ != nullptr && relobj != nullptr)
      incremental_log_->report_object(object, serial, script);
  } else {
    Dynobj* dynobj = object->as_dynobj();
    vantor_assert(dynobj != nullptr);
    // The first library with a soname wins. The emplace both tests for a duplicate and registers
    // the name that check_needed_libraries looks up later.
    auto ins = sonames_.emplace(dynobj->soname(), dynobj);
    if (!ins.second) {
      // The kept instance is as-needed only while every instance is.
      if (!dynobj->as_needed()) ins.first->second->clear_as_needed();
      return false;
    }
    dynobjs_.push_back(dynobj);
    if (incremental_log_ != nullptr) incremental_log_->report_object(object, serial, script);
  }
  if (wants_cross_reference()) {
    if (cref_ == nullptr) cref_ = std::make_unique<Cross_reference>();
    cref_->record_object(object);
  }
  return true;
}

// Marks each dynamic object that needs a library not among the inputs. It looks names up in
// sonames_, so it must run after the last add_object. The unsupported option is reported once for
// the whole link, but the loop goes on, because the later objects need their mark too.
void Input_object_list::check_needed_libraries() {
  const General_options& options = parameters->options();
  bool reported = false;
  for (Dynobj* d : dynobjs_) {
    bool unknown = false;
    for (const std::string& name : d->needed()) {
      if (sonames_.count(name) != 0) continue;
      unknown = true;
      if (!reported && (options.copy_dt_needed_entries() || options.add_needed())) {
        link_error(_("%s is not supported but is required for %s in %s"),
                   options.copy_dt_needed_entries() ? "--copy-dt-needed-entries" : "--add-needed",
                   name.c_str(), d->name().c_str());
        reported = true;
      }
      // One unknown name settles the mark for this object, so its other names need no lookup.
      break;
    }
    d->set_has_unknown_needed_entries(unknown);
  }
}

void Input_object_list::begin_archive(Archive* archive) {
  if (incremental_log_ != nullptr)
    incremental_log_->report_archive_begin(archive, archive->argument_serial(),
                                           archive->script_entry());
  if (!wants_cross_reference()) return;
  if (cref_ == nullptr) cref_ = std::make_unique<Cross_reference>();
  cref_->begin_archive(archive);
}

void Input_object_list::end_archive(Archive* archive) {
  if (incremental_log_ != nullptr) incremental_log_->report_archive_end(archive);
  if (!wants_cross_reference()) return;
  if (cref_ == nullptr) cref_ = std::make_unique<Cross_reference>();
  cref_->add_archive_stop(archive);
}

// Only the incremental log hears of this; the cross reference is not changed.
void Input_object_list::abandon_archive(Archive* archive) {
  if (incremental_log_ != nullptr) incremental_log_->report_archive_abandoned(archive);
}

// ---------------------------------------------------------------- creation

bool probe_elf_header(Input_file* input, int64_t offset, const unsigned char** bytes,
                      uint64_t* count) {
  // Offers at most 64 bytes, the size of the larger ELF header, and fewer near the end: offset 990
  // in a file of 1000 gives 10. *count and *bytes are set whatever the result, so the caller can
  // test the same bytes for other formats. An offset at or past the end gives 0 and null.
  uint64_t file_size = input->file().filesize();
  uint64_t base = static_cast<uint64_t>(offset);
  uint64_t n = base >= file_size ? 0 : file_size - base;
  if (n > 64) n = 64;
  *count = n;
  *bytes = nullptr;
  if (n == 0) return false;
  *bytes = input->file().view_bytes(base, 0, n, true, false);
  return elf::is_elf_magic(*bytes, n);
}

Object* make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                        const unsigned char* bytes, uint64_t count, bool* unconfigured) {
  // UNCONFIGURED chooses how a target mismatch is handled: with a pointer it is set to true and
  // nothing is printed, with null an error is reported. Other failures leave it false and are
  // reported here.
  if (unconfigured != nullptr) *unconfigured = false;
  int size = 0;
  bool big = false;
  std::string error;
  if (!tessra::check_elf_header(bytes, count, &size, &big, &error)) {
    link_error("%s: %s", name.c_str(), error.c_str());
    return nullptr;
  }
  vantor_assert(size == 32 || size == 64);
  // The machine field lies at byte 18 in both ELF classes, so it can be read before the header is
  // decoded by size. check_elf_header has already made sure that the bytes are there.
  int machine = big ? elf::Big::r16(bytes + 18) : elf::Little::r16(bytes + 18);
  Target* target = find_target_for_machine(input, static_cast<uint64_t>(offset), machine, size,
                                           big, bytes[elf::EI_OSABI], bytes[elf::EI_ABIVERSION]);
  if (target == nullptr)
    link_fatal(_("%s: unsupported ELF machine number %d"), name.c_str(), machine);
  // The first input to get here fixes the link's target, unless -m names
  // an emulation we have (and no --oformat speaks first): that one chooses
  // it, and inputs of another machine or byte order are refused.  Other
  // names are left to the fallback that needs them.
  if (!parameters->target_valid()) {
    Target* chosen = target;
    if (parameters->options_valid() && parameters->options().given_m() &&
        !parameters->options().given_oformat())
      if (Target* emulation = find_target_by_emulation(parameters->options().m()))
        chosen = emulation;
    params_set_target(chosen);
  }
  // Targets are compared by address, so this relies on the search returning the same Target object
  // for each input of one kind.
  if (&parameters->target() != target) {
    if (unconfigured != nullptr)
      *unconfigured = true;
    else
      link_error(_("%s: incompatible target"), name.c_str());
    return nullptr;
  }
  elf::Ehdr ehdr{};
  if (size == 32)
    ehdr = big ? elf::Records<32, true>::ehdr(bytes) : elf::Records<32, false>::ehdr(bytes);
  else
    ehdr = big ? elf::Records<64, true>::ehdr(bytes) : elf::Records<64, false>::ehdr(bytes);
  return target->make_elf_object(name, input, offset, ehdr);
}

template <int size, bool big>
Object* make_sized_elf_object(const std::string& name, Input_file* input, int64_t offset,
                              const elf::Ehdr& ehdr) {
  // An executable is accepted only when its input is wanted for its symbols alone, and is then
  // read by the class for relocatable objects. Otherwise it falls through to the unsupported type
  // error.
  if (ehdr.e_type == elf::ET_REL ||
      (ehdr.e_type == elf::ET_EXEC && input != nullptr && input->symbols_only())) {
    auto* object = new Sized_relobj_file<size, big>(name, input, offset, ehdr);
    object->load_section_count();
    return object;
  }
  if (ehdr.e_type == elf::ET_DYN) {
    auto* object = new Sized_dynobj<size, big>(name, input, offset, ehdr);
    object->load_section_count();
    return object;
  }
  link_error(_("%s: unsupported ELF file type %d"), name.c_str(), ehdr.e_type);
  return nullptr;
}

// The template's body is in this file, so callers elsewhere can link only against these four
// instances.
template Object* make_sized_elf_object<32, false>(const std::string&, Input_file*, int64_t,
                                                  const elf::Ehdr&);
template Object* make_sized_elf_object<32, true>(const std::string&, Input_file*, int64_t,
                                                 const elf::Ehdr&);
template Object* make_sized_elf_object<64, false>(const std::string&, Input_file*, int64_t,
                                                  const elf::Ehdr&);
template Object* make_sized_elf_object<64, true>(const std::string&, Input_file*, int64_t,
                                                 const elf::Ehdr&);

}  // namespace vantor

namespace tessra {

// Checks the identification bytes in an order that keeps each read within N: the length first,
// then version, class and data encoding, and last the full header size, which depends on the
// class. *size and *big are written only on success, *error only on failure.
bool check_elf_header(const unsigned char* p, uint64_t n, int* size, bool* big,
                      std::string* error) {
  char buffer[100];
  if (n < elf::EI_NIDENT) {
    *error = _("ELF file too short");
    return false;
  }
  int version = p[elf::EI_VERSION];
  if (version == elf::EV_NONE) {
    *error = _("invalid ELF version 0");
    return false;
  }
  if (version != elf::EV_CURRENT) {
    snprintf(buffer, sizeof buffer, _("unsupported ELF version %d"), version);
    *error = buffer;
    return false;
  }
  int cls = p[elf::EI_CLASS];
  if (cls == elf::ELFCLASSNONE) {
    *error = _("invalid ELF class 0");
    return false;
  }
  if (cls != elf::ELFCLASS32 && cls != elf::ELFCLASS64) {
    snprintf(buffer, sizeof buffer, _("unsupported ELF class %d"), cls);
    *error = buffer;
    return false;
  }
  int data = p[elf::EI_DATA];
  if (data == elf::ELFDATANONE) {
    *error = _("invalid ELF data encoding");
    return false;
  }
  if (data != elf::ELFDATA2LSB && data != elf::ELFDATA2MSB) {
    snprintf(buffer, sizeof buffer, _("unsupported ELF data encoding %d"), data);
    *error = buffer;
    return false;
  }
  // A whole header takes 52 bytes in the 32-bit class and 64 in the other.
  if ((cls == elf::ELFCLASS32 && n < 52) || (cls == elf::ELFCLASS64 && n < 64)) {
    *error = _("ELF file too short");
    return false;
  }
  *size = cls == elf::ELFCLASS32 ? 32 : 64;
  *big = data == elf::ELFDATA2MSB;
  return true;
}

template <int size, bool big>
bool Elf_reader<size, big>::resolve_section_counts() {
  // Set before the work, so a failure is reported once. Later calls return at once and find the
  // counts that the failure left at zero.
  if (resolved_) return true;
  resolved_ = true;
  // The ELF header holds these numbers itself unless they are too large for its 16-bit fields.
  // Then the count is 0 or the index is SHN_XINDEX, and the real values are in section header 0,
  // in sh_size and sh_link.
  if (shnum_ != 0 && shstrndx_ != elf::SHN_XINDEX) return true;
  if (shoff_ == 0) {
    // No section header table at all.
    shnum_ = 0;
    shstrndx_ = 0;
    return true;
  }
  constexpr unsigned shdr_size = elf::Sizes<size>::shdr;
  // Only header 0 is checked here. checked_header tests the range of each other header when it is
  // read.
  if (!object_->range_in_file(shoff_, shdr_size)) {
    object_->report_error(_("section header table out of range"));
    shnum_ = 0;
    shstrndx_ = 0;
    return false;
  }
  const unsigned char* p = object_->input_file()->file().view_bytes(
      static_cast<uint64_t>(object_->offset()), shoff_, shdr_size, true, true);
  elf::Shdr h0 = elf::Records<size, big>::shdr(p);
  if (shnum_ == 0) {
    // The count must fit an unsigned and stay below invalid_index, so that no section gets that
    // number.
    if (h0.sh_size > vantor::invalid_index - 1) {
      object_->report_error(_("section count %llu out of range"),
                            static_cast<unsigned long long>(h0.sh_size));
      shnum_ = 0;
      shstrndx_ = 0;
      return false;
    }
    shnum_ = static_cast<unsigned>(h0.sh_size);
  }
  if (shstrndx_ == elf::SHN_XINDEX) {
    shstrndx_ = h0.sh_link;
    // The plain index is tried first. With 0x10000 sections, an index of 0x10005 fails here,
    // becomes 0xff05 below and passes, and large_offset_ then records the shift.
    if (shstrndx_ < shnum_) return true;
    // An index of 0x10000 or more is kept 256 lower, past the reserved range.
    if (shstrndx_ >= 0x10000) {
      shstrndx_ -= 256;
      large_offset_ = -256;
      if (shstrndx_ < shnum_) return true;
    }
    // An index that fits neither way is reported but does not stop the reading: checked_header
    // refuses it when a section name is asked for.
    object_->report_error(_("bad shstrndx: %u >= %u"), shstrndx_, shnum_);
  }
  return true;
}

template <int size, bool big>
uint64_t Elf_reader<size, big>::section_header_offset(unsigned shndx) {
  // Uses shnum_ as it stands and does not resolve it, so resolve_section_counts must have run. A
  // bad index is reported, yet the computed offset is still returned.
  if (shnum_ != 0 && shndx < shnum_) return shoff_ + uint64_t{shndx} * shdr_size;
  if (shnum_ == 0 && shoff_ != 0)
    object_->report_error(_("ELF file has not been initialized yet (internal error)"));
  object_->report_error(_("section_header_offset: bad shndx %u >= %u"), shndx, shnum_);
  return shoff_ + uint64_t{shndx} * shdr_size;
}

template <int size, bool big>
elf::Shdr Elf_reader<size, big>::checked_header(unsigned shndx, const char* operation) {
  // On failure the error is reported and an all-zero header returned. Its zero size makes
  // section_contents_view give an empty section and section_name_string refuse the name table.
  unsigned count = shnum();
  if (shndx >= count) {
    object_->report_error(_("%s: bad shndx %u >= %u"), operation, shndx, count);
    return elf::Shdr{};
  }
  // The index is widened before the multiplication, which would otherwise be done in 32 bits.
  uint64_t at = shoff_ + uint64_t{shndx} * shdr_size;
  if (!object_->range_in_file(at, shdr_size)) {
    object_->report_error(_("section header table out of range"));
    return elf::Shdr{};
  }
  if (object_->input_file() == nullptr)
    vantor::report_internal_error(__FILE__, __LINE__, "input_file");
  const unsigned char* p = object_->input_file()->file().view_bytes(
      static_cast<uint64_t>(object_->offset()), at, shdr_size, true, true);
  return elf::Records<size, big>::shdr(p);
}

template <int size, bool big>
std::string Elf_reader<size, big>::section_name_string(unsigned shndx) {
  uint32_t name = checked_header(shndx, "section_name_string").sh_name;
  elf::Shdr table = checked_header(shstrndx(), "section_name_string");
  if (name >= table.sh_size) {
    object_->report_error(_("bad section name offset for section %u: %u"), shndx, name);
    return std::string();
  }
  if (!object_->range_in_file(table.sh_offset, table.sh_size)) {
    object_->report_error(_("section %u contents out of range"), shstrndx_);
    return std::string();
  }
  const unsigned char* p = object_->input_file()->file().view_bytes(
      static_cast<uint64_t>(object_->offset()), table.sh_offset, table.sh_size, true, true);
  // The test above left at least one byte to search. A null byte must lie inside the table, or
  // building the string would read past the view: in a table of 100 bytes, a name at 90 must end
  // within the last 10.
  const void* end = memchr(p + name, 0, table.sh_size - name);
  if (end == nullptr) {
    object_->report_error(_("missing null terminator for name of section %u"), shndx);
    return std::string();
  }
  return std::string(reinterpret_cast<const char*>(p) + name);
}

template <int size, bool big>
const unsigned char* Elf_reader<size, big>::section_contents_view(unsigned shndx,
                                                                  uint64_t* length,
                                                                  bool cache) {
  static const unsigned char empty[1] = {0};
  // An empty section and a failure both give length 0. The caller tells them apart by the pointer:
  // the static byte for a section without file contents, null for one out of range.
  elf::Shdr h = checked_header(shndx, "section_contents");
  *length = 0;
  // A NOBITS section can have a large sh_size but takes no bytes in the file, so its offset and
  // size are not checked against it.
  if (h.sh_type == elf::SHT_NOBITS || h.sh_size == 0) return empty;
  if (!object_->range_in_file(h.sh_offset, h.sh_size)) {
    object_->report_error(_("section %u contents out of range"), shndx);
    return nullptr;
  }
  *length = h.sh_size;
  return object_->input_file()->file().view_bytes(static_cast<uint64_t>(object_->offset()),
                                                  h.sh_offset, h.sh_size, true, cache);
}

template class Elf_reader<32, false>;
template class Elf_reader<32, true>;
template class Elf_reader<64, false>;
template class Elf_reader<64, true>;

}  // namespace tessra

namespace vantor {

Object* Target::do_make_elf_object(const std::string& name, Input_file* input, int64_t offset,
                                   const elf::Ehdr& ehdr) {
  // Packs size and byte order into a number from 0 to 3: 64-bit adds 2 and big-endian adds 1, so
  // 64-bit big-endian is 3 and takes the default.
  switch ((get_size() == 64 ? 2 : 0) + (is_big_endian() ? 1 : 0)) {
    case 0: return make_sized_elf_object<32, false>(name, input, offset, ehdr);
    case 1: return make_sized_elf_object<32, true>(name, input, offset, ehdr);
    case 2: return make_sized_elf_object<64, false>(name, input, offset, ehdr);
    default: return make_sized_elf_object<64, true>(name, input, offset, ehdr);
  }
}

}  // namespace vantor
