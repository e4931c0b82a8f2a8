// The decoder against the assembler's own instruction table: for every row
// and every state the row has an encoder for, a form that kesh assembles is
// found from the row's operand codes; prav -d of all of them is turned back
// into assembly text, which kesh assembles to the same bytes, with nothing
// printed as undefined.  A row may come back in another row's spelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "arm-insn/table.h"
#include "harness/fixtures.h"
#include "harness/harness.h"
#include "harness/mini_elf.h"

using namespace harness;

namespace {

// Sample texts for one operand code, the most ordinary first.  `at` is the
// operand's position: registers differ by position, so that rows which
// want distinct registers find them.
std::vector<std::string> samples(uint32_t code, int at) {
  auto core = [at](std::initializer_list<int> extra) {
    std::vector<std::string> v = {"r" + std::to_string(at), "r" + std::to_string(at + 1), "r" + std::to_string(at + 2)};
    for (int e : extra) v.push_back(e == 13 ? "sp" : e == 14 ? "lr" : e == 15 ? "pc" : "r" + std::to_string(e));
    return v;
  };
  auto reg = [at](const char* prefix, int base, int limit) {
    std::vector<std::string> v;
    for (int k = 0; k < 3; ++k) v.push_back(prefix + std::to_string((base + at + k) % (limit + 1)));
    return v;
  };
  switch (code) {
    case 1: case 95: return core({14, 13, 15});
    case 2: case 3: case 96: case 97: return core({14, 13});
    case 83: return {"r" + std::to_string(at), "#0", "r" + std::to_string(at + 1)};
    case 4: return {"[r" + std::to_string(at + 1) + "]"};
    case 5: case 6: case 98: return {"r" + std::to_string(at), "r" + std::to_string(at) + "!", "sp", "sp!", "r" + std::to_string(at + 4)};
    case 7: return {"p1", "p14", "p15", "p0", "p2", "p6"};
    case 8: return reg("c", 1, 15);
    case 9: return reg("f", 0, 7);
    case 19: return reg("mvf", 0, 15);
    case 20: return reg("mvd", 0, 15);
    case 21: return reg("mvfx", 0, 15);
    case 22: return reg("mvdx", 0, 15);
    case 23: return reg("mvax", 0, 3);
    case 24: return {"dspsc"};
    case 25: return reg("wr", 0, 15);
    case 26: return {"wcgr0", "wcid", "wcon", "wcssf", "wcasf", "wcgr1"};
    case 27: return reg("wcgr", 0, 3);
    case 28: return {"acc0"};
    case 86: return {"f" + std::to_string(at % 8), "#1.0", "#0"};
    case 45: return {"wr" + std::to_string(at), "#4"};
    case 87: return {"wr" + std::to_string(at), "wcgr1"};
    case 88: return {"wcon", "wcgr1"};
    case 10: return reg("s", 1, 31);
    case 11: case 12: case 99: return reg("d", 2, 31);
    case 13: case 100: return {"q" + std::to_string(at * 2 % 16), "q" + std::to_string((at * 2 + 2) % 16)};
    case 14: return {"s" + std::to_string(at + 4), "d" + std::to_string(at + 4)};
    case 15: case 101: return {"d" + std::to_string(at + 5), "q" + std::to_string(at * 2 % 16)};
    case 16: case 102: return {"s" + std::to_string(at + 6), "d" + std::to_string(at + 6), "q" + std::to_string(at * 2 % 16)};
    case 17: return {"d" + std::to_string(at + 7) + "[1]", "d" + std::to_string(at + 7) + "[0]"};
    case 39: return {"d" + std::to_string(at + 8), "s" + std::to_string(at + 8), "q" + std::to_string(at * 2 % 16), "d" + std::to_string(at + 8) + "[1]", "r" + std::to_string(at)};
    case 40: return {"d" + std::to_string(at + 9), "q" + std::to_string(at * 2 % 16), "d" + std::to_string(at + 1) + "[1]", "d" + std::to_string(at + 1) + "[0]"};
    case 41: return {"d" + std::to_string(at + 10), "d" + std::to_string(at + 2) + "[1]", "d" + std::to_string(at + 2) + "[0]"};
    case 35: return {"d" + std::to_string(at + 11), "q" + std::to_string(at * 2 % 16), "#0"};
    case 33: return {"{d12}", "{d12, d13}", "{d12-d15}"};
    case 18: return {"fpscr", "fpexc", "fpsid"};
    case 29: return {"{r4, lr}", "{r0, r1}", "{r2}", "{r4, pc}", "{r0-r3}"};
    case 30: return {"{s2, s3}", "{s2}"};
    case 31: return {"{d4, d5}", "{d4}"};
    case 32: return {"{d6, d7}", "{s6}"};
    case 34: return {"{d0}", "{d0, d1}", "{d0[1]}", "{d0[]}", "{d0, d1, d2}", "{d0, d1, d2, d3}", "{d0[], d1[]}",
                     "{d0[1], d1[1]}", "{d0[], d1[], d2[]}", "{d0[1], d1[1], d2[1]}", "{d0[], d1[], d2[], d3[]}",
                     "{d0[1], d1[1], d2[1], d3[1]}", "{d0, d2}", "{d0[0]}"};
    case 36: case 37: return {"s" + std::to_string(at + 9), "d" + std::to_string(at + 9), "#0"};
    case 38: return {"r" + std::to_string(at), "d" + std::to_string(at + 1) + "[1]"};
    case 42: return {"d1", "r" + std::to_string(at), "s2", "d1, r2, r3", "r2, r3, d1", "s2, s3, r2, r3", "#1", "d1[1]", "q1", "#1.0"};
    case 43: return {"d3", "#1", "q2"};
    case 44: return {"d4", "#3", "q2", "#0"};
    case 47: case 89: case 61: return {"#3", "#0", "#1"};
    case 48: case 62: return {"#5", "#0", "#1"};
    case 49: return {"#8", "#1", "#16"};
    case 50: return {"#8", "#0", "#16"};
    case 51: case 63: case 90: return {"#7", "#0", "#16"};
    case 52: return {"#7", "#7!"};
    case 53: case 91: return {"#8", "#1", "#16"};
    case 54: return {"#8", "#0", "#16"};
    case 55: return {"#9", "#0", "#32"};
    case 56: return {"#-3", "#3"};
    case 57: return {"#9", "#1", "#32"};
    case 58: return {"#9", "#0", "#32"};
    case 59: return {"#17", "#0", "#1"};
    case 60: return {"#2", "#1"};
    case 93: return {"#1234", "#0"};
    case 94: return {"{7}"};
    case 64: case 65: return {"r3", "#4", "r3, lsl #2", "r3, asr r4", "#255", "r3, rrx"};
    case 66: case 67: case 68: case 69: case 81:
      return {"[r1]", "[r1, #4]", "[r1, #-8]!", "[r1], #4", "[r1, r2]", "[r1, r2, lsl #2]", "[r1, -r2]",
              "[r1], r2", "[r1], {3}", "[r1, #8]", "[r1, #-4]", "[r1], #-4", "[r1, #16]!", "[r1:64]", "[r1:128]!",
              "[r1], r2", "[r1, #1020]", "[sp, #8]"};
    case 70: return {"f0", "#4", "1f"};
    case 71: return {"#4", "#0", "#90", "#180", "#270"};
    case 72: return {"f0", "1f"};
    case 84: return {"f0", "r" + std::to_string(at + 1), "1f"};
    case 73: return {"#1234", "#0"};
    case 76: return {"if", "aif", "a"};
    case 77: return {"be", "le"};
    case 78: return {"cpsr_fc", "apsr_nzcvq", "cpsr_c", "spsr_fsxc", "apsr_g", "primask", "r8_usr"};
    case 79: return {"cpsr", "apsr", "spsr", "primask", "r8_usr"};
    case 80: return {"eq", "ne"};
    case 82: return {"apsr_nzcv", "r" + std::to_string(at)};
    case 85: return {"r" + std::to_string(at), "#4"};
    case 103: return {"lsl #3"};
    case 104: return {"asr #3"};
    case 105: return {"lsl #3", "asr #3"};
    case 106: return {"ror #8", "ror #0"};
    case 107: return {"sy", "ish", "#3"};
    default: return {};
  }
}

// Type suffixes a row may need (the Neon and VFP rows take their types
// from the mnemonic).
const char* const kTypes[] = {"",      ".i32",     ".f32",     ".s32",     ".u32",    ".i16",     ".s16",    ".u16",
                              ".i8",   ".s8",      ".u8",      ".i64",     ".s64",    ".u64",     ".f64",    ".f16",
                              ".32",   ".16",      ".8",       ".64",      ".p8",     ".p64",     ".f32.s32", ".s32.f32",
                              ".f64.f32", ".f32.f64", ".f16.f32", ".f32.f16", ".u32.f32", ".f32.u32", ".f64.s32", ".s32.f64",
                              ".u32.f64", ".f64.u32", ".f16.s16", ".s16.f16", ".f32.s16", ".f64.s16", ".s16.f32", ".s16.f64"};

// One (row, state): its candidate forms, produced in order of how far they
// stray from the first sample of each operand.
struct Job {
  unsigned row;
  bool thumb;
  std::vector<std::vector<std::string>> operands;  // per operand code, with "" for an optional one left out
  std::vector<size_t> profiles;  // to try, in order; then again, taking forms kesh only warns about
  size_t profile = 0;            // index into profiles, and past them for the second time
  size_t next = 0;               // the next form to offer
  std::string form;              // the form kesh took
  std::vector<std::string> order;
  size_t where() const { return profiles[profile % profiles.size()]; }
  bool lenient() const { return profile >= profiles.size(); }
  bool open() const { return form.empty() && profile < 2 * profiles.size(); }
};

std::vector<std::string> forms_of(const arm_opcode_entry& e, bool thumb, size_t limit) {
  // An IT row takes its block along: one instruction per condition letter.
  std::string name = e.mnemonic;
  if (thumb && name.size() >= 2 && name.size() <= 5 && name.compare(0, 2, "it") == 0 &&
      name.find_first_not_of("te", 2) == std::string::npos) {
    std::string form = name + " eq";
    for (size_t k = 1; k < name.size(); ++k) form += name[k] == 't' ? "; moveq r0, r1" : "; movne r0, r2";
    return {form};
  }
  std::vector<std::vector<std::string>> ops;
  for (int k = 0; k < 8 && e.operand_codes[k]; ++k) {
    uint32_t code = e.operand_codes[k];
    if (code > 0xffff) code = thumb ? code >> 16 : code & 0xffff;
    std::vector<std::string> v = samples(code, k);
    if (code >= 89) v.push_back("");
    ops.push_back(v);
  }
  std::vector<std::string> out;
  // Combinations by the sum of their choices' indices, then the types.
  size_t most = 0;
  for (auto& v : ops) most += v.size() - 1;
  for (size_t sum = 0; sum <= most && out.size() < limit; ++sum) {
    std::vector<size_t> pick(ops.size(), 0);
    std::vector<std::string> at_sum;
    std::function<void(size_t, size_t)> walk = [&](size_t i, size_t left) {
      if (at_sum.size() > limit) return;
      if (i == ops.size()) {
        if (left) return;
        std::string text;
        for (size_t j = 0; j < ops.size(); ++j) {
          const std::string& s = ops[j][pick[j]];
          if (s.empty()) continue;
          text += text.empty() ? " " : ", ";
          text += s;
        }
        at_sum.push_back(text);
        return;
      }
      for (size_t c = 0; c < ops[i].size() && c <= left; ++c) {
        pick[i] = c;
        walk(i + 1, left - c);
      }
    };
    walk(0, sum);
    for (const char* t : kTypes)
      for (const std::string& text : at_sum) {
        if (out.size() >= limit) break;
        out.push_back(std::string(e.mnemonic) + t + text);
      }
    if (ops.empty()) break;
  }
  return out;
}

// The assembler options a row is tried with, in turn: the coprocessor
// family its features name, else the processor with every core feature,
// then a later architecture's optional parts, then the divided syntax.
struct Profile {
  const char* name;
  std::vector<std::string> options;
  bool divided = false;
};
const Profile kProfiles[] = {
    {"core", {"-mfpu=crypto-neon-fp-armv8"}},
    {"v8", {"-march=armv8.3-a+dotprod", "-mfpu=crypto-neon-fp-armv8"}},
    {"divided", {"-mfpu=crypto-neon-fp-armv8"}, true},
    {"fpa", {"-mfpu=fpa"}},
    {"maverick", {"-mcpu=ep9312"}},
    {"maverick-t2", {"-march=armv7-a+maverick"}},
    {"iwmmxt", {"-mcpu=iwmmxt2"}},
    {"xscale", {"-mcpu=xscale"}},
    {"core-m", {"-mfpu=crypto-neon-fp-armv8"}},  // apart: no architecture has these and the A-profile's
};

std::vector<size_t> profiles_of(const arm_opcode_entry& e, bool thumb) {
  const arm_feature_set* f = thumb ? e.thumb_features : e.arm_features;
  uint32_t cop = f ? f->coprocessor : 0;
  if (cop & (COP_FPA_V1 | COP_FPA_V2)) return {3};
  if (cop & COP_MAVERICK) return {size_t(thumb ? 5 : 4)};
  if (cop & (COP_IWMMXT | COP_IWMMXT2)) return {6};
  if (cop & COP_XSCALE) return {7};
  if (f && (f->core_high & (FEAT_V8M | FEAT_V8M_MAIN))) return {8};
  return {0, 1, 2};
}

// The lines of a source kesh refused, or (`any`) said anything about.
std::set<size_t> refused_lines(const std::string& err, bool any = true) {
  std::set<size_t> lines;
  std::regex at(any ? R"(\.s:(\d+): )" : R"(\.s:(\d+): Error: )");
  for (std::sregex_iterator it(err.begin(), err.end(), at), end; it != end; ++it) lines.insert(std::stoul((*it)[1]));
  return lines;
}

// The forms' labels: f1, f2 ... by number, and fz (the end) as the largest.
std::map<size_t, uint64_t> label_addresses(const Mini_elf& e) {
  std::map<size_t, uint64_t> at;
  for (const Elf_symbol& sym : e.symbols()) {
    const std::string& name = sym.name;
    if (name == "fz") at[SIZE_MAX] = sym.sym.st_value;
    else if (name.size() > 1 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos)
      at[std::stoul(name.substr(1))] = sym.sym.st_value;
  }
  return at;
}

std::string header(const Profile& p, bool thumb) {
  return std::string(p.divided ? ".syntax divided\n" : ".syntax unified\n") + (thumb ? ".thumb\n" : ".arm\n") + "f0:\n";
}

// A form that branches forward to "1f" gets that label after it and a nop
// (cbz and cbnz reach no nearer).
std::string with_label(const std::string& form) {
  return form.find("1f") != std::string::npos ? form + "; nop; 1:" : form;
}

Run_result assemble(const Profile& p, const std::string& source, const std::string& object) {
  std::vector<std::string> argv = {"kesh"};
  argv.insert(argv.end(), p.options.begin(), p.options.end());
  argv.insert(argv.end(), {"-o", object, source});
  return run(argv);
}

TEST(QuilletTable, EveryRowDecodesAndAssemblesBack) {
  Temp_dir dir;
  std::vector<Job> jobs;
  for (unsigned r = 0; r < arm_opcode_count; ++r)
    for (bool thumb : {false, true})
      if (thumb ? arm_opcode_table[r].thumb_encode != arm_forms::no_encoder
                : arm_opcode_table[r].arm_encode != arm_forms::no_encoder) {
        Job j;
        j.row = r;
        j.thumb = thumb;
        j.order = forms_of(arm_opcode_table[r], thumb, 4000);
        j.profiles = profiles_of(arm_opcode_table[r], thumb);
        jobs.push_back(std::move(j));
      }
  // Rounds: each open job offers its next forms; the first line kesh takes
  // without a word closes its job.  A job that runs out of forms goes on
  // with its next profile.
  const size_t batch = 24;
  for (int round = 0; round < 1000; ++round) {
    bool any = false;
    for (size_t p = 0; p < std::size(kProfiles); ++p)
      for (bool thumb : {false, true}) {
        std::vector<std::pair<Job*, size_t>> lines;  // job, form
        std::string text = header(kProfiles[p], thumb);
        for (Job& j : jobs) {
          if (j.thumb != thumb || !j.open() || j.where() != p) continue;
          for (size_t k = 0; k < batch && j.next < j.order.size(); ++k, ++j.next) {
            lines.push_back({&j, j.next});
            text += with_label(j.order[j.next]) + "\n";
          }
        }
        if (lines.empty()) continue;
        any = true;
        text += "fz:\n";
        Run_result as = assemble(kProfiles[p], dir.write("probe.s", text), dir.file("probe.o"));
        std::set<size_t> noted = refused_lines(as.err), bad = refused_lines(as.err, false);
        for (size_t i = 0; i < lines.size(); ++i) {
          Job& j = *lines[i].first;
          if (j.form.empty() && !bad.count(4 + i) && (j.lenient() || !noted.count(4 + i))) j.form = j.order[lines[i].second];
        }
        for (auto& [j, k] : lines)
          if (j->form.empty() && j->next >= j->order.size()) {
            ++j->profile;
            j->next = 0;
          }
      }
    if (!any) break;
  }
  size_t found = 0;
  for (const Job& j : jobs) {
    if (!j.form.empty()) ++found;
    else ADD_FAILURE() << "no form of " << arm_opcode_table[j.row].mnemonic << (j.thumb ? " (Thumb)" : " (ARM)")
                       << " assembles; tried " << j.order.size() << ", first " << (j.order.empty() ? "" : j.order[0]);
  }
  // Every form found, decoded and assembled back.
  size_t undefined = 0, differ = 0;
  for (size_t p = 0; p < std::size(kProfiles); ++p)
    for (bool thumb : {false, true}) {
      std::string text = header(kProfiles[p], thumb);
      std::vector<const Job*> in;
      for (const Job& j : jobs)
        if (j.thumb == thumb && !j.form.empty() && j.where() == p) {
          in.push_back(&j);
          text += "f" + std::to_string(in.size()) + ": " + with_label(j.form) + "\n";
        }
      if (in.empty()) continue;
      text += "fz:\n";
      std::string tag = std::string(kProfiles[p].name) + (thumb ? "-thumb" : "-arm");
      Run_result as = assemble(kProfiles[p], dir.write(tag + ".s", text), dir.file(tag + ".o"));
      ASSERT_EQ(as.status, 0) << tag << ": " << as.err;
      Run_result d = run({"prav", "-d", "-z", dir.file(tag + ".o")});
      ASSERT_EQ(d.status, 0) << tag << ": " << d.err;
      // Each form's lines: those at the addresses from its label up to the
      // next label (a form that makes no bytes has none).
      Mini_elf a = Mini_elf::load(dir.file(tag + ".o"));
      ASSERT_TRUE(a.section(".text"));
      std::map<size_t, uint64_t> ra = label_addresses(a);
      std::map<uint64_t, size_t> owner;  // start -> the last form starting there
      for (auto& [form, start] : ra) owner[start] = form;
      std::istringstream lines(d.out);
      std::string line;
      std::regex insn(R"(^ *([0-9a-f]+):\t(?:[0-9a-f]+ )+ *\t(.*)$)");
      std::regex target(R"(\b[0-9a-f]+ <(f\d+|fz)(\+0x[0-9a-f]+)?>)");
      std::map<size_t, std::string> decoded;
      for (std::smatch m; std::getline(lines, line);) {
        if (!std::regex_match(line, m, insn)) continue;
        auto it = owner.upper_bound(std::stoull(m[1], nullptr, 16));
        if (it == owner.begin()) continue;
        size_t current = std::prev(it)->second;
        if (current == 0 || current == SIZE_MAX) continue;
        std::string t = m[2];
        size_t semi = t.find(';');
        if (semi != std::string::npos) t.resize(semi);
        t = std::regex_replace(t, target, "$1$2");
        if (t.rfind(".inst", 0) == 0) {
          ++undefined;
          ADD_FAILURE() << tag << ": " << in[current - 1]->form << " decodes as " << m[2].str();
        }
        decoded[current] += (decoded[current].empty() ? "" : "; ") + t;
      }
      // Lines kesh refuses are reported and replaced by their forms, so that
      // the others can still be compared.
      std::vector<std::string> texts(in.size() + 1);
      for (size_t i = 1; i <= in.size(); ++i) texts[i] = decoded[i];
      auto source = [&] {
        std::string back = header(kProfiles[p], thumb);
        for (size_t i = 1; i <= in.size(); ++i) back += "f" + std::to_string(i) + ": " + texts[i] + "\n";
        return back + "fz:\n";
      };
      Run_result as2 = assemble(kProfiles[p], dir.write(tag + "2.s", source()), dir.file(tag + "2.o"));
      for (size_t l : refused_lines(as2.err, false))
        if (l >= 4 && l - 3 <= in.size()) {
          ++differ;
          ADD_FAILURE() << tag << ": " << in[l - 4]->form << " printed as `" << decoded[l - 3] << "', which kesh refuses";
          texts[l - 3] = in[l - 4]->form;
        }
      if (as2.status != 0) as2 = assemble(kProfiles[p], dir.write(tag + "2.s", source()), dir.file(tag + "2.o"));
      ASSERT_EQ(as2.status, 0) << tag << ": " << as2.err;
      // Same bytes per form: each label's range in both objects.
      Mini_elf b = Mini_elf::load(dir.file(tag + "2.o"));
      ASSERT_TRUE(b.section(".text"));
      std::map<size_t, uint64_t> rb = label_addresses(b);
      const std::string& x = a.section(".text")->data;
      const std::string& y = b.section(".text")->data;
      for (size_t i = 1; i <= in.size(); ++i) {
        auto na = std::next(ra.find(i)), nb = std::next(rb.find(i));
        if (ra.find(i) == ra.end() || rb.find(i) == rb.end() || na == ra.end() || nb == rb.end()) continue;
        std::string bx = x.substr(ra[i], na->second - ra[i]), by = y.substr(rb[i], nb->second - rb[i]);
        if (bx != by) {
          ++differ;
          ADD_FAILURE() << tag << ": " << in[i - 1]->form << " printed as `" << decoded[i] << "', which assembles to other bytes";
        }
      }
    }
  std::cerr << found << " of " << jobs.size() << " rows found a form; " << undefined << " undefined, " << differ
            << " differ\n";
}

}  // namespace
