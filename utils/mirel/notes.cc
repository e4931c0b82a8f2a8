// Merging the build-attribute notes of ".zov.build.attributes": repeated
// notes go, numeric ones are added up, the relocations of deleted notes
// are dropped and the later ones move back.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "elf/elf.h"
#include "mirel.h"
#include "support/alloc.h"
#include "utils-common/common.h"

namespace mirel {

namespace {

constexpr const char* build_notes_name = ".zov.build.attributes";
constexpr unsigned open_note = 0x100, func_note = 0x101;
constexpr uint64_t shf_zov_build_note = 0x100000;

struct Note {
  unsigned long namesz;  // rounded up to 4
  unsigned long descsz;  // rounded up to 4
  unsigned long type;    // 0: deleted
  unsigned char* name;
  unsigned char* desc;
};

uint64_t round4(uint64_t v) { return (v + 3) & ~uint64_t(3); }

}  // namespace

bool section_holds_build_notes(const Copier* c, ozmo* file, const ozmo_section* sec) {
  return c->merge_notes && ozmo_get_flavour(file) == ozmo_target_elf_flavour && sec->elf.sh_type == elf::SHT_NOTE &&
         ((sec->elf.sh_flags & shf_zov_build_note) || strcmp(sec->name, build_notes_name) == 0);
}

void release_merged_notes(Copier* c) {
  free(c->merged_notes);
  c->merged_notes = nullptr;
  c->merged_size = 0;
  c->merge_notes = false;
}

namespace {

// Parses, merges and compacts the notes in `buf`; the new size, or 0 with
// `*message` set for corrupt notes, or the old size when nothing changed.
uint64_t merge_notes_in(Copier* c, ozmo* ibfd, ozmo_section* sec, unsigned char* buf, uint64_t size,
                        const char** message) {
  std::vector<Note> notes;
  notes.reserve(static_cast<size_t>(size / 12));
  unsigned char* p = buf;
  uint64_t remain = size;
  bool v1 = false, v2 = false;
  while (remain >= 12) {
    Note n;
    n.namesz = static_cast<unsigned long>(round4(ozmo_get_32(ibfd, p)));
    n.descsz = static_cast<unsigned long>(round4(ozmo_get_32(ibfd, p + 4)));
    n.type = static_cast<unsigned long>(ozmo_get_32(ibfd, p + 8));
    uint64_t raw_name = ozmo_get_32(ibfd, p), raw_desc = ozmo_get_32(ibfd, p + 4);
    if (n.type != open_note && n.type != func_note) {
      *message = _("corrupt Ovek build attribute note: wrong note type");
      return 0;
    }
    if (raw_name > remain || raw_desc > remain || 12 + round4(raw_name) + round4(raw_desc) > remain) {
      *message = _("corrupt Ovek build attribute note: note too big");
      return 0;
    }
    if (n.namesz < 2) {
      *message = _("corrupt Ovek build attribute note: name too small");
      return 0;
    }
    if (n.descsz != 0 && n.descsz != 4 && n.descsz != 8) {
      *message = _("corrupt Ovek build attribute note: bad description size");
      return 0;
    }
    n.name = p + 12;
    n.desc = n.name + n.namesz;
    if (n.name[n.namesz - 1] != 0) {
      *message = _("corrupt Ovek build attribute note: name not NUL terminated");
      return 0;
    }
    if (n.name[0] == '$' && n.name[1] == 1 && n.name[2] == '1') v1 = true;
    else if (n.namesz > 4 && n.name[0] == 'G' && n.name[1] == 'A' && n.name[2] == '$' && n.name[3] == 1 &&
             n.name[4] == '2')
      v2 = true;
    notes.push_back(n);
    uint64_t whole = 12 + n.namesz + n.descsz;
    p += whole;
    remain -= whole;
  }
  if (remain != 0 || size < 12) {
    *message = _("corrupt Ovek build attribute notes: excess data at end");
    return 0;
  }
  if (!v1 && !v2) {
    *message = _("bad Ovek build attribute notes: no known versions detected");
    return 0;
  }
  if (v1 && v2) {
    *message = _("bad Ovek build attribute notes: multiple different versions");
    return 0;
  }
  if (notes.size() == 1) return size;
  size_t type_at = v1 ? 1 : 3, value_at = v1 ? 2 : 4;
  auto attr_type = [&](const Note& n) -> unsigned char { return n.namesz > type_at ? n.name[type_at] : 0; };
  if (attr_type(notes[0]) != 1) {
    *message = _("bad Ovek build attribute notes: first note not version note");
    return 0;
  }
  auto numeric = [&](const Note& n, size_t* bytes) {
    uint64_t v = 0;
    size_t k = 0;
    for (size_t i = value_at; i < n.namesz && k < 8; ++i, ++k) v |= uint64_t(n.name[i]) << (8 * k);
    *bytes = n.namesz > value_at ? n.namesz - value_at : 0;
    return v;
  };
  bool deleted_any = false;
  for (size_t i = 1; i < notes.size(); ++i) {
    Note& cur = notes[i];
    if (cur.type != open_note) continue;
    Note* remembered = nullptr;
    for (size_t j = i; j-- > 0;) {
      Note& back = notes[j];
      if (!remembered && back.descsz && back.type != func_note) remembered = &back;
      if (back.type != open_note || attr_type(back) != attr_type(cur)) continue;
      if (attr_type(cur) == 4) {
        size_t bb, cb;
        uint64_t sum = numeric(back, &bb) + numeric(cur, &cb);
        size_t need = 0;
        for (uint64_t t = sum; t; t >>= 8) ++need;
        if (need < bb) {
          for (size_t k = 0; k < bb; ++k) back.name[value_at + k] = 0;
          for (size_t k = 0; k < need; ++k) back.name[value_at + k] = static_cast<unsigned char>(sum >> (8 * k));
          cur.type = 0;
          deleted_any = true;
          break;
        }
        continue;
      }
      if (back.namesz == cur.namesz && memcmp(back.name, cur.name, cur.namesz) == 0) {
        cur.type = 0;
        deleted_any = true;
        break;
      }
      if (attr_type(cur) >= 0x20 && attr_type(cur) <= 0x7e &&
          strcmp(reinterpret_cast<const char*>(back.name + value_at), reinterpret_cast<const char*>(cur.name + value_at)) != 0)
        continue;
      if (cur.descsz == 0 && remembered && remembered->type == 0) remembered->type = func_note;
      break;
    }
  }
  if (!deleted_any) return size;
  // Relocations of the section.
  std::vector<ozmo_reloc*> relocs;
  long bound = (sec->flags & OZMO_SEC_RELOC) ? ozmo_get_reloc_upper_bound(ibfd, sec) : 0;
  if (bound > 0) {
    relocs.resize(static_cast<size_t>(bound) / sizeof(ozmo_reloc*) + 1);
    long count = ozmo_canonicalize_reloc(ibfd, sec, relocs.data(), c->isympp);
    relocs.resize(count > 0 ? static_cast<size_t>(count) : 0);
  }
  bool had_relocs = !relocs.empty();
  std::vector<unsigned char> merged;
  merged.reserve(static_cast<size_t>(size));
  for (const Note& n : notes) {
    uint64_t whole = 12 + n.namesz + n.descsz;
    const unsigned char* start = n.name - 12;
    if (n.type) {
      merged.insert(merged.end(), start, start + whole);
      // The type may have changed (a deleted note restored as a function note).
      ozmo_put_32(ibfd, n.type, merged.data() + merged.size() - whole + 8);
      continue;
    }
    uint64_t at = merged.size();
    std::vector<ozmo_reloc*> kept;
    for (ozmo_reloc* r : relocs) {
      if (r->address >= at && r->address < at + whole) continue;
      if (r->address >= at + whole) r->address -= whole;
      kept.push_back(r);
    }
    relocs.swap(kept);
  }
  memcpy(buf, merged.data(), merged.size());
  if (had_relocs) {
    ozmo_reloc** arr = static_cast<ozmo_reloc**>(ozmo_alloc(ibfd, (relocs.size() + 1) * sizeof(ozmo_reloc*)));
    for (size_t k = 0; k < relocs.size(); ++k) arr[k] = relocs[k];
    arr[relocs.size()] = nullptr;
    ozmo_set_input_relocs(ibfd, sec, arr, static_cast<unsigned>(relocs.size()));
  }
  return merged.size();
}

}  // namespace

void merge_build_notes(Copier* c, ozmo* ibfd, ozmo* obfd) {
  if (!c->merge_notes) return;
  ozmo_section* sec = ozmo_get_section_by_name(ibfd, build_notes_name);
  if (!sec || !section_holds_build_notes(c, ibfd, sec)) return;
  if (sec->size == 0) {
    report_ozmo_error_in(nullptr, ibfd, sec, _("warning: note section is empty"));
    release_merged_notes(c);
    return;
  }
  unsigned char* buf = nullptr;
  if (!ozmo_get_full_section_contents(ibfd, sec, &buf)) {
    report_ozmo_error_in(nullptr, ibfd, sec, _("warning: could not load note section"));
    free(buf);
    release_merged_notes(c);
    return;
  }
  const char* message = nullptr;
  uint64_t size = merge_notes_in(c, ibfd, sec, buf, sec->size, &message);
  if (message) {
    ozmo_set_error(ozmo_error_bad_value);
    report_ozmo_error_in(nullptr, ibfd, sec, "%s", message);
    c->exit_status = 1;
    free(buf);
    release_merged_notes(c);
    return;
  }
  if (size == sec->size) {
    free(buf);
    release_merged_notes(c);
    return;
  }
  c->merged_notes = buf;
  c->merged_size = size;
  if (!sec->output_section || !ozmo_set_section_size(sec->output_section, size)) {
    report_ozmo_error_in(nullptr, obfd, sec, _("warning: failed to set merged notes size"));
    release_merged_notes(c);
  }
}

bool write_merged_notes(Copier* c, ozmo* obfd) {
  if (!c->merge_notes) return true;
  bool ok = true;
  ozmo_section* osec = ozmo_get_section_by_name(obfd, build_notes_name);
  if (osec && section_holds_build_notes(c, obfd, osec)) {
    if (c->merged_notes && !ozmo_set_section_contents(obfd, osec, c->merged_notes, 0, c->merged_size)) {
      report_ozmo_error_in(nullptr, obfd, osec, _("error: failed to copy merged notes into output"));
      ok = false;
    }
  } else if (!c->strip_mode) {
    report_ozmo_error_in(nullptr, obfd, nullptr, _("could not find any mergeable note sections"));
  }
  release_merged_notes(c);
  return ok;
}

}  // namespace mirel
