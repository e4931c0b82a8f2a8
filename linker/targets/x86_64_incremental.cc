// The x86-64 side of an in-place update: what each relocation type needs
// from its symbol, and the writing of a relocation at a place of the base
// with the symbol's new value, GOT loads of locally defined symbols
// rewritten as the full link rewrites them.
#include <cstdint>

#include "elf/elf.h"
#include "incremental.h"

namespace vantor {

namespace {

using E = elf::Endian<false>;

template <int size>
class X86_64_update_hooks final : public Incremental_update_hooks {
 public:
  Incremental_reloc_use reloc_use(unsigned type) const override {
    using namespace elf;
    switch (type) {
      case R_X86_64_NONE:
        return Incremental_reloc_use::none;
      case R_X86_64_64: case R_X86_64_32: case R_X86_64_32S: case R_X86_64_16: case R_X86_64_8:
      case R_X86_64_PC32: case R_X86_64_PC16: case R_X86_64_PC8: case R_X86_64_PC64:
      case R_X86_64_GOTPC32: case R_X86_64_GOTPC64: case R_X86_64_GOTOFF64:
        return Incremental_reloc_use::direct;
      case R_X86_64_PLT32:
        return Incremental_reloc_use::call;
      case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX:
        return Incremental_reloc_use::got;
      default:
        return Incremental_reloc_use::unsupported;
    }
  }
  unsigned plt_header_size() const override { return 16; }
  unsigned plt_entry_size() const override { return 16; }
  unsigned got_word_size() const override { return 8; }
  unsigned char code_fill_byte() const override { return 0xcc; }
  unsigned absolute_word_type() const override { return size == 64 ? elf::R_X86_64_64 : 0; }
  unsigned relative_type() const override { return elf::R_X86_64_RELATIVE; }
  bool writes_address(unsigned type) const override {
    using namespace elf;
    return type == R_X86_64_64 || type == R_X86_64_32 || type == R_X86_64_32S ||
           type == R_X86_64_16 || type == R_X86_64_8;
  }

  Incremental_patch_status apply(unsigned type, unsigned char* view, uint64_t view_size,
                                 uint64_t offset, const Incremental_reloc_values& v) const override {
    using namespace elf;
    using S = Incremental_patch_status;
    auto fits = [&](unsigned n) { return offset <= view_size && view_size - offset >= n; };
    unsigned char* place = view + offset;
    // Addresses wrap at the output's width.
    auto wrap = [](uint64_t x) { return size == 32 ? x & 0xffffffffu : x; };
    auto signed_value = [&](uint64_t x) -> int64_t {
      return size == 32 ? static_cast<int32_t>(x) : static_cast<int64_t>(x);
    };
    auto put32_signed = [&](int64_t x) {
      if (!fits(4)) return S::unsupported;
      E::w32(place, static_cast<uint32_t>(x));
      return x < INT32_MIN || x > INT32_MAX ? S::overflow : S::done;
    };
    auto pc32 = [&](uint64_t target) { return put32_signed(signed_value(wrap(target - v.P))); };
    const uint64_t SA = wrap(v.S + static_cast<uint64_t>(v.A));
    switch (type) {
      case R_X86_64_NONE:
        return S::done;
      case R_X86_64_64:
        if (!fits(8)) return S::unsupported;
        E::w64(place, SA);
        return S::done;
      case R_X86_64_PC64:
        if (!fits(8)) return S::unsupported;
        E::w64(place, wrap(SA - v.P));
        return S::done;
      case R_X86_64_PC32: case R_X86_64_PLT32:
        return pc32(SA);
      case R_X86_64_32:
        if (!fits(4)) return S::unsupported;
        E::w32(place, static_cast<uint32_t>(SA));
        return (SA >> 32) != 0 ? S::overflow : S::done;
      case R_X86_64_32S:
        return put32_signed(signed_value(SA));
      case R_X86_64_16: case R_X86_64_PC16: {
        if (!fits(2)) return S::unsupported;
        uint64_t x = type == R_X86_64_16 ? SA : wrap(SA - v.P);
        E::w16(place, static_cast<uint16_t>(x));
        int64_t s = signed_value(x);
        return s < -32768 || s > (type == R_X86_64_16 ? 65535 : 32767) ? S::overflow : S::done;
      }
      case R_X86_64_8: case R_X86_64_PC8: {
        if (!fits(1)) return S::unsupported;
        uint64_t x = type == R_X86_64_8 ? SA : wrap(SA - v.P);
        *place = static_cast<unsigned char>(x);
        int64_t s = signed_value(x);
        return s < -128 || s > (type == R_X86_64_8 ? 255 : 127) ? S::overflow : S::done;
      }
      case R_X86_64_GOTPC32:
        return pc32(wrap(v.got_base + static_cast<uint64_t>(v.A)));
      case R_X86_64_GOTPC64:
        if (!fits(8)) return S::unsupported;
        E::w64(place, wrap(v.got_base + static_cast<uint64_t>(v.A) - v.P));
        return S::done;
      case R_X86_64_GOTOFF64:
        if (!fits(8)) return S::unsupported;
        E::w64(place, wrap(SA - v.got_base));
        return S::done;
      case R_X86_64_GOTPCREL: case R_X86_64_GOTPCRELX: case R_X86_64_REX_GOTPCRELX: {
        if (!fits(4)) return S::unsupported;
        if (v.local_definition && offset >= 2) {
          unsigned char& op = view[offset - 2];
          unsigned char& modrm = view[offset - 1];
          // mov x@GOTPCREL(%rip) -> lea x(%rip); a place the base already
          // rewrote is written again as it stands.
          if (op == 0x8b || op == 0x8d) {
            op = 0x8d;
            return pc32(SA);
          }
          if (type == R_X86_64_GOTPCRELX && ((op == 0xff && modrm == 0x15) ||
                                             (op == 0x67 && modrm == 0xe8))) {
            op = 0x67;
            modrm = 0xe8;
            return pc32(SA);
          }
          // jmp *x@GOTPCREL(%rip) -> jmp x; nop, whose displacement starts
          // a byte earlier; the same for a place already rewritten.
          if (type == R_X86_64_GOTPCRELX && fits(4) &&
              ((op == 0xff && modrm == 0x25) || (op == 0xe9 && place[3] == 0x90))) {
            op = 0xe9;
            const int64_t d = signed_value(wrap(SA - v.P)) + 1;
            E::w32(place - 1, static_cast<uint32_t>(d));
            place[3] = 0x90;
            return d < INT32_MIN || d > INT32_MAX ? S::overflow : S::done;
          }
        }
        if (!v.has_got_slot) return S::needs_got;
        return pc32(wrap(v.got_slot + static_cast<uint64_t>(v.A)));
      }
      default:
        return S::unsupported;
    }
  }
};

}  // namespace

const Incremental_update_hooks* x86_64_incremental_update_hooks(int size) {
  static const X86_64_update_hooks<64> hooks64;
  static const X86_64_update_hooks<32> hooks32;
  if (size == 64) return &hooks64;
  return &hooks32;
}

}  // namespace vantor
