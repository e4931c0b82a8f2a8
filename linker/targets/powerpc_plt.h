// The output sections of the PowerPC back end: the GOT, the PLT with its
// glink code, the branch lookup table, the long-branch stub tables and the
// save and restore routines.  Private to the back end's files.
#ifndef VANTOR_TARGETS_POWERPC_PLT_H
#define VANTOR_TARGETS_POWERPC_PLT_H
#include "powerpc_reloc.h"
namespace vantor {
// The GOT: its first word holds the TOC pointer, the other words the
// entries of the TLS and GOT relocations.
// In 32-bit output the header is three words at _GLOBAL_OFFSET_TABLE_:
// the address of .dynamic, then two words the loader fills for lazy
// binding (its resolver and the module's handle).
template <int size, bool big>
class Output_data_got_powerpc : public Output_data_got<size, big> {
 public:
  Output_data_got_powerpc(const Target_powerpc<size, big>* target, const Output_layout* layout)
      : target_(target), layout_(layout) {
    for (unsigned i = 0; i < (size == 64 ? 1 : 3); ++i) this->add_constant(0);
  }

 protected:
  void do_write(Output_image_file* of) override {
    if constexpr (size == 64) {
      this->replace_constant(0, target_->toc_pointer());
    } else {
      const Output_section* dynamic = layout_->output_section_by_name(".dynamic");
      this->replace_constant(0, dynamic != nullptr ? dynamic->address() : 0);
    }
    Output_data_got<size, big>::do_write(of);
  }

 private:
  const Target_powerpc<size, big>* target_;
  const Output_layout* layout_;
};

// The lazy-binding code: a resolver entry that finds the loader's resolver
// and its module handle in the PLT header, then one branch per PLT entry.
// Until the loader binds an entry, the entry holds the address of its
// branch here; the resolver learns the entry's index from r0 (ELFv1) or
// works it out from r12, which the PLT-call stub loaded (ELFv2).
template <int size, bool big>
class Output_data_glink_powerpc;

// The PLT: space the loader fills (64-bit), or one word per entry that
// first leads into the glink code (32-bit).
template <int size, bool big>
class Output_data_plt_powerpc : public Output_section_data_build {
 public:
  explicit Output_data_plt_powerpc(const Target_powerpc<size, big>* target)
      : Output_section_data_build(size / 8), target_(target) {}
  void set_size(uint64_t bytes) { set_current_data_size(bytes); }
  // The IPLT's words are all the loader's (or the start code's).
  void set_writes_words(bool writes) { writes_words_ = writes; }

 protected:
  void do_write(Output_image_file* of) override {
    if constexpr (size == 32) {
      if (!writes_words_) return;
      uint64_t bytes = this->data_size();
      unsigned char* view = of->get_output_view(this->offset(), bytes);
      uint32_t glink = static_cast<uint32_t>(target_->glink_address());
      for (uint64_t i = 0; i < bytes / 4; ++i)
        elf::Endian<big>::w32(view + 4 * i, glink + 4 * static_cast<uint32_t>(i));
    } else {
      (void)of;
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, writes_words_ ? "** PLT" : "** IPLT");
  }

