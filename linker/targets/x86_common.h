// What the x86 back ends (i386 and x86-64) share: the code fill of long
// gaps, the split-stack prologue rewrite and the head of .got.plt.
#ifndef VANTOR_TARGETS_X86_COMMON_H
#define VANTOR_TARGETS_X86_COMMON_H

#include <cstdint>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "elf/elf.h"
#include "layout.h"
#include "mapfile.h"
#include "object.h"
#include "options.h"
#include "outfile.h"
#include "output.h"
#include "parameters.h"
#include "symbols.h"
#include "target.h"

namespace vantor {

// The fill of a gap of code of 16 bytes or more on the x86 processors: a
// jump over nops.
inline std::string x86_jump_fill(uint64_t length) {
  std::string s(length, '\x90');
  uint32_t d = static_cast<uint32_t>(length - 5);
  s[0] = '\xe9';
  for (int i = 0; i < 4; ++i) s[1 + i] = static_cast<char>((d >> (8 * i)) & 0xff);
  return s;
}

// A split-stack function that calls code without split-stack support asks
// for a larger stack: its stack-limit compare (`compare`, an instruction of
// compare_length bytes) becomes stc and nops, so the limit always seems
// reached, or the frame size of a load of the stack pointer with a 32-bit
// displacement (one of `loads`, load_length bytes before the displacement)
// grows.  Calls of __morestack then go to __morestack_non_split.
inline void x86_split_stack_prologue(const Target& target, Relobj* object, unsigned shndx,
                                     uint64_t start, uint64_t size, unsigned char* view,
                                     uint64_t view_size, const char* compare,
                                     unsigned compare_prefix, unsigned compare_length,
                                     const char* const* loads, unsigned load_length,
                                     std::string* from, std::string* to) {
  auto at = [&](const char* bytes, unsigned n) {
    return start <= view_size && view_size - start >= n && memcmp(view + start, bytes, n) == 0;
  };
  if (size > compare_length && at(compare, compare_prefix) &&
      view_size - start >= compare_length) {
    view[start] = 0xf9;
    target.set_view_to_nop(view, view_size, static_cast<int64_t>(start + 1), compare_length - 1);
  } else if (size > load_length + 4 && view_size - start >= load_length + 4 &&
             (at(loads[0], load_length) || at(loads[1], load_length))) {
    unsigned char* d = view + start + load_length;
    uint32_t v = static_cast<uint32_t>(d[0]) | static_cast<uint32_t>(d[1]) << 8 |
                 static_cast<uint32_t>(d[2]) << 16 | static_cast<uint32_t>(d[3]) << 24;
    v -= static_cast<uint32_t>(parameters->options().split_stack_adjust_size());
    for (int i = 0; i < 4; ++i) d[i] = static_cast<unsigned char>(v >> (8 * i));
  } else {
    if (!object->has_no_split_stack())
      object->report_error(_("failed to match split-stack sequence at section %u offset %0zx"),
                           shndx, static_cast<size_t>(start));
    return;
  }
  *from = "__morestack";
  *to = "__morestack_non_split";
}

// _TLS_MODULE_BASE_, which TLS descriptors of local-dynamic accesses count
// from: the end of the TLS segment in an executable, its start otherwise;
// once per link (`*defined`), and only with a TLS segment.
inline void define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout,
                                   bool* defined) {
  if (*defined) return;
  *defined = true;
  Program_segment* tls = layout->tls_segment();
  if (tls == nullptr) return;
  const General_options& o = parameters->options();
  symtab->define_in_output_segment("_TLS_MODULE_BASE_", nullptr, DEFINED_PREDEFINED, tls, 0, 0,
                                   elf::STT_TLS, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                   !o.shared() && !o.relocatable() ? SEGMENT_END : SEGMENT_START,
                                   true);
}

// .got.plt: the address of .dynamic (0 without one) and two words for the
// loader, then the words of the PLT entries, which the PLT writes.
class Output_data_got_plt_x86 : public Output_data_space {
 public:
  Output_data_got_plt_x86(Global_symbol_table* symtab, unsigned word)
      : Output_data_space(word, "** GOT PLT"), symtab_(symtab), word_(word) {
    set_space_size(3 * word);
  }
  // The same at a size fixed when it is made: an incremental update's
  // head and the words of the base's PLT entries.
  Output_data_got_plt_x86(Global_symbol_table* symtab, unsigned word, uint64_t fixed_size)
      : Output_data_space(fixed_size, word, "** GOT PLT"), symtab_(symtab), word_(word) {
    fix_data_size();
  }

 protected:
  void do_write(Output_image_file* of) override {
    if (data_size() < 3 * word_) report_internal_error(__FILE__, __LINE__, "do_write");
    unsigned char* view = of->get_output_view(offset(), 3 * word_);
    memset(view, 0, 3 * word_);
    const Global_symbol* dynamic = symtab_->find_symbol("_DYNAMIC", nullptr);
    if (dynamic == nullptr || !dynamic->is_defined()) return;
    uint64_t address = symbol_output_value(dynamic);
    for (unsigned i = 0; i < word_; ++i) view[i] = static_cast<unsigned char>(address >> (8 * i));
  }

 private:
  Global_symbol_table* symtab_;
  unsigned word_;
};

}  // namespace vantor

#endif
