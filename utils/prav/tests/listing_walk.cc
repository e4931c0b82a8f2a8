// prav -d back through kesh: each listing becomes assembly text with a
// label at every printed address and at every printed target, and kesh must
// assemble it back to the very bytes of each code section, so that every
// instruction's text and every branch target is right.  The ARM, Thumb and
// data regions come from the object's own mapping symbols, read here, and
// each printed line must be in its region's form.
#include "listing_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

enum class Region { arm, thumb, data };

struct Printed_line {
  uint64_t address = 0;
  unsigned size = 0;         // octets shown
  unsigned groups = 0;       // hex groups of the raw column
  unsigned group_digits = 0; // digits of the first group
  std::string text;
};

struct Printed_section {
  std::string name;
  std::vector<Printed_line> lines;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

uint64_t hex_at(const std::string& s, size_t& i) {
  uint64_t v = 0;
  for (; i < s.size() && is_hex(s[i]); ++i) v = v * 16 + unsigned(s[i] <= '9' ? s[i] - '0' : s[i] - 'a' + 10);
  return v;
}

// The sections and instruction lines of prav -d -r -z.
std::vector<Printed_section> parse_listing(const std::string& out) {
  std::vector<Printed_section> sections;
  static const std::string header = "Disassembly of section ";
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string row = out.substr(at, end - at);
    at = end + 1;
    if (row.compare(0, header.size(), header) == 0 && row.back() == ':') {
      sections.push_back({row.substr(header.size(), row.size() - header.size() - 1), {}});
      continue;
    }
    if (sections.empty()) continue;
    std::vector<Printed_line>& lines = sections.back().lines;
    size_t i = 0;
    while (i < row.size() && row[i] == ' ') ++i;
    size_t start = i;
    uint64_t address = hex_at(row, i);
    if (i == start || i + 1 >= row.size() || row[i] != ':' || row[i + 1] != '\t') continue;
    i += 2;
    Printed_line l;
    l.address = address;
    while (i < row.size() && is_hex(row[i])) {
      size_t g = i;
      hex_at(row, i);
      if (l.groups++ == 0) l.group_digits = unsigned(i - g);
      l.size += unsigned(i - g) / 2;
      if (i < row.size() && row[i] == ' ') ++i;
    }
    while (i < row.size() && row[i] == ' ') ++i;
    if (i >= row.size() || row[i] != '\t') continue;
    l.text = row.substr(i + 1);
    size_t semi = l.text.find(" ;");
    if (semi == std::string::npos) semi = l.text.find("\t;");
    if (semi != std::string::npos) l.text.resize(semi);
    lines.push_back(std::move(l));
  }
  return sections;
}

// The label of an address of the n-th section printed.
std::string label(size_t n, uint64_t a) {
  char b[48];
  snprintf(b, sizeof b, ".Lx%zu_%llx", n, (unsigned long long)a);
  return b;
}

std::string where(const std::string& section, uint64_t a) {
  char b[32];
  snprintf(b, sizeof b, "+0x%llx: ", (unsigned long long)a);
  return section + b;
}

// The region at each address of a section: the last "$a", "$t" or "$d"
// (or "$x.name") symbol at or before it, else the state of the function
// symbol that covers it.
struct Region_map {
  std::vector<std::pair<uint64_t, Region>> marks, functions;
  Region at(uint64_t a) const {
    auto find = [a](const std::vector<std::pair<uint64_t, Region>>& v) -> const Region* {
      auto it = std::upper_bound(v.begin(), v.end(), std::pair{a, Region::data},
                                 [](auto& x, auto& y) { return x.first < y.first; });
      return it == v.begin() ? nullptr : &std::prev(it)->second;
    };
    if (const Region* r = find(marks)) return *r;
    if (const Region* r = find(functions)) return *r;
    return Region::arm;
  }
};

std::map<std::string, Region_map> region_maps(const Mini_elf& elf, std::map<std::string, int>& names) {
  std::map<size_t, std::string> by_index;
  for (size_t i = 0; i < elf.sections().size(); ++i) {
    const Elf_section& s = elf.sections()[i];
    if (!(s.hdr.sh_flags & elf::SHF_EXECINSTR) || s.hdr.sh_size == 0) continue;
    by_index[i] = s.name;
    ++names[s.name];
  }
  std::map<std::string, Region_map> maps;
  for (const Elf_symbol& s : elf.symbols()) {
    auto it = by_index.find(s.sym.st_shndx);
    if (it == by_index.end()) continue;
    Region_map& m = maps[it->second];
    const std::string& n = s.name;
    if (n.size() >= 2 && n[0] == '$' && (n.size() == 2 || n[2] == '.')) {
      if (n[1] == 'a') m.marks.push_back({s.sym.st_value, Region::arm});
      if (n[1] == 't') m.marks.push_back({s.sym.st_value, Region::thumb});
      if (n[1] == 'd') m.marks.push_back({s.sym.st_value, Region::data});
    } else if (s.type() == elf::STT_FUNC) {
      m.functions.push_back({s.sym.st_value & ~uint64_t(1), (s.sym.st_value & 1) ? Region::thumb : Region::arm});
    }
  }
  for (auto& [name, m] : maps) {
    auto by_address = [](auto& x, auto& y) { return x.first < y.first; };
    std::stable_sort(m.marks.begin(), m.marks.end(), by_address);
    std::stable_sort(m.functions.begin(), m.functions.end(), by_address);
  }
  return maps;
}