 private:
  const Target_powerpc<size, big>* target_;
  bool writes_words_ = true;
};

template <int size, bool big>
class Output_data_glink_powerpc : public Output_section_data_build {
 public:
  explicit Output_data_glink_powerpc(const Target_powerpc<size, big>* target)
      : Output_section_data_build(16), target_(target) {}
  // Room for n PLT entries: a branch each, after the index load of ELFv1;
  // in 32-bit output a word each in front of the resolver.
  void set_entry_count(unsigned n) {
    if constexpr (size == 32) {
      lazy_size_ = n == 0 ? 0 : 64 + ((4 * uint64_t{n - 1} + 15) & ~uint64_t{15});
    } else {
      uint64_t lazy = 64 + 4 * uint64_t{n};
      if (target_->abiversion() < 2)
        lazy += 4 * uint64_t{n} + (n > 0x8000 ? 4 * (n - 0x8000) : 0);
      lazy_size_ = n == 0 ? 0 : (lazy + 15) & ~uint64_t{15};
    }
    set_current_data_size(lazy_size_ + 16 * global_entries_.size());
  }
  // ELFv2 absolute code: the 16-byte stub that stands for a function
  // whose entry is in the PLT or IPLT as its address (a global symbol's,
  // or a local IFUNC's).
  void add_global_entry(const Branch_destination& to) {
    if (global_entries_.try_emplace(to, 16 * global_entries_.size()).second)
      set_current_data_size(lazy_size_ + 16 * global_entries_.size());
  }
  // The bytes of the lazy-binding entries and their resolver, 0 for none.
  uint64_t lazy_size() const { return lazy_size_; }
  bool global_entry(const Branch_destination& to, uint64_t* address) const {
    auto p = global_entries_.find(to);
    if (p == global_entries_.end()) return false;
    *address = this->address() + lazy_size_ + p->second;
    return true;
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    uint64_t bytes = this->data_size();
    if (bytes == 0) return;
    unsigned char* view = of->get_output_view(this->offset(), bytes);
    for (const auto& [to, offset] : global_entries_) {
      // addis r12,r12,d@ha; ld r12,d@l(r12); mtctr r12; bctr, with r12 the
      // stub's own address on entry.
      uint64_t at = this->address() + lazy_size_ + offset;
      uint64_t d = target_->plt_entry_address(to) - at;
      int64_t sd = static_cast<int64_t>(d);
      if (sd < -0x80008000LL || sd > 0x7fff7fffLL || (d & 3) != 0)
        report_linkage_table_error(to);
      const uint32_t words[4] = {0x3d8c0000u | static_cast<uint32_t>(ha(d)),
                                 0xe98c0000u | static_cast<uint32_t>(lo(d)), 0x7d8903a6u,
                                 0x4e800420u};
      for (int i = 0; i < 4; ++i)
        elf::Endian<big>::w32(view + lazy_size_ + offset + 4 * i, words[i]);
    }
    if (lazy_size_ == 0) return;
    if constexpr (size == 32) {
      write_32(view, lazy_size_);
      return;
    }
    // The resolver adds this to the address of offset 16.
    E::w64(view, target_->plt_address() - this->address() - 16);
    static constexpr uint32_t resolver_v1[14] = {
        0x7d8802a6u,  // mflr r12
        0x429f0005u,  // bcl 20,31,.+4
        0x7d6802a6u,  // mflr r11
        0xe84bfff0u,  // ld r2,-16(r11)
        0x7d8803a6u,  // mtlr r12
        0x7d625a14u,  // add r11,r2,r11
        0xe98b0000u,  // ld r12,0(r11)
        0xe84b0008u,  // ld r2,8(r11)
        0x7d8903a6u,  // mtctr r12
        0xe96b0010u,  // ld r11,16(r11)
        0x4e800420u,  // bctr
        0x60000000u, 0x60000000u, 0x60000000u,
    };
    static constexpr uint32_t resolver_v2[14] = {
        0x7c0802a6u,  // mflr r0
        0x429f0005u,  // bcl 20,31,.+4
        0x7d6802a6u,  // mflr r11
        0xf8410018u,  // std r2,24(r1)
        0xe84bfff0u,  // ld r2,-16(r11)
        0x7c0803a6u,  // mtlr r0
        0x7d8b6050u,  // subf r12,r11,r12
        0x7d625a14u,  // add r11,r2,r11
        0x380cffd0u,  // addi r0,r12,-48
        0xe98b0000u,  // ld r12,0(r11)
        0x7800f082u,  // rldicl r0,r0,62,2
        0x7d8903a6u,  // mtctr r12
        0xe96b0008u,  // ld r11,8(r11)
        0x4e800420u,  // bctr
    };
    const bool v2 = target_->abiversion() >= 2;
    for (unsigned i = 0; i < 14; ++i)
      E::w32(view + 8 + 4 * i, v2 ? resolver_v2[i] : resolver_v1[i]);
    unsigned n = target_->plt_entry_count();
    uint64_t at = 64;
    for (unsigned i = 0; i < n; ++i) {
      // ELFv1 entries first load their index into r0.
      if (!v2 && i < 0x8000) {
        E::w32(view + at, 0x38000000u | i);  // li r0,i
        at += 4;
      } else if (!v2) {
        E::w32(view + at, 0x3c000000u | (i >> 16));         // lis r0,i@h
        E::w32(view + at + 4, 0x60000000u | (i & 0xffff));  // ori r0,r0,i@l
        at += 8;
      }
      E::w32(view + at, 0x48000000u | (static_cast<uint32_t>(8 - at) & 0x03fffffcu));
      at += 4;
    }
    for (; at + 4 <= lazy_size_; at += 4) E::w32(view + at, 0x60000000u);
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** glink");
  }

