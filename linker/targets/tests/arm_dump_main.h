// The end of an ARM first-phase observer tool: it defines
// `template <bool big> void dump(Input_object_list*, Global_symbol_table*,
// Output_layout*)` and includes this for the observer and main.
#ifndef VANTOR_TARGETS_TESTS_ARM_DUMP_MAIN_H
#define VANTOR_TARGETS_TESTS_ARM_DUMP_MAIN_H

namespace {

void observe(vantor::Input_object_list* objects, vantor::Global_symbol_table* symtab,
             vantor::Output_layout* layout) {
  if (vantor::parameters->target().is_big_endian())
    dump<true>(objects, symtab, layout);
  else
    dump<false>(objects, symtab, layout);
}

}  // namespace

int main(int argc, char** argv) {
  vantor::Link_hooks hooks;
  hooks.after_input = observe;
  return vantor::link_main(argc, argv, hooks);
}

#endif
