// The signals that end a run half-way, from outside or when an output
// outgrows the file-size limit (SIGHUP, SIGINT, SIGTERM, SIGPIPE and
// SIGXFSZ), and the files they remove first.  A program registers its
// temporaries and partial outputs here; the one handler removes what is
// registered, then lets the signal end the process as it would have.  A
// signal the program was started with ignored stays ignored.
#ifndef VELMOR_SUPPORT_INTERRUPTS_H
#define VELMOR_SUPPORT_INTERRUPTS_H

#include <signal.h>

// How a registered path is removed.
enum class Interrupt_removal {
  file,           // unlinked, whatever it is
  ordinary_file,  // unlinked only when it is a regular file
  tree,           // a file, or a directory with everything in it
};

// Registers a copy of `path`, removed on an interrupting signal until it is
// forgotten.
void remove_on_interrupt(const char* path, Interrupt_removal how = Interrupt_removal::tree);
// The path registered with that text is removed no more.
void forget_on_interrupt(const char* path);

// A function the handler runs first, given the signal, for files a
// library keeps its own list of or a child to stop; it must do only what
// is safe in a signal handler.  One per program: a later call replaces it.
void run_on_interrupt(void (*fn)(int sig));

// One path at a time, for a program with a single file of a kind (a
// link's temporary output, its output under its own name): set() replaces
// what the slot holds; a null path holds nothing.  Safe while other
// threads run.
class Interrupt_removal_slot {
 public:
  explicit Interrupt_removal_slot(Interrupt_removal how) : how_(how) {}
  Interrupt_removal_slot(const Interrupt_removal_slot&) = delete;
  Interrupt_removal_slot& operator=(const Interrupt_removal_slot&) = delete;
  void set(const char* path);
  // What the slot holds, or null.
  const char* path() const;

 private:
  Interrupt_removal how_;
  struct Interrupt_entry* entry_ = nullptr;
};

// Holds the interrupting signals back on this thread while it lives: the
// work it spans is finished before one of them takes effect.
class Interrupts_held {
 public:
  Interrupts_held();
  ~Interrupts_held();
  Interrupts_held(const Interrupts_held&) = delete;
  Interrupts_held& operator=(const Interrupts_held&) = delete;
  // The signals held before, as a child started meanwhile should hold them.
  const sigset_t& before() const { return old_; }

 private:
  sigset_t old_;
};

#endif