 private:
  // 32-bit: PLT word i holds the address of word i here, which branches
  // (or slides) to the resolver at the end; the resolver turns it into
  // the offset of the entry's relocation, 12 * i, in r11 and enters the
  // loader through the GOT header.
  void write_32(unsigned char* view, uint64_t bytes) {
    using E = elf::Endian<big>;
    const uint32_t r = static_cast<uint32_t>(bytes - 64);
    const uint32_t a = static_cast<uint32_t>(this->address());
    const uint32_t g = static_cast<uint32_t>(target_->got_address());
    for (uint32_t o = 0; o < r; o += 4)
      E::w32(view + o, o + 32 < r ? 0x48000000u + (r - o) : 0x60000000u);
    auto h = [](uint32_t v) { return static_cast<uint32_t>(ha(v)); };
    auto l = [](uint32_t v) { return static_cast<uint32_t>(lo(v)); };
    uint32_t words[16];
    if (Target_powerpc<size, big>::position_independent()) {
      const uint32_t d = g - (a + static_cast<uint32_t>(bytes) - 52);
      const uint32_t s52 = static_cast<uint32_t>(bytes) - 52;
      const bool u = h(d + 4) != h(d + 8);
      const uint32_t pic[16] = {0x3d6b0000u | h(s52),  // addis r11,r11,ha(S-52)
                                0x7c0802a6u,           // mflr r0
                                0x429f0005u,           // bcl 20,31,.+4
                                0x396b0000u | l(s52),  // addi r11,r11,lo(S-52)
                                0x7d8802a6u,           // mflr r12
                                0x7c0803a6u,           // mtlr r0
                                0x7d6c5850u,           // subf r11,r12,r11
                                0x3d8c0000u | h(d + 4),
                                (u ? 0x840c0000u : 0x800c0000u) | l(d + 4),
                                u ? 0x818c0004u : 0x818c0000u | l(d + 8),
                                0x7c0903a6u,  // mtctr r0
                                0x7c0b5a14u,  // add r0,r11,r11
                                0x7d605a14u,  // add r11,r0,r11
                                0x4e800420u,  // bctr
                                0x60000000u,
                                0x60000000u};
      std::copy(pic, pic + 16, words);
    } else {
      const bool u = h(g + 4) != h(g + 8);
      const uint32_t abs[16] = {0x3d800000u | h(g + 4),  // lis r12,ha(G+4)
                                0x3d6b0000u | h(-a),     // addis r11,r11,ha(-A)
                                (u ? 0x840c0000u : 0x800c0000u) | l(g + 4),
                                0x396b0000u | l(-a),  // addi r11,r11,lo(-A)
                                0x7c0903a6u,          // mtctr r0
                                0x7c0b5a14u,          // add r0,r11,r11
                                u ? 0x818c0004u : 0x818c0000u | l(g + 8),
                                0x7d605a14u,  // add r11,r0,r11
                                0x4e800420u,  // bctr
                                0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u,
                                0x60000000u, 0x60000000u, 0x60000000u};
      std::copy(abs, abs + 16, words);
    }
    for (unsigned i = 0; i < 16; ++i) E::w32(view + r + 4 * i, words[i]);
  }

  const Target_powerpc<size, big>* target_;
  uint64_t lazy_size_ = 0;
  // By symbol: the offset of its global entry stub after the lazy part.
  std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash> global_entries_;
};

// The branch lookup table of position-independent 64-bit output: the
// addresses of the destinations that a long-branch stub cannot reach with
// a branch, which the stub loads through the TOC pointer.  The loader
// fills them from RELATIVE relocations, one for each entry a stub uses.
class Output_data_brlt_powerpc : public Output_section_data_build {
 public:
  Output_data_brlt_powerpc() : Output_section_data_build(8) {}
  void set_entry_count(size_t n) {
    reset_address_and_file_offset();
    set_current_data_size(8 * uint64_t{n});
  }
  // Writes the entries of output that is not position-independent (the
  // loader fills them otherwise).
  void set_filler(std::function<void(unsigned char*)> fill) { fill_ = std::move(fill); }

