// What the object copier needs beyond the common reading and writing
// calls: the ELF section headers of an input by index, relocations put
// back on an input section, and contents handed over without a copy.
#include <cstdlib>
#include <cstring>

#include "internal.h"

using namespace ozmo_impl;

// A file that is not ELF reports 0 headers, and ozmo_elf_section_header_type then gives 0 for any
// index.
unsigned ozmo_elf_section_header_count(const ozmo* ofile) {
  return ofile->in->is_elf ? static_cast<unsigned>(ofile->in->shdrs.size()) : 0;
}

unsigned ozmo_elf_section_header_type(const ozmo* ofile, unsigned index) {
  const ozmo_internal* in = ofile->in;
  if (!in->is_elf || index >= in->shdrs.size()) return 0;
  return in->shdrs[index].sh_type;
}

// The records are copied by value into one array from ofile's pool, so neither the pointer array
// nor the relocations need outlive the call. With count 0 there is still room for one record,
// which keeps relocation non-null.
void ozmo_set_input_relocs(ozmo* ofile, ozmo_section* sec, ozmo_reloc** relocs, unsigned count) {
  ozmo_reloc* r = static_cast<ozmo_reloc*>(pool_alloc(ofile, sizeof(ozmo_reloc) * (count ? count : 1)));
  for (unsigned i = 0; i < count; ++i) r[i] = *relocs[i];
  sec->relocation = r;
  sec->reloc_count = count;
}

// On success osec points straight into in_file's bytes, so in_file must stay open until ofile is
// written. On false osec is unchanged and its bytes have to be set some other way.
bool ozmo_share_section_contents(ozmo* ofile, ozmo_section* osec, ozmo* in_file, ozmo_section* isec) {
  if (!section_takes_contents(ofile, osec)) return false;
  const unsigned char* p;
  uint64_t n;
  if (!in_file->in->is_elf || in_file->in->writing || isec->compress_status != COMPRESS_SECTION_NONE ||
      (isec->elf.sh_flags & elf::SHF_COMPRESSED) || !(isec->flags & OZMO_SEC_HAS_CONTENTS) ||
      isec->elf.sh_type == elf::SHT_NOBITS || !raw_section_bytes(in_file, isec, &p, &n) || !p || n != osec->size)
    return false;
  osec->contents = const_cast<unsigned char*>(p);
  osec->flags |= OZMO_SEC_IN_MEMORY;
  // The mark makes a later ozmo_set_section_contents copy the bytes before it writes into them.
  ofile->in->shared_contents.insert(osec);
  return true;
}

void ozmo_write_directly(ozmo* ofile) { ofile->in->write_directly = true; }

// On success data belongs to ofile and is released with free, so it must come from malloc. On
// failure it stays the caller's.
bool ozmo_set_section_contents_owned(ozmo* ofile, ozmo_section* sec, unsigned char* data, ozmo_size size) {
  if (!section_takes_contents(ofile, sec)) return false;
  if (size != sec->size) {
    ozmo_set_error(ozmo_error_bad_value);
    return false;
  }
  ofile->in->pool.push_back(data);
  ofile->in->shared_contents.erase(sec);
  sec->contents = data;
  sec->flags |= OZMO_SEC_IN_MEMORY;
  return true;
}

void ozmo_elf_set_machine(ozmo* ofile, unsigned machine) { ofile->in->machine_override = machine; }
