// A diagnostic's primary location, further ranges and fix-it hints.
#ifndef VELMOR_DIAGNOSTICS_RANGED_LOCATION_H
#define VELMOR_DIAGNOSTICS_RANGED_LOCATION_H

#include <cstddef>
#include <string>
#include <vector>

#include "diagnostics/line_map.h"

// A vector whose first N elements live inside it; further ones go to a
// heap array of 16 elements, doubled when full.
template <typename T, unsigned N>
class semi_inline_vector {
 public:
  semi_inline_vector() = default;
  // Frees the heap array only. When T is a pointer, as for the hints of ranged_location, the
  // objects pointed at are not deleted here.
  ~semi_inline_vector() { delete[] heap_; }
  // A copied heap_ pointer would be deleted twice, once by each vector, so copying is ruled out.
  semi_inline_vector(const semi_inline_vector&) = delete;
  semi_inline_vector& operator=(const semi_inline_vector&) = delete;

  unsigned count() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Slots in the heap array alone; the N inline ones are not counted, so this stays 0 until
  // element N + 1 is pushed.
  unsigned heap_capacity() const { return capacity_; }
  // Nothing checks i, which must be below count(). With N = 3, index 2 is inline_[2] and index 4
  // is heap_[1].
  T& operator[](unsigned i) { return i < N ? inline_[i] : heap_[i - N]; }
  const T& operator[](unsigned i) const { return i < N ? inline_[i] : heap_[i - N]; }
  // Needs a non-empty vector: with count_ at 0 the unsigned subtraction wraps to a huge index.
  T& back() { return (*this)[count_ - 1]; }
  // Appends a copy of value. With N = 3 the fourth push finds index 0 equal to capacity_ 0 and
  // allocates 16 slots; the twentieth finds index 16 equal to capacity_ 16 and moves to 32. Growth
  // invalidates references to heap elements, while inline elements stay where they are.
  void push(const T& value) {
    if (count_ >= N) {
      unsigned index = count_ - N;
      if (index == capacity_) {
        unsigned grown = capacity_ == 0 ? 16 : capacity_ * 2;
        T* array = new T[grown];
        for (unsigned i = 0; i < capacity_; ++i) array[i] = heap_[i];
        delete[] heap_;
        heap_ = array;
        capacity_ = grown;
      }
      heap_[index] = value;
    } else {
      inline_[count_] = value;
    }
    ++count_;
  }
  // Keeps the heap array for later pushes and runs no destructors, so pointer elements that the
  // user owns must be deleted beforehand.
  void clear() { count_ = 0; }

 private:
  unsigned count_ = 0;
  T inline_[N] = {};
  unsigned capacity_ = 0;
  T* heap_ = nullptr;
};

struct location_range {
  source_location location;
  bool show_caret;
};

// finish names the last character inside the span, not the one after it; print_parseable_fixits
// adds 1 to its column to get an exclusive end.
struct source_span {
  source_location start;
  source_location finish;
  bool covers_line(const linemap_set* set, const char* file, int line) const;
};

enum edit_hint_kind { EDIT_HINT_INSERT = 0, EDIT_HINT_REPLACE = 1 };

class edit_hint {
 public:
  virtual ~edit_hint() = default;
  virtual edit_hint_kind kind() const = 0;
  virtual bool affects_line(const linemap_set* set, const char* file, int line) const = 0;
  virtual source_location start_location() const = 0;
  // Returns false, with *end unwritten, if the hint covers no existing text, so test the result
  // before reading *end.
  virtual bool end_location(source_location* end) const = 0;
  virtual bool try_merge(const linemap_set* set, source_location start, source_location finish,
                         const char* text) = 0;
  // Points into text_, so it is valid only while the hint lives and text_ is unchanged.
  const char* text() const { return text_.c_str(); }
  size_t length() const { return text_.size(); }

 protected:
  explicit edit_hint(const char* text) : text_(text) {}
  std::string text_;
};

class edit_hint_insert : public edit_hint {
 public:
  edit_hint_insert(source_location where, const char* text) : edit_hint(text), where_(where) {}
  edit_hint_kind kind() const override { return EDIT_HINT_INSERT; }
  bool affects_line(const linemap_set* set, const char* file, int line) const override;
  source_location start_location() const override { return where_; }
  bool end_location(source_location*) const override { return false; }
  // An insertion never absorbs a later replacement, wherever that lies.
  bool try_merge(const linemap_set*, source_location, source_location, const char*) override {
    return false;
  }

 private:
  source_location where_;
};

class edit_hint_replace : public edit_hint {
 public:
  edit_hint_replace(source_location start, source_location finish, const char* text)
      : edit_hint(text), span_{start, finish} {}
  edit_hint_kind kind() const override { return EDIT_HINT_REPLACE; }
  bool affects_line(const linemap_set* set, const char* file, int line) const override {
    return span_.covers_line(set, file, line);
  }
  source_location start_location() const override { return span_.start; }
  bool end_location(source_location* end) const override {
    *end = span_.finish;
    return true;
  }
  bool try_merge(const linemap_set* set, source_location start, source_location finish,
                 const char* text) override;

 private:
  source_span span_;
};

struct ranged_location {
  ranged_location(linemap_set* set, source_location location);
  ~ranged_location();
  ranged_location(const ranged_location&) = delete;
  ranged_location& operator=(const ranged_location&) = delete;

  void add_range(source_location location, bool show_caret);
  void set_range(linemap_set* set, unsigned i, source_location location, bool show_caret);
  const location_range& range_at(unsigned i) const { return ranges[i]; }
  // A reference to range 3 or higher lies in the heap array and dangles once a push makes that
  // array grow.
  location_range& mutable_range_at(unsigned i) { return ranges[i]; }
  source_location location_at(unsigned i) const { return ranges[i].location; }
  unsigned range_count() const { return ranges.count(); }
  source_position position_at(unsigned i);
  void set_column_override(int column);

  // The test also keeps back() from being called on an empty vector.
  edit_hint* last_hint() { return hints.empty() ? nullptr : hints.back(); }
  void add_insert_before_hint(source_location where, const char* text);
  void add_insert_before_hint(const char* text) { add_insert_before_hint(location_at(0), text); }
  void add_insert_after_hint(source_location where, const char* text);
  void add_insert_after_hint(const char* text) { add_insert_after_hint(location_at(0), text); }
  void add_replace_hint(source_location start, source_location finish, const char* text);
  void add_replace_hint(source_location where, const char* text);
  void add_replace_hint(const char* text) { add_replace_hint(location_at(0), text); }
  // A removal has no kind of its own: it is requested as a replacement by empty text.
  void add_remove_hint(source_location start, source_location finish) {
    add_replace_hint(start, finish, "");
  }
  void add_remove_hint(source_location where) { add_replace_hint(where, ""); }
  void add_remove_hint() { add_replace_hint(location_at(0), ""); }
  void drop_all_hints();
  bool reject_hint_location(source_location location);
  unsigned hint_count() const { return hints.count(); }
  edit_hint* hint_at(unsigned i) const { return hints[i]; }

  linemap_set* line_table;
  semi_inline_vector<location_range, 3> ranges;
  int column_override = 0;
  bool have_cached_position = false;
  source_position cached_position = {};
  semi_inline_vector<edit_hint*, 2> hints;
  bool hints_impossible = false;
};

#endif