 protected:
  void do_write(Output_image_file* of) override {
    if (fill_ && data_size() != 0) fill_(of->get_output_view(offset(), data_size()));
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** BRLT");
  }

 private:
  std::function<void(unsigned char*)> fill_;
};

// The long-branch stubs of one output section, after its contents: each
// puts its destination's address into r12 (built from its halves, taken
// from the TOC pointer, or loaded from the branch lookup table) and
// branches through the count register, or branches there directly when
// the final layout puts it in reach.
template <int size, bool big>
class Powerpc_stub_table : public Output_section_data {
 public:
  // 64-bit stubs start on a boundary of 2^--plt-align bytes, 32 at
  // least, and each fills a slot of that size.  A --plt-align of 32 or
  // more is refused (at the section finalisation), so no shift reaches 32.
  // 32-bit tables are aligned to 16.
  static uint64_t stub_alignment() {
    if constexpr (size == 32) return 16;
    const int32_t p = std::clamp<int32_t>(parameters->options().plt_align(), 0, 31);
    return std::max<uint64_t>(32, uint64_t{1} << p);
  }
  // 32-bit position-independent stubs find their data from their own
  // address, which takes four more words.
  static uint64_t stub_bytes() {
    if constexpr (size == 64) return stub_alignment();
    return Target_powerpc<size, big>::position_independent() ? 32 : 16;
  }
  Powerpc_stub_table(const Target_powerpc<size, big>* target, unsigned id)
      : Output_section_data(stub_alignment()), target_(target), id_(id) {}
  unsigned id() const { return id_; }
  // The stub's offset in the table, made when new.
  // `distance`: how far the branch goes, before the tables go in between
  // (unknown for one to another section or a PLT entry).
  uint64_t add(const Branch_destination& to, uint64_t distance = UINT64_MAX) {
    auto [p, made] = stubs_.try_emplace(to, stubs_.size() * stub_bytes());
    if (made)
      farthest_.push_back(distance);
    else
      farthest_[p->second / stub_bytes()] = std::max(farthest_[p->second / stub_bytes()], distance);
    return p->second;
  }
  size_t stub_count() const { return stubs_.size(); }
  // The table ends with a copy of the save and restore routines, for the
  // calls to them that do not reach the routines themselves.
  void hold_save_restore(const Output_data_const* routines) { save_restore_ = routines; }
  // The copy's address of the routine at `address`, 0 for none.
  uint64_t save_restore_copy(uint64_t address) const {
    if (save_restore_ == nullptr || address < save_restore_->address() ||
        address - save_restore_->address() >= save_restore_->bytes().size())
      return 0;
    return this->address() + stubs_.size() * stub_bytes() + (address - save_restore_->address());
  }
  // Drops the stubs whose every branch stays in reach even when the tables
  // move things `moved` bytes farther apart; the others keep their order.
  void drop_stubs_in_reach(uint64_t moved) {
    std::vector<std::pair<uint64_t, uint64_t*>> kept;
    for (auto p = stubs_.begin(); p != stubs_.end();) {
      const uint64_t far = farthest_[p->second / stub_bytes()];
      if (far != UINT64_MAX && far + moved < 0x1fffffc) {
        p = stubs_.erase(p);
      } else {
        kept.emplace_back(p->second, &p->second);
        ++p;
      }
    }
    std::sort(kept.begin(), kept.end());
    for (size_t i = 0; i < kept.size(); ++i) *kept[i].second = i * stub_bytes();
    farthest_.clear();
    farthest_.shrink_to_fit();
  }
  bool find(const Branch_destination& to, uint64_t* offset) const {
    auto p = stubs_.find(to);
    if (p == stubs_.end()) return false;
    *offset = p->second;
    return true;
  }
  const std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash>& stubs()
      const {
    return stubs_;
  }
  uint64_t copy_bytes() const {
    return save_restore_ != nullptr ? save_restore_->bytes().size() : 0;
  }
  // The size is final here: layout passes after the first keep it.
  void finish() {
    set_data_size(stubs_.size() * stub_bytes() + copy_bytes());
    fix_data_size();
  }

