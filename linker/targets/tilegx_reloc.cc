// The TILE-Gx relocation tables: the field each type writes, the reference
// flags the scan and the PLT choice use, and the instruction rewrites of
// the TLS sequences.
#include <array>

#include "tilegx.h"

namespace vantor {

namespace {

// Bundle bit of the Imm16 field of the X0 and X1 instructions.
constexpr int8_t x0_imm16 = 12;
constexpr int8_t x1_imm16 = 43;

template <int size>
constexpr std::array<Tilegx_relocation_shape, 130> make_shapes() {
  std::array<Tilegx_relocation_shape, 130> t{};
  // HW0..HW3 shifts; in 32-bit output HW2 and HW3 take the sign.
  constexpr int8_t hw_shift[4] = {0, 16, size == 64 ? 32 : 31, size == 64 ? 48 : 31};
  auto imm16 = [&](unsigned type, int hw, bool pcrel, bool last) {
    t[type] = {hw_shift[hw], type % 2 == 0 ? x0_imm16 : x1_imm16, int8_t(pcrel ? 1 : 0), 16,
               int8_t(last ? 1 : 0)};
  };
  // First type of each run of immediates (X0 and X1 forms alternate,
  // two per halfword), its halfword count, and its marks.
  struct Run {
    unsigned first;
    int halfwords;
    bool pcrel, last;
  };
  constexpr Run runs[] = {
      {36, 4, false, false}, {44, 3, false, true}, {50, 4, true, false}, {58, 3, true, true},
      {64, 1, false, false}, {66, 3, true, false}, {72, 2, false, true}, {78, 1, false, false},
      {80, 1, false, false}, {82, 2, false, true}, {86, 2, false, true}, {92, 1, false, false},
      {94, 3, true, true},   {100, 2, false, true},
  };
  for (const Run& r : runs)
    for (int hw = 0; hw < r.halfwords; ++hw) {
      imm16(r.first + 2 * hw, hw, r.pcrel, r.last);
      imm16(r.first + 2 * hw + 1, hw, r.pcrel, r.last);
    }
  // The HW3 PLT-relative forms carry the HW2 shift.
  t[76] = {hw_shift[2], x0_imm16, 0, 16, 1};
  t[77] = {hw_shift[2], x1_imm16, 0, 16, 1};
  constexpr int8_t data_width[4] = {64, 32, 16, 8};
  for (unsigned i = 0; i < 4; ++i) {
    t[1 + i] = {0, 0, 0, data_width[i], 0};
    t[5 + i] = {0, 0, 1, data_width[i], 0};
  }
  // The data halfwords, described but never written.
  t[10] = {hw_shift[1], 0, 0, 0, 0};
  t[11] = {hw_shift[2], 0, 0, 0, 0};
  t[12] = {hw_shift[3], 0, 0, 0, 0};
  t[14] = {hw_shift[1], 0, 0, 0, 1};
  t[15] = {hw_shift[2], 0, 0, 0, 1};
  t[17] = {0, 0, 0, 8, 0};
  t[20] = {3, 1, 1, 0, 0};
  for (unsigned type : {21u, 22u, 112u}) t[type] = {3, 31, 1, 27, 0};
  for (unsigned type = 23; type <= 35; ++type) t[type] = {0, 1, 0, 8, 0};
  return t;
}

constexpr std::array<Tilegx_relocation_shape, 130> shapes32 = make_shapes<32>();
constexpr std::array<Tilegx_relocation_shape, 130> shapes64 = make_shapes<64>();

constexpr std::array<int8_t, 122> make_reference_flags() {
  std::array<int8_t, 122> f{};
  auto set = [&](unsigned from, unsigned to, int8_t flags) {
    for (unsigned t = from; t <= to; ++t) f[t] = flags;
  };
  set(1, 4, 1);
  set(5, 8, 2);
  set(20, 20, 2);
  set(21, 22, 10);
  set(36, 49, 1);
  set(50, 63, 2);
  set(64, 65, 1);
  set(66, 71, 10);
  set(72, 75, 1);
  set(78, 89, 4);
  set(92, 93, 4);
  set(94, 99, 10);
  set(100, 103, 4);
  set(107, 107, 4);
  set(109, 121, 4);
  return f;
}

constexpr std::array<int8_t, 122> reference_flags = make_reference_flags();

// One rewrite of a TLS bundle: the bits kept, the constants ORed in (for
// the 64-bit and 32-bit forms) and the register field copied, if any.
struct Tls_rewrite {
  unsigned type;
  unsigned changes;  // bit n: model change n
  uint64_t kept;
  uint32_t low64, low32, high64, high32;
  int8_t copy_from, copy_to;  // -1: none
};

constexpr unsigned keep = 1u << TLSGX_KEEP;
constexpr unsigned to_le = 1u << TLSGX_TO_LE;
constexpr unsigned to_ie = 1u << TLSGX_TO_IE;

// Kept bits: X0 and the mode; Dest and SrcA of X0; ...
constexpr uint64_t x0_and_mode = 0xc00000007fffffffull;     // 0-30, 62-63
constexpr uint64_t x0_ds_x1 = 0xffffffff80000fffull;        // 0-11, 31-63
constexpr uint64_t x1_ds = 0xc00007ffffffffffull;           // 0-42, 62-63
constexpr uint64_t y0_ds = 0xffffffff87f00fffull;           // 0-11, 20-26, 31-63
constexpr uint64_t y1_ds = 0xc3f807ffffffffffull;           // 0-42, 51-57, 62-63
constexpr uint64_t x0_d_x1 = 0xffffffff8000003full;         // 0-5, 31-63
constexpr uint64_t x1_d = 0xc000001fffffffffull;            // 0-36, 62-63
constexpr uint64_t y0_d = 0xffffffff87f0003full;            // 0-5, 20-26, 31-63
constexpr uint64_t y1_d = 0xc3f8001fffffffffull;            // 0-36, 51-57, 62-63

constexpr Tls_rewrite tls_rewrites[] = {
    // The call becomes a load through r0 (to IE) or a move of r0 (to LE).
    {112, to_ie, x0_and_mode, 0, 0, 0x286ae800, 0x286a9800, -1, -1},
    {112, to_le, x0_and_mode, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
    // The general-dynamic adds: a move when kept, an add of the thread
    // pointer when the model changes.
    {113, keep, x0_ds_x1, 0x5107f000, 0x5107f000, 0, 0, -1, -1},
    {113, to_le | to_ie, x0_ds_x1, 0x500f5000, 0x500b5000, 0, 0, -1, -1},
    {114, keep, x1_ds, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
    {114, to_le | to_ie, x1_ds, 0, 0, 0x2807a800, 0x2805a800, -1, -1},
    {115, keep, y0_ds, 0x500bf000, 0x500bf000, 0, 0, -1, -1},
    {115, to_le | to_ie, y0_ds, 0x28075000, 0x28035000, 0, 0, -1, -1},
    {116, keep, y1_ds, 0, 0, 0x2c05f800, 0x2c05f800, -1, -1},
    {116, to_le | to_ie, y1_ds, 0, 0, 0x1803a800, 0x1801a800, -1, -1},
    // The initial-exec load: a load when kept, a move to local exec.
    {117, keep, x1_ds, 0, 0, 0x286ae800, 0x286a9800, -1, -1},
    {117, to_le, x1_ds, 0, 0, 0x283bf800, 0x283bf800, -1, -1},
    // The initial-exec adds: Dest = SrcA + Dest when kept, Dest moved to
    // itself to local exec.
    {118, keep, x0_ds_x1, 0x500c0000, 0x50080000, 0, 0, 0, 12},
    {118, to_le, x0_d_x1, 0x5107f000, 0x5107f000, 0, 0, 0, 6},
    {119, keep, x1_ds, 0, 0, 0x28060000, 0x28040000, 31, 43},
    {119, to_le, x1_d, 0, 0, 0x283bf800, 0x283bf800, 31, 37},
    {120, keep, y0_ds, 0x28040000, 0x28000000, 0, 0, 0, 12},
    {120, to_le, y0_d, 0x500bf000, 0x500bf000, 0, 0, 0, 6},
    {121, keep, y1_ds, 0, 0, 0x18020000, 0x18000000, 31, 43},
    {121, to_le, y1_d, 0, 0, 0x2c05f800, 0x2c05f800, 31, 37},
};

}  // namespace

const Tilegx_relocation_shape* tilegx_relocation_shape(int size, unsigned type) {
  if (type >= shapes64.size()) return nullptr;
  return size == 64 ? &shapes64[type] : &shapes32[type];
}

int tilegx_reference_flags(unsigned type) {
  return type < reference_flags.size() ? reference_flags[type] : 0;
}

bool tilegx_tls_relax(int size, unsigned type, Tilegx_tls_change change, uint64_t* bundle) {
  for (const Tls_rewrite& r : tls_rewrites) {
    if (r.type != type || (r.changes & (1u << change)) == 0) continue;
    const uint64_t b = *bundle;
    uint64_t out = b & r.kept;
    out |= size == 64 ? r.low64 : r.low32;
    out |= uint64_t{size == 64 ? r.high64 : r.high32} << 32;
    if (r.copy_from >= 0) out |= ((b >> r.copy_from) & 0x3f) << r.copy_to;
    *bundle = out;
    return true;
  }
  return false;
}

}  // namespace vantor
