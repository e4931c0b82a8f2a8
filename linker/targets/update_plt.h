// The entries of an incremental update's PLT, which keeps the base's size:
// a header as long as one entry, then the base's entries, all free at
// first.  The base's entries are taken back for their symbols; new ones
// take free entries, lowest first.  Each entry names its jump slot
// relocation for lazy binding by that relocation's place in .rela.plt,
// which in an update follows no order of the entries.
#ifndef VANTOR_TARGETS_UPDATE_PLT_H
#define VANTOR_TARGETS_UPDATE_PLT_H

#include <cstdint>
#include <vector>

#include "diagnostics.h"
#include "free_list.h"
#include "vantor.h"

namespace vantor {

class Update_plt_entries {
 public:
  void init(unsigned count, unsigned entry_size) {
    entry_size_ = entry_size;
    jump_slot_.assign(count, 0);
    free_list_.init(uint64_t{count + 1} * entry_size, false);
    free_list_.remove(0, entry_size);
  }
  unsigned count() const { return static_cast<unsigned>(jump_slot_.size()); }
  // The PLT offset of the base's entry k, taken out of the free ones.
  unsigned take_back(unsigned k) {
    if (k >= count()) report_internal_error(__FILE__, __LINE__, "register_global_plt_entry");
    free_list_.remove(uint64_t{k + 1} * entry_size_, uint64_t{k + 2} * entry_size_);
    return (k + 1) * entry_size_;
  }
  // The PLT offset of a free entry; none left ends the link for a full
  // relink.
  unsigned take_free() {
    int64_t offset = free_list_.allocate(entry_size_, entry_size_, 0);
    if (offset < 0) link_fatal_retry(_("out of patch space (PLT); relink with --incremental-full"));
    return static_cast<unsigned>(offset);
  }
  // Entry k's jump slot is relocation `index` of .rela.plt.
  void set_jump_slot(unsigned k, unsigned index) {
    if (k >= count()) report_internal_error(__FILE__, __LINE__, "set_jump_slot");
    jump_slot_[k] = index;
  }
  unsigned jump_slot(unsigned k) const {
    if (k >= count()) report_internal_error(__FILE__, __LINE__, "jump_slot");
    return jump_slot_[k];
  }
  const Free_list& free_list() const { return free_list_; }

 private:
  Free_list free_list_;
  std::vector<unsigned> jump_slot_;
  unsigned entry_size_ = 0;
};

}  // namespace vantor

#endif