 protected:
  void do_write(Output_image_file* of) override {
    using E = elf::Endian<big>;
    unsigned char* view = of->get_output_view(this->offset(), this->data_size());
    if (save_restore_ != nullptr)
      memcpy(view + stubs_.size() * stub_bytes(), save_restore_->bytes().data(),
             save_restore_->bytes().size());
    for (const auto& [to, offset] : stubs_) {
      unsigned char* p = view + offset;
      const bool pic = Target_powerpc<size, big>::position_independent();
      if (size == 32 && (to.through_plt() || pic)) {
        const uint32_t here = static_cast<uint32_t>(this->address() + offset);
        const uint32_t dest = static_cast<uint32_t>(
            to.through_plt() ? target_->plt_entry_address(to) : destination_address(to));
        const uint32_t h = static_cast<uint32_t>(ha(dest)), l = static_cast<uint32_t>(lo(dest));
        // The PLT word's address, or the destination, relative to the
        // address bcl gives (here + 8), independent of any GOT pointer.
        const uint32_t d = dest - here - 8;
        const uint32_t dh = static_cast<uint32_t>(ha(d)), dl = static_cast<uint32_t>(lo(d));
        if (!pic) {
          // lis r11,P@ha; lwz r11,P@l(r11); mtctr r11; bctr
          const uint32_t words[4] = {0x3d600000u | h, 0x816b0000u | l, 0x7d6903a6u, 0x4e800420u};
          for (int i = 0; i < 4; ++i) E::w32(p + 4 * i, words[i]);
        } else if (to.through_plt()) {
          // mflr r0; bcl 20,31,.+4; mflr r12; mtlr r0; addis r12,r12,d@ha;
          // lwz r11,d@l(r12); mtctr r11; bctr
          const uint32_t words[8] = {0x7c0802a6u, 0x429f0005u, 0x7d8802a6u, 0x7c0803a6u,
                                     0x3d8c0000u | dh, 0x816c0000u | dl, 0x7d6903a6u,
                                     0x4e800420u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        } else {
          // mflr r0; bcl 20,31,.+4; mflr r12; addis r12,r12,d@ha;
          // addi r12,r12,d@l; mtlr r0; mtctr r12; bctr
          const uint32_t words[8] = {0x7c0802a6u, 0x429f0005u, 0x7d8802a6u, 0x3d8c0000u | dh,
                                     0x398c0000u | dl, 0x7c0803a6u, 0x7d8903a6u, 0x4e800420u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        }
        continue;
      }
      if (to.through_plt()) {
        uint64_t off = target_->plt_entry_address(to) - target_->toc_pointer();
        int64_t soff = static_cast<int64_t>(off);
        if (soff < -0x80008000LL || soff >= 0x7fff8000LL || (off & 7) != 0)
          report_linkage_table_error(to);
        const uint32_t h = static_cast<uint32_t>(ha(off)), l = static_cast<uint32_t>(lo(off));
        if (target_->abiversion() >= 2) {
          // std r2,24(r1); addis r12,r2,off@ha; ld r12,off@l(r12); mtctr r12; bctr
          const uint32_t words[8] = {0xf8410018u, 0x3d820000u | h, 0xe98c0000u | (l & 0xfffc),
                                     0x7d8903a6u, 0x4e800420u, 0x60000000u,
                                     0x60000000u, 0x60000000u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        } else {
          // The entry is a function descriptor: its code and TOC pointer.
          // std r2,40(r1); addis r11,r2,off@ha; addi r11,r11,off@l;
          // ld r12,0(r11); mtctr r12; ld r2,8(r11); bctr
          const uint32_t words[8] = {0xf8410028u, 0x3d620000u | h, 0x396b0000u | l,
                                     0xe98b0000u, 0x7d8903a6u, 0xe84b0008u,
                                     0x4e800420u, 0x60000000u};
          for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
        }
        continue;
      }
      uint64_t a = destination_address(to);
      const uint64_t here = this->address() + offset;
      uint64_t entry;
      if (size == 64 && a - here + 0x2000000 < 0x4000000) {
        // In reach after all: b A
        E::w32(p, 0x48000000u | (static_cast<uint32_t>(a - here) & 0x03fffffcu));
        for (int i = 1; i < 8; ++i) E::w32(p + 4 * i, 0x60000000u);
      } else if (size == 64 && target_->branch_lookup_entry(to, &entry)) {
        // ld r12 from the table's entry through the TOC pointer, then
        // mtctr r12; bctr: addis r12,r2,E@ha; ld r12,E@l(r12), or
        // ld r12,E@l(r2) when the high half is 0.
        const uint64_t d = entry - target_->toc_pointer();
        const uint32_t h = static_cast<uint32_t>(ha(d)), l = static_cast<uint32_t>(lo(d));
        const uint32_t near[8] = {0xe9820000u | l, 0x7d8903a6u, 0x4e800420u, 0x60000000u,
                                  0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u};
        const uint32_t far[8] = {0x3d820000u | h, 0xe98c0000u | l, 0x7d8903a6u, 0x4e800420u,
                                 0x60000000u, 0x60000000u, 0x60000000u, 0x60000000u};
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, h == 0 ? near[i] : far[i]);
      } else if (size == 64 && pic) {
        // Position-independent: from the TOC pointer of the module, which
        // the caller holds.  addis r12,r2,(A-TOC)@ha; addi r12,r12,(A-TOC)@l;
        // mtctr r12; bctr
        uint64_t d = a - target_->toc_pointer();
        int64_t sd = static_cast<int64_t>(d);
        if (sd < -0x80008000LL || sd >= 0x7fff8000LL)
          link_error(_("long branch stub to %#llx is out of reach of the TOC pointer"),
                     static_cast<unsigned long long>(a));
        const uint32_t words[8] = {0x3d820000u | static_cast<uint32_t>(ha(d)),
                                   0x398c0000u | static_cast<uint32_t>(lo(d)),
                                   0x7d8903a6u,
                                   0x4e800420u,
                                   0x60000000u,
                                   0x60000000u,
                                   0x60000000u,
                                   0x60000000u};
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
      } else if constexpr (size == 64) {
        const uint32_t words[8] = {
            0x3d800000u | static_cast<uint32_t>((a >> 48) & 0xffff),  // lis r12,A@highest
            0x618c0000u | static_cast<uint32_t>((a >> 32) & 0xffff),  // ori r12,r12,A@higher
            0x798c07c6u,                                               // sldi r12,r12,32
            0x658c0000u | static_cast<uint32_t>((a >> 16) & 0xffff),  // oris r12,r12,A@h
            0x618c0000u | static_cast<uint32_t>(a & 0xffff),          // ori r12,r12,A@l
            0x7d8903a6u,                                               // mtctr r12
            0x4e800420u,                                               // bctr
            0x60000000u};                                              // nop
        for (int i = 0; i < 8; ++i) E::w32(p + 4 * i, words[i]);
      } else {
        const uint32_t words[4] = {
            0x3d800000u | static_cast<uint32_t>(ha(a)),  // lis r12,A@ha
            0x398c0000u | static_cast<uint32_t>(lo(a)),  // addi r12,r12,A@l
            0x7d8903a6u,                                  // mtctr r12
            0x4e800420u};                                 // bctr
        for (int i = 0; i < 4; ++i) E::w32(p + 4 * i, words[i]);
      }
    }
  }
  void do_print_to_mapfile(Map_file_writer* writer) const override {
    print_map_line(writer, "** long branch stubs");
  }

 public:
  static uint64_t destination_address(const Branch_destination& to) {
    Output_section* os = to.object->output_section(to.shndx);
    return os->address() + const_cast<Relobj*>(to.object)->output_section_offset(to.shndx) +
           to.offset;
  }

 private:
  const Target_powerpc<size, big>* target_;
  unsigned id_;
  std::unordered_map<Branch_destination, uint64_t, Branch_destination::Hash> stubs_;
  std::vector<uint64_t> farthest_;  // by the stubs' first offsets
  const Output_data_const* save_restore_ = nullptr;
};

namespace {

// The routines that 64-bit code compiled for size calls to save and
// restore the callee-saved registers: a family's routine for register N
// (a symbol of the prefix and N in two digits) does N's store or load and
// runs on into N + 1's, down to the tail of the last register, which
// returns.  General and floating-point registers take one word each, the
// vector registers two (the offset into r12, then the store or load).
struct Save_restore_family {
  const char* prefix;
  unsigned lo, hi;
  uint32_t entry;  // register 0's word (a vector family's second word)
  bool vector;
  unsigned tail_words;
  std::array<uint32_t, 6> tail;
};

constexpr uint32_t blr = 0x4e800020u;
constexpr Save_restore_family save_restore_families[] = {
    {"_savegpr0_", 14, 31, 0xf801ff00u, false, 3, {0xfbe1fff8u, 0xf8010010u, blr}},
    {"_restgpr0_", 14, 29, 0xe801ff00u, false, 6,
     {0xe8010010u, 0xeba1ffe8u, 0x7c0803a6u, 0xebc1fff0u, 0xebe1fff8u, blr}},
    {"_restgpr0_", 30, 31, 0xe801ff00u, false, 4, {0xe8010010u, 0xebe1fff8u, 0x7c0803a6u, blr}},
    {"_savegpr1_", 14, 31, 0xf80cff00u, false, 2, {0xfbecfff8u, blr}},
    {"_restgpr1_", 14, 31, 0xe80cff00u, false, 2, {0xebecfff8u, blr}},
    {"_savefpr_", 14, 31, 0xd801ff00u, false, 3, {0xdbe1fff8u, 0xf8010010u, blr}},
    {"_restfpr_", 14, 29, 0xc801ff00u, false, 6,
     {0xe8010010u, 0xcba1ffe8u, 0x7c0803a6u, 0xcbc1fff0u, 0xcbe1fff8u, blr}},
    {"_restfpr_", 30, 31, 0xc801ff00u, false, 4, {0xe8010010u, 0xcbe1fff8u, 0x7c0803a6u, blr}},
    {"._savef", 14, 31, 0xd801ff00u, false, 2, {0xdbe1fff8u, blr}},
    {"._restf", 14, 31, 0xc801ff00u, false, 2, {0xcbe1fff8u, blr}},
    {"_savevr_", 20, 31, 0x7c0c01ceu, true, 3, {0x3980fff0u, 0x7fec01ceu, blr}},
    {"_restvr_", 20, 31, 0x7c0c00ceu, true, 3, {0x3980fff0u, 0x7fec00ceu, blr}},
};

// Whether a name is one of those routines'.
inline bool is_save_restore_name(const char* name) {
  for (const Save_restore_family& f : save_restore_families) {
    size_t n = strlen(f.prefix);
    if (strncmp(name, f.prefix, n) != 0 || strlen(name) != n + 2) continue;
    if (name[n] < '0' || name[n] > '9' || name[n + 1] < '0' || name[n + 1] > '9') continue;
    unsigned r = 10u * static_cast<unsigned>(name[n] - '0') +
                 static_cast<unsigned>(name[n + 1] - '0');
    if (r >= f.lo && r <= f.hi) return true;
  }
  return false;
}

// The routines the link needs, those whose symbols are referenced and
// not defined: each family's code from its lowest such register on, in
// one section of .text, with a hidden symbol for each needed routine.
template <bool big>
Output_data_const* define_save_restore(Output_layout* layout, Global_symbol_table* symtab) {
  using E = elf::Endian<big>;
  std::vector<unsigned char> code;
  struct Routine {
    std::string name;
    uint64_t offset, size;
  };
  std::vector<Routine> routines;
  auto put = [&](uint32_t w) {
    code.resize(code.size() + 4);
    E::w32(code.data() + code.size() - 4, w);
  };
  for (const Save_restore_family& f : save_restore_families) {
    bool started = false;
    for (unsigned n = f.lo; n <= f.hi; ++n) {
      std::string name = f.prefix;
      name += static_cast<char>('0' + n / 10);
      name += static_cast<char>('0' + n % 10);
      Global_symbol* sym = symtab->find_symbol(name.c_str(), nullptr);
      const bool wanted = sym != nullptr && sym->is_undefined();
      if (!wanted && !started) continue;
      started = true;
      const uint64_t start = code.size();
      if (n == f.hi) {
        for (unsigned i = 0; i < f.tail_words; ++i) put(f.tail[i]);
      } else if (f.vector) {
        put(0x3980fe00u + 16 * n);  // li r12,-16*(32-N)
        put(f.entry + 0x200000u * n);
      } else {
        put(f.entry + 0x200008u * n);
      }
      if (wanted) routines.push_back(Routine{name, start, code.size() - start});
    }
  }
  if (code.empty()) return nullptr;
  auto* data = new Output_data_const(std::move(code), 4, "** save/restore");
  layout->place_output_section_data(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, data, SO_TEXT, false);
  for (const Routine& r : routines)
    symtab->define_in_output_data(r.name.c_str(), nullptr, DEFINED_PREDEFINED, data, r.offset,
                                  r.size, elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                  false, false);
  return data;
}

}  // namespace

}  // namespace vantor

#endif  // VANTOR_TARGETS_POWERPC_PLT_H
