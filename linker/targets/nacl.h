// The Native Client selector: one selector that makes either a back end's
// ordinary target or its Native Client variant, chosen by the NaCl ABI note
// of the first input it recognises (or by the variant's format name).
//
// Used by every back end with a Native Client variant: it wraps the back
// end's ordinary selector class `Base` (which makes the ordinary target in
// its do_create_target) and makes a `Nacl_target` when the variant is
// chosen.  A base selector that also answers for a FreeBSD format name
// derives from Target_selector_freebsd below; the wrapper then lists, accepts
// and reports that name too.
#ifndef VANTOR_TARGETS_NACL_H
#define VANTOR_TARGETS_NACL_H

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "diagnostics.h"
#include "dirsearch.h"
#include "elf/elf.h"
#include "fileread.h"
#include "options.h"
#include "parameters.h"
#include "target.h"
#include "target_select.h"

namespace vantor {

// A selector whose ordinary format name is accepted with a FreeBSD twin
// that marks the output's OS ABI.  The registry's own format name is left
// unset, so the walker offers every name to the selector and the selector
// answers for the names it knows.
class Target_selector_freebsd : public Target_selector {
 public:
  Target_selector_freebsd(int machine, int size, bool big_endian, const char* format_name,
                          const char* freebsd_format_name, const char* emulation_name)
      : Target_selector(machine, size, big_endian, nullptr, emulation_name),
        ordinary_format_name_(format_name),
        freebsd_format_name_(freebsd_format_name) {}

  const char* ordinary_format_name() const { return ordinary_format_name_; }
  const char* freebsd_format_name() const { return freebsd_format_name_; }

 protected:
  Target* do_recognize_by_ozmo_name(const char* name) override {
    if (strcmp(name, ordinary_format_name_) == 0) return this->target_instance();
    if (strcmp(name, freebsd_format_name_) != 0) return nullptr;
    Target* target = this->target_instance();
    target->set_osabi(elf::ELFOSABI_FREEBSD);
    return target;
  }
  void do_supported_ozmo_names(std::vector<const char*>* names) override {
    names->push_back(ordinary_format_name_);
    names->push_back(freebsd_format_name_);
  }
  const char* do_target_ozmo_name(const Target* target) override {
    if (target != this->instantiated_target()) return nullptr;
    return target->osabi() == elf::ELFOSABI_FREEBSD ? freebsd_format_name_
                                                   : ordinary_format_name_;
  }

 private:
  const char* ordinary_format_name_;
  const char* freebsd_format_name_;
};

// Whether the ELF image at `offset` of `file` has, at the start of one of its
// note sections, the note of name "NaCl", type 1 and descriptor `arch` with
// its terminating zero.  Header sizes that are not the class's are left to
// the object's reader to report; a file too short for what it claims is not
// NaCl.
template <int size, bool big>
bool recognize_nacl_file(File_read& file, uint64_t offset, const std::string& arch) {
  static_assert(size == 32 || size == 64);
  using E = elf::Endian<big>;
  using Records = elf::Records<size, big>;
  constexpr uint64_t ehdr_size = elf::Sizes<size>::ehdr, shdr_size = elf::Sizes<size>::shdr;
  const uint64_t filesize = file.filesize();
  if (filesize < offset || filesize - offset < ehdr_size) return false;
  const uint64_t image = filesize - offset;
  elf::Ehdr ehdr = Records::ehdr(file.view_bytes(offset, 0, ehdr_size, true, false));
  if (ehdr.e_shoff == 0 || ehdr.e_shoff > image || image - ehdr.e_shoff < shdr_size) return false;
  uint64_t shnum = ehdr.e_shnum;
  if (shnum == 0)
    shnum = Records::shdr(file.view_bytes(offset, ehdr.e_shoff, shdr_size, true, false)).sh_size;
  if (shnum > (image - ehdr.e_shoff) / shdr_size) return false;
  const uint64_t n = arch.size();
  // Header words, the name padded to 8 and the descriptor padded to 4.
  const uint64_t note_size = 20 + ((n + 1 + 3) & ~uint64_t{3});
  const unsigned char* headers =
      file.view_bytes(offset, ehdr.e_shoff, shnum * shdr_size, true, false);
  for (uint64_t i = 1; i < shnum; ++i) {
    const unsigned char* entry = headers + i * shdr_size;
    if (E::r32(entry + 4) != elf::SHT_NOTE) continue;
    elf::Shdr h = Records::shdr(entry);
    if (h.sh_size < note_size) continue;
    if (h.sh_offset > image || image - h.sh_offset < h.sh_size) continue;
    // Only the note's own bytes are needed, whatever follows it.
    const unsigned char* p = file.view_bytes(offset, h.sh_offset, note_size, true, false);
    if (E::r32(p) == 5 && E::r32(p + 4) == n + 1 && E::r32(p + 8) == 1 &&
        memcmp(p + 12, "NaCl", 5) == 0 && memcmp(p + 20, arch.c_str(), n + 1) == 0)
      return true;
  }
  return false;
}

template <class Base, class Nacl_target>
class Target_selector_nacl : public Base {
 public:
  template <class... Base_args>
  Target_selector_nacl(const char* arch_name, const char* nacl_format_name,
                       const char* nacl_emulation, Base_args&&... base_args)
      : Base(static_cast<Base_args&&>(base_args)...),
        arch_name_(arch_name),
        nacl_format_name_(nacl_format_name),
        nacl_emulation_(nacl_emulation) {}

