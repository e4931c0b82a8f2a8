// The record of the input objects in link order, grouped by archive, behind
// the cross-reference table (--cref) and the symbol-count file
// (--print-symbol-counts).
#ifndef VANTOR_CREF_H
#define VANTOR_CREF_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vantor {

class Archive;
class Object;
class Global_symbol_table;

class Cross_reference {
 public:
  void begin_archive(Archive* archive);
  void add_archive_stop(Archive* archive);
  void record_object(Object* object);
  void write_symbol_counts(const Global_symbol_table* symtab) const;
  void write_table(const Global_symbol_table* symtab, FILE* out) const;

 private:
  struct Archive_record {
    std::string filename;
    std::vector<Object*> members;
    unsigned member_count;
  };
  std::vector<Object*> top_level_;
  std::map<std::string, Archive_record> archives_;
  std::vector<Object*>* current_ = &top_level_;
};

}  // namespace vantor

#endif
