// The start of an ARM first-phase observer tool: the linker's entry and
// the observer helpers.  The tool then defines
// its dump and includes "arm_dump_main.h".
#ifndef VANTOR_TARGETS_TESTS_ARM_DUMP_TOOL_H
#define VANTOR_TARGETS_TESTS_ARM_DUMP_TOOL_H

#include <cstdio>

#include "arm.h"
#include "layout.h"
#include "object.h"
#include "phases.h"

#include "link_main.h"

#include "../../tests/dump_observer.h"

#endif