  // Whether the target made (or to be made) is the Native Client variant.
  bool is_nacl() const { return decision_.load(std::memory_order_acquire) == decided_nacl; }

 protected:
  static constexpr bool has_freebsd = std::is_base_of_v<Target_selector_freebsd, Base>;

  Target* do_create_target() override {
    // A target asked for by emulation, or for lack of any input, is the
    // ordinary one.
    int expected = undecided;
    decision_.compare_exchange_strong(expected, decided_ordinary, std::memory_order_acq_rel);
    if (is_nacl()) return new Nacl_target;
    return Base::do_create_target();
  }

  Target* do_match_machine(Input_file* input, uint64_t offset, int machine, int osabi,
                           int abiversion) override {
    // A format that --oformat names among this selector's speaks before
    // the input: the variant, or the FreeBSD OS ABI.
    if (parameters->options_valid() && parameters->options().given_oformat())
      if (Target* named = do_recognize_by_ozmo_name(parameters->options().oformat())) {
        if constexpr (has_freebsd) {
          if (osabi == elf::ELFOSABI_FREEBSD) named->set_osabi(elf::ELFOSABI_FREEBSD);
        }
        return named;
      }
    // Once the variant is decided a file's notes change nothing, except
    // that a Native Client file does not pass its FreeBSD OS ABI on.
    bool decided = decision_.load(std::memory_order_acquire) != undecided;
    bool osabi_matters = has_freebsd && osabi == elf::ELFOSABI_FREEBSD;
    bool nacl = input != nullptr && (!decided || osabi_matters) && probe(input->file(), offset);
    if (nacl) return decide(true);
    Target* target = decide(false);
    if constexpr (has_freebsd) {
      if (osabi == elf::ELFOSABI_FREEBSD) target->set_osabi(elf::ELFOSABI_FREEBSD);
    }
    (void)machine, (void)abiversion, (void)osabi;
    return target;
  }

  Target* do_recognize_by_ozmo_name(const char* name) override {
    vantor_assert(nacl_format_name_ != nullptr);
    if (strcmp(name, nacl_format_name_) == 0) return decide(true);
    if constexpr (has_freebsd) {
      if (strcmp(name, this->ordinary_format_name()) != 0 &&
          strcmp(name, this->freebsd_format_name()) != 0)
        return nullptr;
      decide(false);
      return Base::do_recognize_by_ozmo_name(name);
    } else {
      if (this->format_name() != nullptr && strcmp(name, this->format_name()) != 0) return nullptr;
      return decide(false);
    }
  }

  void do_supported_ozmo_names(std::vector<const char*>* names) override {
    vantor_assert(nacl_format_name_ != nullptr);
    if constexpr (has_freebsd) {
      Base::do_supported_ozmo_names(names);
    } else {
      vantor_assert(this->format_name() != nullptr);
      names->push_back(this->format_name());
    }
    names->push_back(nacl_format_name_);
  }

  void do_supported_emulations(std::vector<const char*>* names) override {
    vantor_assert(nacl_emulation_ != nullptr && this->emulation_name() != nullptr);
    names->push_back(this->emulation_name());
    names->push_back(nacl_emulation_);
  }

  const char* do_target_ozmo_name(const Target* target) override {
    if (target != this->instantiated_target()) return nullptr;
    if (is_nacl()) return nacl_format_name_;
    if constexpr (has_freebsd) return Base::do_target_ozmo_name(target);
    return this->format_name();
  }

 private:
  enum : int { undecided = -1, decided_ordinary = 0, decided_nacl = 1 };

  bool probe(File_read& file, uint64_t offset) const {
    if (this->get_size() == 32) return probe_sized<32>(file, offset);
    if (this->get_size() == 64) return probe_sized<64>(file, offset);
    vantor_unreachable();
  }
  template <int size>
  bool probe_sized(File_read& file, uint64_t offset) const {
    return this->is_big_endian() ? recognize_nacl_file<size, true>(file, offset, arch_name_)
                                 : recognize_nacl_file<size, false>(file, offset, arch_name_);
  }

  // The first recognition decides the variant, once: the target is made
  // with that decision and the names reported follow the target made, not
  // whichever file was recognised last.  Recognitions run in the reading
  // tasks of several threads.
  Target* decide(bool nacl) {
    int expected = undecided;
    decision_.compare_exchange_strong(expected, nacl ? decided_nacl : decided_ordinary,
                                      std::memory_order_acq_rel);
    return this->target_instance();
  }

  std::string arch_name_;
  const char* nacl_format_name_;
  const char* nacl_emulation_;
  std::atomic<int> decision_{undecided};
};

}  // namespace vantor

#endif
