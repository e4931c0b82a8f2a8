// Exception-index coverage of an ARM program: the tables follow their code
// in address order; code without a table is closed by an EXIDX_CANTUNWIND
// entry at the end of the code before it, and an entry that repeats the one
// before it (two "cannot unwind", or the same inline unwinding) is merged away.
#include <cstring>

#include "link_internal.h"

using namespace ozmo_impl;

namespace {

constexpr uint32_t kCantUnwind = 1;

enum class Last { none, cantunwind, inline_data, table };

}  // namespace

namespace ozmo_impl {

void link_make_exidx_section(ozmo* abfd, link_record* info) {
  Link_state* st = link_state(info);
  if (st->exidx_made) return;
  ozmo_section* s = ozmo_make_section_anyway_with_flags(
      abfd, ".ARM.exidx", OZMO_SEC_ALLOC | OZMO_SEC_LOAD | OZMO_SEC_READONLY | OZMO_SEC_HAS_CONTENTS |
                              OZMO_SEC_IN_MEMORY | OZMO_SEC_LINKER_CREATED);
  if (!s) return;
  s->align_log2 = 2;
  s->elf.sh_type = elf::SHT_ARM_EXIDX;
  st->exidx_made = s;
}

void link_keep_exidx_section(link_record* info) {
  Link_state* st = link_state(info);
  ozmo_section* made = st->exidx_made;
  if (!made) return;
  // Kept only where the program has tables of its own (else no output
  // section would hold anything but the linker's entries).
  for (ozmo* f = info->input_ozmos; f; f = f->link_next) {
    if (f->format != ozmo_object || (f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) || f->just_syms) continue;
    for (ozmo_section* s = f->sections; s; s = s->next)
      if (s != made && s->elf.sh_type == elf::SHT_ARM_EXIDX && s->size && !link_discarded(s) &&
          !(s->flags & OZMO_SEC_EXCLUDE))
        return;
  }
  made->flags |= OZMO_SEC_EXCLUDE;
}

void link_fill_exidx(ozmo* out, link_record* info) {
  Link_state* st = link_state(info);
  ozmo_section* s = st->exidx_made;
  if (!s || (s->flags & OZMO_SEC_EXCLUDE) || !s->output_section || !s->output_section->contents) return;
  ozmo_section* o = s->output_section;
  for (size_t k = 0; k < st->exidx_closed.size(); ++k) {
    if (s->output_offset + 8 * k + 8 > o->size) break;
    const ozmo_section* text = st->exidx_closed[k];
    uint32_t fn = static_cast<uint32_t>(link_address_of(text) + text->size);
    uint32_t at = static_cast<uint32_t>(o->vma + s->output_offset + 8 * k);
    unsigned char* p = o->contents + s->output_offset + 8 * k;
    ozmo_put_32(out, (fn - at) & 0x7fffffffu, p);
    ozmo_put_32(out, kCantUnwind, p + 4);
  }
}

}  // namespace ozmo_impl