// The relocations of a section: offset -> the address of the symbol, which
// prav adds to the field's own offset for a defined symbol (a Thumb
// function's without its state bit).
std::map<uint64_t, uint64_t> relocation_bases(const Mini_elf& elf, const std::string& section,
                                              const std::vector<Elf_symbol>& symbols) {
  std::map<uint64_t, uint64_t> out;
  for (const Elf_reloc& r : elf.relocs_for(section)) {
    uint64_t base = 0;
    if (r.rel.r_sym < symbols.size()) {
      const Elf_symbol& s = symbols[r.rel.r_sym];
      if (s.sym.st_shndx != elf::SHN_UNDEF) base = s.sym.st_value;
      if (s.type() == elf::STT_FUNC || s.type() == elf::STT_ZOV_IFUNC) base &= ~uint64_t(1);
    }
    out.emplace(r.rel.r_offset, base);
  }
  return out;
}

bool is_data_text(const std::string& t) {
  return t.rfind(".word\t", 0) == 0 || t.rfind(".short\t", 0) == 0 || t.rfind(".byte\t", 0) == 0;
}

// Whether a line is in its region's form: ARM words as one group of eight
// digits, Thumb halfwords in groups of four, data items in the data form
// (also for a tail too short for an instruction).
bool in_form(const Printed_line& l, Region r) {
  if (r == Region::data || is_data_text(l.text)) return is_data_text(l.text) && l.groups == 1;
  if (r == Region::arm) return l.groups == 1 && l.group_digits == 8;
  return (l.groups == 1 || l.groups == 2) && l.group_digits == 4 && l.size == 2 * l.groups;
}

}  // namespace

void Walk_totals::add(const Walk_totals& o) {
  objects += o.objects;
  instructions += o.instructions;
  data += o.data;
  undefined += o.undefined;
  mismatched += o.mismatched;
  failed_objects += o.failed_objects;
  failure_count += o.failure_count;
  if (failures.size() < 6000) failures += o.failures;
}


