// jex.vantor: the multi-threaded linker.
#include "link_main.h"

int main(int argc, char** argv) {
  vantor::Link_hooks hooks;
  hooks.ends_process = true;
  return vantor::link_main(argc, argv, hooks);
}
