// What the test linkers with a first-phase observer share: the parts asked
// for in VANTOR_DUMP and a task to hold file locks with (on the objects'
// input files; a dump ends the link through link_exit).
#ifndef VANTOR_TESTS_DUMP_OBSERVER_H
#define VANTOR_TESTS_DUMP_OBSERVER_H

#include <cstdlib>
#include <string>

#include "diagnostics.h"
#include "dirsearch.h"
#include "parameters.h"
#include "task.h"

namespace {

inline bool wanted(const char* part) {
  const char* list = getenv("VANTOR_DUMP");
  if (list == nullptr) return false;
  std::string s = std::string(",") + list + ",";
  return s.find(std::string(",") + part + ",") != std::string::npos;
}

class Dump_task : public vantor::Task {
 public:
  vantor::Task_token* pending_blocker() override { return nullptr; }
  void claim_locks(vantor::Task_lock_set*) override {}
  void run(vantor::Task_queue*) override {}
  std::string task_label() override { return "dump"; }
};

}  // namespace

#endif