// One object through prav -d, the assembly text and kesh.
Walk_totals walk_object(const std::string& object, const std::string& scratch) {
  Walk_totals t;
  t.objects = 1;
  auto fail = [&](const std::string& what) {
    ++t.failure_count;
    if (t.failures.size() < 2000) t.failures += object + ": " + what + "\n";
  };
  Mini_elf theirs = Mini_elf::load(object);
  if (!theirs.error().empty()) {
    fail("unreadable: " + theirs.error());
    ++t.failed_objects;
    return t;
  }
  std::map<std::string, int> names;
  std::map<std::string, Region_map> maps = region_maps(theirs, names);
  std::vector<Elf_symbol> symbols = theirs.symbols();
  Run_result d = run({"prav", "-d", "-r", "-z", object});
  if (d.status != 0) {
    fail("prav failed: " + d.err);
    ++t.failed_objects;
    return t;
  }
  std::vector<Printed_section> sections = parse_listing(d.out);
  std::string s = ".syntax unified\n.arch armv7-a\n.fpu neon\n";
  std::map<std::string, int> printed;
  for (size_t n = 0; n < sections.size(); ++n) {
    const Printed_section& sec = sections[n];
    ++printed[sec.name];
    if (names[sec.name] != 1) {
      fail("section " + sec.name + " is not the one code section of its name");
      continue;
    }
    const Region_map& map = maps[sec.name];
    std::map<uint64_t, uint64_t> bases = relocation_bases(theirs, sec.name, symbols);
    s += ".section " + sec.name + ",\"ax\",%progbits\n";
    std::map<uint64_t, bool> defined;  // line starts
    std::map<uint64_t, bool> wanted;   // printed targets
    std::string body;
    int state = -1;
    for (const Printed_line& l : sec.lines) {
      Region r = map.at(l.address);
      if (!in_form(l, r)) {
        fail(where(sec.name, l.address) + "not in its region's form: " + l.text);
        ++t.mismatched;
      }
      if (r != Region::data && state != int(r)) {
        body += r == Region::thumb ? ".thumb\n" : ".arm\n";
        state = int(r);
      }
      // Targets: "HEX <name>" becomes the label of the address printed, or
      // with a relocation inside the line, of the address the field holds
      // (printed as the symbol's address plus the field's offset from the
      // line).
      auto reloc = bases.lower_bound(l.address);
      bool relocated = reloc != bases.end() && reloc->first < l.address + l.size;
      std::string text;
      size_t at = 0;
      for (size_t lt = l.text.find(" <"); lt != std::string::npos; lt = l.text.find(" <", lt + 2)) {
        size_t h = lt;
        while (h > at && is_hex(l.text[h - 1])) --h;
        size_t close = l.text.find('>', lt);
        if (h == lt || close == std::string::npos || (h > 0 && !strchr(" \t,[#", l.text[h - 1]))) continue;
        size_t i = h;
        uint64_t v = hex_at(l.text, i);
        uint64_t target = relocated ? uint32_t(l.address + v - reloc->second) : v;
        wanted[target] = true;
        text += l.text.substr(at, h - at) + label(n, target);
        at = close + 1;
      }
      text += l.text.substr(at);
      if (is_data_text(l.text)) ++t.data;
      else ++t.instructions;
      if (text.rfind(".inst", 0) == 0) {
        ++t.undefined;
        fail(where(sec.name, l.address) + "undefined: " + text);
      }
      defined[l.address] = true;
      body += label(n, l.address) + ": " + text + "\n";
    }
    uint64_t end = sec.lines.empty() ? 0 : sec.lines.back().address + sec.lines.back().size;
    defined[end] = true;
    body += label(n, end) + ":\n";
    // A target between line starts (inside a data word, or a wrong target
    // the bytes then show) or outside the section: from the nearest label.
    for (auto& [target, _] : wanted) {
      if (defined.count(target)) continue;
      auto it = defined.upper_bound(target);
      uint64_t base = it == defined.begin() ? it->first : std::prev(it)->first;
      long long delta = (long long)(target - base);
      body += ".set " + label(n, target) + ", " + label(n, base) + " + (" + std::to_string(delta) + ")\n";
    }
    s += body;
  }
  for (auto& [name, n] : names)
    if (!printed.count(name)) fail("code section " + name + " not disassembled");
  std::string src = scratch + ".s", obj = scratch + ".o";
  write_file(src, s);
  Run_result as = run({"kesh", "-march=armv7-a", "-mfpu=neon", "-o", obj, src});
  if (as.status != 0) {
    fail("kesh failed:\n" + as.err.substr(0, 1500));
    ++t.failed_objects;
    return t;
  }
  Mini_elf mine = Mini_elf::load(obj);
  for (const Printed_section& sec : sections) {
    const Elf_section* a = theirs.section(sec.name);
    const Elf_section* b = mine.section(sec.name);
    if (!a || !b) {
      fail("no section " + sec.name + " after reassembly");
      continue;
    }
    if (a->data == b->data) continue;
    if (a->data.size() != b->data.size()) {
      fail(sec.name + ": " + std::to_string(a->data.size()) + " bytes become " + std::to_string(b->data.size()));
    }
    bool first = true;
    for (const Printed_line& l : sec.lines) {
      if (l.address + l.size > a->data.size()) break;
      if (l.address + l.size <= b->data.size() &&
          a->data.compare(l.address, l.size, b->data, l.address, l.size) == 0)
        continue;
      ++t.mismatched;
      if (first) fail(where(sec.name, l.address) + "reassembles otherwise: " + l.text);
      first = false;
      if (a->data.size() != b->data.size()) break;
    }
  }
  if (t.failure_count) ++t.failed_objects;
  remove(src.c_str());
  remove(obj.c_str());
  return t;
}

// Every object through walk_object, on up to eight threads.
Walk_totals walk_all(const std::vector<std::string>& objects, const Temp_dir& dir) {
  Walk_totals all;
  std::mutex m;
  std::atomic<size_t> next{0};
  unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < n; ++w)
    workers.emplace_back([&, w] {
      Walk_totals mine;
      for (size_t i; (i = next++) < objects.size();)
        mine.add(walk_object(objects[i], dir.file("w" + std::to_string(w))));
      std::lock_guard<std::mutex> g(m);
      all.add(mine);
    });
  for (std::thread& t : workers) t.join();
  return all;
}

// The regular files of a folder (with an extension, those of it only).
std::vector<std::string> files_in(const std::string& folder, const std::string& extension) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file() && !e.is_symlink() && (extension.empty() || e.path().extension() == extension))
      out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

void expect_clean(const Walk_totals& t, const std::string& what, size_t undefined_allowed) {
  EXPECT_LE(t.undefined, undefined_allowed) << what;
  EXPECT_EQ(t.failure_count - std::min(t.undefined, undefined_allowed), 0u)
      << what << ": " << t.failed_objects << " of " << t.objects << " objects fail:\n"
      << t.failures;
  EXPECT_EQ(t.mismatched, 0u) << what;
  printf("%s: %zu objects (%zu failing), %zu instructions, %zu data items, %zu undefined, %zu mismatched\n",
         what.c_str(), t.objects, t.failed_objects, t.instructions, t.data, t.undefined, t.mismatched);
}
