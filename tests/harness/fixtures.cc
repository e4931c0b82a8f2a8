/*
 * Turns source text into objects for a chosen target with clang, and builds the command lines that
 * link and run ARM programs. A test first asks the have_ functions whether the outside tools are
 * there, then compiles into its temporary directory, links with the words from arm_dynamic_link
 * and starts the result through run_arm. compile_to_patch builds on compile and also parses the
 * object. A failed compilation is recorded as a test failure but does not stop the test, so
 * callers check for an empty result.
 */
#include "harness/fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace harness {

namespace {

// The name goes into the shell command unquoted, so it must be a plain program name.
bool on_path(const std::string& name) {
  Run_result r = run({"sh", "-c", "command -v " + name});
  return r.status == 0;
}

const std::string& clang_resource_dir() {
  // clang is asked once per process and the answer kept, since every compilation needs it.
  static const std::string dir = [] {
    Run_result r = run({"clang", "-print-resource-dir"});
    // The output ends in a newline, which would otherwise land in the middle of the include path
    // built from it.
    std::string s = r.out;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }();
  return dir;
}

}  // namespace

// There is no default case, so a compiler can warn when a new enumerator has no triple. The empty
// string is reached only by a value outside the enumeration.
std::string target_triple(Target t) {
  switch (t) {
    case Target::arm: return "armv7a-linux-gnueabihf";
    case Target::thumb: return "thumbv7a-linux-gnueabihf";
    case Target::armeb: return "armebv7a-linux-gnueabihf";
    case Target::armv4t: return "armv4t-linux-gnueabi";
    case Target::aarch64: return "aarch64-linux-gnu";
    case Target::aarch64_be: return "aarch64_be-linux-gnu";
    case Target::x86_64: return "x86_64-linux-gnu";
    case Target::i386: return "i386-linux-gnu";
    case Target::powerpc: return "powerpc-linux-gnu";
    case Target::powerpc64: return "powerpc64-linux-gnu";
    case Target::mips: return "mips-linux-gnu";
    case Target::s390x: return "s390x-linux-gnu";
    case Target::sparc64: return "sparc64-linux-gnu";
    case Target::mipsel: return "mipsel-linux-gnu";
    case Target::mips64el: return "mips64el-linux-gnuabi64";
    case Target::mips64el_n32: return "mips64el-linux-gnuabin32";
    case Target::powerpc64le: return "powerpc64le-linux-gnu";
  }
  return "";
}

bool have_clang() {
  static const bool yes = on_path("clang");
  return yes;
}
// One start file stands for the whole sysroot.
bool have_arm_sysroot() { return access("/usr/arm-linux-gnueabihf/lib/crt1.o", R_OK) == 0; }
bool have_qemu_arm() {
  static const bool yes = on_path("qemu-arm");
  return yes;
}

std::string arm_sysroot() { return "/usr/arm-linux-gnueabihf"; }
std::string arm_libdir() { return "/usr/arm-linux-gnueabihf/lib"; }

std::string compile(const Temp_dir& dir, const std::string& name, const std::string& source,
                    Target target, const std::vector<std::string>& extra_flags) {
  std::string src = dir.write(name, source);
  bool cxx = name.size() > 3 && (name.ends_with(".cc") || name.ends_with(".cpp"));
  bool to_asm = false;
  for (auto& f : extra_flags)
    if (f == "-S") to_asm = true;
  // "a.c" gives "a.o", or "a.s" with "-S". Two sources in one directory that differ only in
  // extension share an output, and the second replaces the first.
  std::string out = dir.file(name.substr(0, name.rfind('.')) + (to_asm ? ".s" : ".o"));
  std::vector<std::string> argv = {cxx ? "clang++" : "clang", "--target=" + target_triple(target)};
  switch (target) {
    case Target::arm:
    case Target::armeb:
      argv.insert(argv.end(), {"-mfloat-abi=hard", "-march=armv7-a"});
      break;
    case Target::thumb:
      // The target name alone still gives ARM state; -mthumb gives Thumb.
      argv.insert(argv.end(), {"-mfloat-abi=hard", "-march=armv7-a", "-mthumb"});
      break;
    case Target::armv4t:
      argv.push_back("-mfloat-abi=soft");
      break;
    default:
      break;
  }
  // "-nostdinc" removes clang's own headers along with the host's, so they are put back by path.
  // Only arm and thumb also get C library headers; sources for other targets can include just what
  // clang ships, such as stdint.h.
  argv.insert(argv.end(), {"-nostdinc", "-isystem", clang_resource_dir() + "/include"});
  if (target == Target::arm || target == Target::thumb)
    argv.insert(argv.end(), {"-isystem", arm_sysroot() + "/include"});
  argv.insert(argv.end(), {"-O2", "-fno-addrsig", "-fintegrated-as"});
  bool has_mode = false;
  // These follow the standard flags, so a later "-O0" overrides the "-O2" above.
  for (auto& f : extra_flags) {
    if (f == "-S" || f == "-c") has_mode = true;
    argv.push_back(f);
  }
  // Without a mode flag clang would go on to link.
  if (!has_mode) argv.push_back("-c");
  argv.insert(argv.end(), {src, "-o", out});
  Run_result r = run(argv);
  if (r.status != 0) {
    ADD_FAILURE() << "compiling " << name << " failed:\n" << r.err;
    return "";
  }
  return out;
}

bool have_arm_run() { return have_clang() && have_arm_sysroot() && have_qemu_arm(); }

std::vector<std::string> arm_dynamic_link(const std::string& out,
                                          const std::vector<std::string>& objects,
                                          const std::vector<std::string>& flags) {
  const std::string libdir = arm_libdir();
  std::vector<std::string> argv = {"jex.vantor", "--dynamic-linker", "/lib/ld-linux-armhf.so.3"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  // The order matters: crti.o opens the init and fini functions and crtn.o, last of all, closes
  // them, with the pieces from the objects between.
  argv.insert(argv.end(), {"-o", out, libdir + "/crt1.o", libdir + "/crti.o"});
  argv.insert(argv.end(), objects.begin(), objects.end());
  argv.insert(argv.end(), {"-L" + libdir, "-lc", libdir + "/crtn.o"});
  return argv;
}

Run_result run_arm(const std::vector<std::string>& argv, const Run_options& opts) {
  // "-L" gives qemu the prefix under which it finds the program's interpreter,
  // /lib/ld-linux-armhf.so.3.
  std::vector<std::string> a = {"qemu-arm", "-L", arm_sysroot()};
  a.insert(a.end(), argv.begin(), argv.end());
  return run(a, opts);
}

Patchable_object compile_to_patch(const Temp_dir& dir, const std::string& name,
                                  const std::string& source, Target target,
                                  const std::vector<std::string>& extra_flags) {
  Patchable_object o;
  const std::string object = compile(dir, name, source, target, extra_flags);
  // compile has already recorded the failure, so nothing is added here.
  if (object.empty()) return o;
  Mini_elf elf(read_file(object));
  if (!elf.error().empty()) {
    ADD_FAILURE() << "reading " << object << " failed: " << elf.error();
    return o;
  }
  // The bytes are taken before elf is moved from.
  o.image = elf.image();
  o.elf = std::move(elf);
  return o;
}

}  // namespace harness
