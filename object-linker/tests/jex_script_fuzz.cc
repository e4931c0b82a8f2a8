// Arbitrary script texts for jex's lexer, grammar and expression folding:
// the first byte chooses the kind of input (linker script, MRI script,
// version script, dynamic list, --defsym text), the rest is the text.  A
// parse that succeeds has its top-level assignments folded in the first
// and the mark phase and printed as the map file prints them.  Each input
// runs in a child of the fuzzer's clean process, because script errors end
// the program.
#include <cstdint>
#include <cstdio>
#include <string>

#include "harness/fuzz_child.h"
#include "harness/fuzz_input.h"
#include "jex.h"
#include "jexlang.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input::enter_scratch_folder();
  if (size < 1 || size > 8192) return 0;
  int kind = 1 + data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzz_child::run(
      [&] {
        program_name = "jex";
        link_conf.output_valid = 1;
        link_conf.max_page_size = 0x10000;
        link_conf.common_page_size = 0x1000;
        init_statement_tree();
        init_script_assignment_table();
        ozmo* out = ozmo_openw("fuzz.out", "elf32-littlearm");
        if (out) {
          ozmo_set_format(out, ozmo_object);
          output_file_handle = out;
          link_info.hash = ozmo_link_hash_table_create(out);
        }
        push_lexer_string(text.c_str(), "fuzz.ld", 1);
        script_input_kind = kind;
        parse_script();
        link_conf.map_file = fopen("/dev/null", "w");
        for (int phase = fold_first; phase <= fold_mark; ++phase) {
          fold_ctx.phase = static_cast<fold_phase>(phase);
          uint32_t dot = 0;
          for (stmt_header* s = top_list.first; s; s = s->next)
            if (s->kind == stmt_assignment) fold_expression(((assign_stmt*)s)->exp, ozmo_abs_section_ptr, &dot);
        }
        for (stmt_header* s = top_list.first; s; s = s->next)
          if (s->kind == stmt_assignment) print_expression(((assign_stmt*)s)->exp);
      },
      false);
  fuzz_input::remove_files_except({});
  return 0;
}
