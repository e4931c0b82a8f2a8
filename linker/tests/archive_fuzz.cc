// The archive reader on arbitrary regular, thin and nested archives: the
// symbol index, long names, member headers, members of a thin archive read
// from their own files, and archives nested in thin ones.  The input is
// cut at each line "FILE::" into the archive "lib.a" and the files "m1" to
// "m4" it may name, written to the fuzzer's working folder.  Every member is
// taken in, as with --whole-archive; nothing may read outside its data or
// trip an internal check.  Nested archives and the files of thin members
// stay open for the rest of a link, so each input is read in a child of the
// fuzzer's clean process.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "dirsearch.h"
#include "dump_observer.h"
#include "fuzz_setup.h"
#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "layout.h"
#include "object.h"
#include "symbols.h"

using namespace vantor;

namespace {

const char* const file_names[] = {"lib.a", "m1", "m2", "m3", "m4"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Script_settings* settings = set_up_fuzz_link("archive_fuzz");
  if (size > 65536) return 0;
  std::vector<std::string> parts =
      fuzz_input::file_parts(std::string(reinterpret_cast<const char*>(data), size), 5);
  for (size_t i = 1; i < parts.size(); ++i) fuzz_input::write_file(file_names[i], parts[i]);
  const std::string& image = parts[0];
  bool thin = image.compare(0, 8, "!<thin>\n") == 0;
  if (!thin && image.compare(0, 8, "!<arch>\n") != 0) return 0;
  fuzz_child::run(
      [&] {
        Dump_task task;
        Global_symbol_table symtab;
        Output_layout layout(settings);
        Input_object_list objects;
        auto* input = new Input_file(&task, "lib.a",
                                     reinterpret_cast<const unsigned char*>(image.data()),
                                     image.size());
        Archive archive("lib.a", input, thin, nullptr, &task);
        archive.prepare();
        archive.members();
        archive.add_symbols(&symtab, &layout, &objects, nullptr);
        archive.include_every_member(&symtab, &layout, &objects, nullptr);
      },
      false);
  for (size_t i = 1; i < parts.size(); ++i) unlink(file_names[i]);
  return 0;
}
