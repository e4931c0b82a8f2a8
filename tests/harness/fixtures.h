// Real inputs made at test time: objects compiled from C by the outside
// compiler proper, and target programs run under qemu-user.
#ifndef VELMOR_TESTS_FIXTURES_H
#define VELMOR_TESTS_FIXTURES_H

#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/mini_elf.h"

namespace harness {

// Target flavours for compiling fixtures.
enum class Target {
  arm,        // armv7-a, hard-float, ARM state
  thumb,      // armv7-a, hard-float, Thumb state
  armeb,      // big-endian armv7-a
  armv4t,     // soft-float armv4t
  aarch64, x86_64, i386, powerpc, powerpc64, mips, s390x, sparc64,
  mipsel, mips64el, mips64el_n32,  // o32 little-endian, n64 and n32 little-endian
  powerpc64le,
  aarch64_be,  // big-endian AArch64 (freestanding programs only)
};

// The --target triple clang is given for a flavour.
std::string target_triple(Target t);

// Whether the outside compiler and the target C library are on this machine.
bool have_clang();
bool have_arm_sysroot();
bool have_qemu_arm();

// Compile C (or, with a ".cc"/".cpp" name, C++) source text into an object
// in dir.  extra_flags go after the standard ones (for example "-fno-pic",
// "-g", "-gdwarf-4", "-S").  Fails the current test and returns "" when the
// compiler fails.
std::string compile(const Temp_dir& dir, const std::string& name, const std::string& source,
                    Target target = Target::arm, const std::vector<std::string>& extra_flags = {});

// An object compiled as compile() does and read back, for a test to patch
// before it links it: `image` its bytes (the patches go there), `elf` its
// sections as compiled.  Fails the current test and leaves `image` empty
// when the compiler or the reading fails.
struct Patchable_object {
  std::string image;
  Mini_elf elf{std::string()};
};
Patchable_object compile_to_patch(const Temp_dir& dir, const std::string& name,
                                  const std::string& source, Target target = Target::arm,
                                  const std::vector<std::string>& extra_flags = {});

// The directory of the ARM C library and start files, and its sysroot.
std::string arm_libdir();   // /usr/arm-linux-gnueabihf/lib
std::string arm_sysroot();  // /usr/arm-linux-gnueabihf

// Whether the outside things an ARM program's test needs are here: clang,
// the target C library and qemu-arm.  The project's own programs are never
// probed: a test of them runs them, and fails when they fail.
bool have_arm_run();

// The jex.vantor command line of a dynamic ARM program against the ARM C
// library: flags, then the start files, objects and libraries.
std::vector<std::string> arm_dynamic_link(const std::string& out,
                                          const std::vector<std::string>& objects,
                                          const std::vector<std::string>& flags = {});

// Run an ARM program under qemu-arm with the ARM sysroot.
Run_result run_arm(const std::vector<std::string>& argv, const Run_options& opts = {});

}  // namespace harness

#endif
