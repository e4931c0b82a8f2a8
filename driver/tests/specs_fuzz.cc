// The driver on arbitrary specs files: the file's directives (%include,
// %rename, *name: definitions) and every spec string the driver then
// expands for one of a fixed set of command lines, all with -### (or
// -dumpspecs), so that nothing is run.  The first byte picks the command
// line; the rest is the specs file "s.specs" in the fuzzer's working folder,
// beside an empty "x.c" and "x.o".  Each run is a child of the fuzzer's
// clean process; files a run leaves there are removed after it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/driver.h"
#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"

namespace {

const std::vector<std::vector<const char*>> command_lines = {
    {"-###", "-c", "x.c"},
    {"-###", "x.c", "-o", "a.out"},
    {"-###", "-S", "-O2", "-g", "x.c", "-save-temps"},
    {"-###", "-shared", "-fPIC", "x.o", "-lm", "-Wl,-Map,m"},
    {"-dumpspecs"},
    {"-###", "-E", "-DX=1", "-Iinc", "x.c", "-MD"},
    {"-###", "-static", "-nostdlib", "x.o", "-mthumb", "-mfloat-abi=soft"},
    {"-###", "-v", "--sysroot=sys", "x.c", "-mcpu=cortex-a9", "-flto", "-pg"},
};

// Spec functions called with a wrong number of words (or an empty first
// word for version-compare), and a command that a spec function's
// arguments would run, are the driver's internal errors by design; a specs
// file can call them so.
bool by_design(const std::string& line) {
  return line.find("_spec_function, at ") != std::string::npos ||
         line.find("internal compiler error: in execute, at ") != std::string::npos ||
         line.find("internal compiler error: arm_rewrite_mcpu") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::enter_scratch_folder();
  if (size == 0 || size > 16384) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Only the fuzzer's own files are read (a spec may include a file or test
  // for one): no absolute paths, no way up.
  if (text.find('/') != std::string::npos || text.find("..") != std::string::npos) return 0;
  fuzz_input::write_file("x.c", "");
  fuzz_input::write_file("x.o", "");
  fuzz_input::write_file("s.specs", text);
  fuzz_child::run(
      [&] {
        setenv("TMPDIR", ".", 1);
        std::vector<const char*> args = {"halc", "-specs=s.specs"};
        for (const char* o : command_lines[data[0] % command_lines.size()]) args.push_back(o);
        args.push_back(nullptr);
        driver_main(static_cast<int>(args.size()) - 1, const_cast<char**>(args.data()));
      },
      false, by_design);
  fuzz_input::remove_files_except({"x.c", "x.o"});
  return 0;
}