bool elf32_arm_fix_exidx_coverage(ozmo_section** texts, unsigned count, link_record* info, bool merge,
                                  void (*resized_in)(ozmo_section*)) {
  if (!info || !info->hash || info->kind == ozmo_link_relocatable) return false;
  Link_state* st = link_state(info);
  if (st->exidx_fixed) return false;
  st->exidx_fixed = true;
  // The table of each code section, by the code section's id (the last
  // of a file's, the last file's), and the second word of each entry of
  // the usable ones: a link has a table for most of its code sections.
  // The tables are found and read on several threads first; of a code
  // section's id, at holds where its table's entry count and words start
  // in words (kNone: no usable table, kUnread: read below, as compressed
  // tables are).
  const size_t made_ids = static_cast<size_t>(ozmo_sections_made());
  std::vector<ozmo_section*> table_of(made_ids, nullptr);
  std::vector<ozmo*> files;
  for (ozmo* f = info->input_ozmos; f; f = f->link_next)
    if (f->format == ozmo_object && !(f->flags & (DYNAMIC | OZMO_LINKER_CREATED)) && !f->just_syms) files.push_back(f);
  auto usable = [](const ozmo_section* table) {
    return table && !link_discarded(table) && !(table->flags & OZMO_SEC_EXCLUDE) && table->size % 8 == 0 &&
           (table->flags & OZMO_SEC_HAS_CONTENTS);
  };
  constexpr uint32_t kNone = ~0u, kUnread = ~0u - 1;
  std::vector<std::vector<std::pair<size_t, ozmo_section*>>> tables_of(files.size());
  auto find_tables = [&](size_t k) {
    for (ozmo_section* s = files[k]->sections; s; s = s->next)
      if (s->elf.sh_type == elf::SHT_ARM_EXIDX && s->elf.linked_to && s != st->exidx_made &&
          static_cast<size_t>(s->elf.linked_to->id) < made_ids)
        tables_of[k].emplace_back(static_cast<size_t>(s->elf.linked_to->id), s);
  };
  Work_pool* pool = files.size() > 1 ? link_pool(st) : nullptr;
  if (pool) pool->run(files.size(), find_tables);
  else
    for (size_t k = 0; k < files.size(); ++k) find_tables(k);
  for (const auto& tables : tables_of)
    for (const auto& [text, table] : tables) table_of[text] = table;
  std::vector<uint32_t> at;
  std::vector<uint32_t> words;
  if (pool) {
    std::vector<std::vector<uint32_t>> words_of(files.size());
    std::vector<std::vector<std::pair<size_t, uint32_t>>> starts_of(files.size());
    pool->run(files.size(), [&](size_t k) {
      std::vector<unsigned char> b;
      for (const auto& [text, table] : tables_of[k]) {
        if (table_of[text] != table) continue;
        uint32_t start = kUnread;
        if (!usable(table)) {
          start = kNone;
        } else if (table->compress_status == COMPRESS_SECTION_NONE && table->size / 8 < kUnread) {
          b.resize(static_cast<size_t>(table->size));
          if (b.empty() || ozmo_get_section_contents(table->owner, table, b.data(), 0, b.size())) {
            start = static_cast<uint32_t>(words_of[k].size());
            words_of[k].push_back(static_cast<uint32_t>(b.size() / 8));
            for (size_t e = 0; e < b.size() / 8; ++e)
              words_of[k].push_back(static_cast<uint32_t>(ozmo_get_32(table->owner, &b[8 * e + 4])));
          }
        }
        starts_of[k].emplace_back(text, start);
      }
    });
    size_t total = 0;
    for (const auto& w : words_of) total += w.size();
    if (total < kUnread) {
      at.assign(made_ids, kNone);
      words.reserve(total);
      for (size_t k = 0; k < files.size(); ++k) {
        const uint32_t base = static_cast<uint32_t>(words.size());
        for (const auto& [text, start] : starts_of[k]) at[text] = start < kUnread ? base + start : start;
        words.insert(words.end(), words_of[k].begin(), words_of[k].end());
      }
    }
  }
  Last last = Last::none;
  uint32_t last_inline = 0;
  const ozmo_section* last_text = nullptr;
  bool changed = false;
  std::vector<ozmo_section*> resized_outputs;
  auto resized = [&](ozmo_section* s) {
    changed = true;
    for (ozmo_section* o : resized_outputs)
      if (o == s->output_section) return;
    resized_outputs.push_back(s->output_section);
  };
  std::vector<const ozmo_section*> closed;
  auto close = [&]() {
    if (last_text && last != Last::cantunwind) {
      closed.push_back(last_text);
      last = Last::cantunwind;
    }
  };
  std::vector<unsigned char> bytes;
  std::vector<int32_t> new_index;
  for (unsigned i = 0; i < count; ++i) {
    if (i + 16 < count) __builtin_prefetch(texts[i + 16]);
    const ozmo_section* text = texts[i];
    const size_t id = static_cast<size_t>(text->id);
    const uint32_t start = id < at.size() ? at[id] : kUnread;
    ozmo_section* table = nullptr;
    if (start == kNone || (start == kUnread && !usable(table = id < table_of.size() ? table_of[id] : nullptr))) {
      close();
      continue;
    }
    const uint32_t* read = nullptr;
    size_t n;
    if (start != kUnread) {
      read = words.data() + start + 1;
      n = words[start];
    } else {
      bytes.resize(static_cast<size_t>(table->size));
      if (!bytes.empty() && !ozmo_get_section_contents(table->owner, table, bytes.data(), 0, bytes.size())) {
        close();
        continue;
      }
      n = static_cast<size_t>(table->size / 8);
    }
    // (the new index of each entry, kept only once one is dropped: most
    // tables keep all)
    std::vector<int32_t>& to = new_index;
    to.clear();
    int32_t kept = 0;
    for (size_t k = 0; k < n; ++k) {
      uint32_t w = read ? read[k] : static_cast<uint32_t>(ozmo_get_32(table->owner, &bytes[8 * k + 4]));
      bool drop;
      if (w == kCantUnwind) {
        drop = last == Last::cantunwind;
        last = Last::cantunwind;
      } else if (w & 0x80000000u) {
        drop = merge && last == Last::inline_data && last_inline == w;
        last = Last::inline_data;
        last_inline = w;
      } else {
        drop = false;
        last = Last::table;
      }
      if (drop && to.empty())
        for (int32_t j = 0; j < kept; ++j) to.push_back(j);
      if (drop) to.push_back(-1);
      else if (!to.empty()) to.push_back(kept);
      if (!drop) ++kept;
    }
    last_text = text;
    if (static_cast<size_t>(kept) == n) continue;
    if (!table) table = table_of[id];
    Link_state::Exidx_edit e;
    e.original_size = table->size;
    // (none kept: no index, every entry goes; the list is used again)
    if (kept) {
      e.new_index = std::move(to);
      to = std::vector<int32_t>();
    }
    st->set_exidx_edit(table, std::move(e));
    table->size = 8 * static_cast<ozmo_size>(kept);
    resized(table);
  }
  close();
  ozmo_section* made = st->exidx_made;
  if (!closed.empty() && made && !(made->flags & OZMO_SEC_EXCLUDE) && made->output_section &&
      !ozmo_is_abs_section(made->output_section)) {
    made->size = 8 * closed.size();
    made->contents = static_cast<unsigned char*>(ozmo_zalloc(made->owner, static_cast<size_t>(made->size)));
    st->exidx_closed = std::move(closed);
    resized(made);
  }
  if (resized_in)
    for (ozmo_section* o : resized_outputs) resized_in(o);
  return changed;
}
