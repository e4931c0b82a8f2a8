// The debugging-information model: one object file's types, units, source
// files, functions, blocks, variables, constants and line numbers,
// independent of the format they were read from.  Readers build it with
// the builder operations; writers walk it once with debug_emit_all, which
// calls a table of 44 callbacks in a fixed order.
//
// Common blocks and labels are refused as the model does not hold them.
#ifndef VELMOR_UTILS_DEBUG_DEBUG_H
#define VELMOR_UTILS_DEBUG_DEBUG_H

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "ozmo/ozmo.h"

namespace debug {

enum Type_kind {
  DEBUG_KIND_ILLEGAL = 0, DEBUG_KIND_INDIRECT, DEBUG_KIND_VOID, DEBUG_KIND_INT, DEBUG_KIND_FLOAT,
  DEBUG_KIND_COMPLEX, DEBUG_KIND_BOOL, DEBUG_KIND_STRUCT, DEBUG_KIND_UNION, DEBUG_KIND_CLASS,
  DEBUG_KIND_UNION_CLASS, DEBUG_KIND_ENUM, DEBUG_KIND_POINTER, DEBUG_KIND_FUNCTION, DEBUG_KIND_REFERENCE,
  DEBUG_KIND_RANGE, DEBUG_KIND_ARRAY, DEBUG_KIND_SET, DEBUG_KIND_OFFSET, DEBUG_KIND_METHOD,
  DEBUG_KIND_CONST, DEBUG_KIND_VOLATILE, DEBUG_KIND_NAMED, DEBUG_KIND_TAGGED,
};

enum Var_kind { DEBUG_VAR_ILLEGAL = 0, DEBUG_GLOBAL, DEBUG_STATIC, DEBUG_LOCAL_STATIC, DEBUG_LOCAL, DEBUG_REGISTER };
enum Parm_kind {
  DEBUG_PARM_ILLEGAL = 0, DEBUG_PARM_STACK, DEBUG_PARM_REG, DEBUG_PARM_REFERENCE, DEBUG_PARM_REF_REG,
};
enum Visibility { DEBUG_VISIBILITY_PUBLIC = 0, DEBUG_VISIBILITY_PROTECTED, DEBUG_VISIBILITY_PRIVATE, DEBUG_VISIBILITY_IGNORE };

struct Object;
struct Type;

struct Field {
  const char* name;
  Type* type;
  uint64_t bitpos, bitsize;
  Visibility visibility;
  bool is_static = false;          // a static member of a class: its physical name below
  const char* physname = nullptr;
};

struct Baseclass {
  Type* type;
  uint64_t bitpos;
  bool is_virtual;
  Visibility visibility;
};

// One variant of a method: a virtual-table offset of all ones marks a
// static one (which has no context).
struct Method_variant {
  const char* physname;
  Type* type;  // a METHOD type
  Visibility visibility;
  bool is_const, is_volatile;
  uint64_t voffset;
  Type* context;  // the class that introduces a virtual method, or none
};

struct Method {
  const char* name;
  std::vector<Method_variant> variants;
};

struct Type {
  Type_kind kind = DEBUG_KIND_ILLEGAL;
  unsigned size = 0;
  bool is_unsigned = false;
  Type** slot = nullptr;      // INDIRECT
  Type* target = nullptr;     // POINTER, CONST, VOLATILE, REFERENCE, NAMED, TAGGED; return of FUNCTION and METHOD;
                              // element of ARRAY and SET; target of OFFSET
  Type* index = nullptr;      // RANGE: index type; ARRAY: range type; OFFSET: base type; METHOD: domain (or none)
  std::vector<Type*> args;    // FUNCTION, METHOD
  bool args_known = false, varargs = false;
  int64_t lower = 0, upper = 0;
  bool string = false;        // ARRAY: a string; SET: a bit string
  std::vector<Field>* fields = nullptr;  // STRUCT, UNION, CLASS, UNION_CLASS: the class data
  std::vector<Baseclass> bases;          // CLASS, UNION_CLASS
  std::vector<Method> methods;
  Type* vptr = nullptr;                  // the holder of the virtual-table pointer (this type when its own)
  unsigned class_id = 0, class_mark = 0;
  std::vector<const char*>* names = nullptr;  // ENUM
  std::vector<int64_t> values;
  Object* naming = nullptr;    // NAMED, TAGGED
};

enum Object_kind { DEBUG_OBJECT_TYPE, DEBUG_OBJECT_TAG, DEBUG_OBJECT_VARIABLE, DEBUG_OBJECT_FUNCTION,
                   DEBUG_OBJECT_INT_CONSTANT, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_OBJECT_TYPED_CONSTANT };

struct Parameter {
  const char* name;
  Type* type;
  Parm_kind kind;
  uint64_t value;
};

struct Block {
  Block* parent = nullptr;
  std::vector<Block*> children;
  std::vector<Object*> locals;
  bool has_locals = false;
  uint64_t start = 0, end = ~uint64_t(0);
};

struct Function {
  Type* return_type;
  std::vector<Parameter> params;
  Block* outer;
};

struct Object {
  const char* name;
  Object_kind kind;
  unsigned mark = 0;
  Type* type = nullptr;
  Var_kind var_kind = DEBUG_VAR_ILLEGAL;
  uint64_t value = 0;
  double float_value = 0;
  bool global = false;
  Function* function = nullptr;
};

struct Line {
  const char* file;
  unsigned line;
  uint64_t address;
};

struct Source_file {
  const char* name;
  std::vector<Object*> globals;
};

struct Unit {
  std::vector<Source_file*> files;
  std::vector<Line> lines;
  size_t line_position = 0;
};

// The model owns every piece of itself: they are released with it, all at
// once (debug_free_handle), never piecemeal.
struct Model {
  std::vector<Unit*> units;
  Unit* unit = nullptr;
  Source_file* file = nullptr;
  Object* function = nullptr;  // the open function
  Block* block = nullptr;      // the innermost open block
  unsigned pass = 0, class_counter = 0, base_id = 0;
  // Storage (addresses stay put as it grows).
  std::deque<Type> type_store;
  std::deque<Object> object_store;
  std::deque<Block> block_store;
  std::deque<Function> function_store;
  std::deque<Source_file> file_store;
  std::deque<Unit> unit_store;
  std::deque<std::vector<Field>> field_store;
  std::deque<std::vector<const char*>> name_store;
  std::deque<std::string> string_store;
  std::deque<Type*> slot_store;  // the type slots of readers (INDIRECT types point into them)
};

// Builders: true on success.
Model* debug_new_handle();
void debug_free_handle(Model* m);
// A copy of n characters of s that lives as long as the model.
const char* debug_save_string(Model* m, const char* s, size_t n);
std::vector<Field>* debug_new_fields(Model* m);
std::vector<const char*>* debug_new_names(Model* m);
Object* debug_new_tag_reference(Model* m, const char* name);
bool debug_set_filename(Model* m, const char* name);
bool debug_start_source(Model* m, const char* name);
bool debug_record_function(Model* m, const char* name, Type* return_type, bool global, uint64_t address);
bool debug_record_parameter(Model* m, const char* name, Type* type, Parm_kind kind, uint64_t value);
bool debug_end_function(Model* m, uint64_t address);
bool debug_start_block(Model* m, uint64_t address);
bool debug_end_block(Model* m, uint64_t address);
bool debug_record_line(Model* m, unsigned line, uint64_t address);
bool debug_record_variable(Model* m, const char* name, Type* type, Var_kind kind, uint64_t value);
bool debug_record_int_const(Model* m, const char* name, uint64_t value);
bool debug_record_float_const(Model* m, const char* name, double value);
bool debug_record_typed_const(Model* m, const char* name, Type* type, uint64_t value);
Type* debug_make_type(Model* m, Type_kind kind, unsigned size);
Type* debug_name_type(Model* m, const char* name, Type* type);
Type* debug_tag_type(Model* m, const char* name, Type* type);

// Typed constructors for the readers; each gives none when a type it
// needs is none.
Type** debug_new_slot(Model* m);
Type* debug_make_indirect_type(Model* m, Type** slot);
Type* debug_make_void_type(Model* m);
Type* debug_make_int_type(Model* m, unsigned size, bool is_unsigned);
Type* debug_make_float_type(Model* m, unsigned size);
Type* debug_make_complex_type(Model* m, unsigned size);
Type* debug_make_pointer_type(Model* m, Type* target);
Type* debug_make_reference_type(Model* m, Type* target);
Type* debug_make_const_type(Model* m, Type* target);
Type* debug_make_volatile_type(Model* m, Type* target);
// args none: the arguments are unknown.
Type* debug_make_function_type(Model* m, Type* return_type, const std::vector<Type*>* args, bool varargs);
Type* debug_make_method_type(Model* m, Type* return_type, Type* domain, const std::vector<Type*>* args, bool varargs);
Type* debug_make_range_type(Model* m, Type* index, int64_t lower, int64_t upper);
Type* debug_make_array_type(Model* m, Type* element, Type* index, int64_t lower, int64_t upper, bool string);
Type* debug_make_set_type(Model* m, Type* element, bool bitstring);
Type* debug_make_struct_type(Model* m, bool is_struct, unsigned size, std::vector<Field>* fields);
Type* debug_make_enum_type(Model* m, std::vector<const char*>* names, std::vector<int64_t> values);
// A class or union class; vptr is the holder of the virtual-table pointer
// (none), or own_vptr makes it the class itself.
Type* debug_make_object_type(Model* m, bool is_class, unsigned size, std::vector<Field>* fields,
                             std::vector<Baseclass> bases, std::vector<Method> methods, Type* vptr, bool own_vptr);
// The type behind indirections, names and tags; none for an empty slot or
// a cycle.
Type* debug_get_real_type(Type* t);
// The real type's kind (ILLEGAL for none) and its target (pointer target,
// return type, ...).
Type_kind debug_get_type_kind(Type* t);
Type* debug_get_target_type(Type* t);
// The fields of a structure or class behind t, or none.
std::vector<Field>* debug_get_fields(Type* t);
// The tagged type recorded under name in any unit so far, or none.
Type* debug_find_tagged_type(Model* m, const char* name, Type_kind kind);

// The writer interface: 44 callbacks, in this order.
struct debug_writer_callbacks {
  bool (*start_compilation_unit)(void* h, const char* name);
  bool (*start_source)(void* h, const char* name);
  bool (*unknown_type)(void* h);
  bool (*void_type)(void* h);
  bool (*int_type)(void* h, unsigned size, bool is_unsigned);
  bool (*float_type)(void* h, unsigned size);
  bool (*complex_type)(void* h, unsigned size);
  bool (*bool_type)(void* h, unsigned size);
  bool (*enum_type)(void* h, const char* tag, const std::vector<const char*>* names, const std::vector<int64_t>* values);
  bool (*pointer_type)(void* h);
  bool (*function_type)(void* h, int argc, bool varargs);
  bool (*reference_type)(void* h);
  bool (*range_type)(void* h, int64_t lower, int64_t upper);
  bool (*array_type)(void* h, int64_t lower, int64_t upper, bool string);
  bool (*set_type)(void* h, bool bitstring);
  bool (*offset_type)(void* h);
  bool (*method_type)(void* h, bool domain, int argc, bool varargs);
  bool (*const_type)(void* h);
  bool (*volatile_type)(void* h);
  bool (*start_struct_type)(void* h, const char* tag, unsigned id, bool is_struct, unsigned size);
  bool (*struct_field)(void* h, const char* name, uint64_t bitpos, uint64_t bitsize, Visibility visibility);
  bool (*end_struct_type)(void* h);
  bool (*start_class_type)(void* h, const char* tag, unsigned id, bool is_struct, unsigned size, bool vptr, bool ownvptr);
  bool (*class_static_member)(void* h, const char* name, const char* physname, Visibility visibility);
  bool (*class_baseclass)(void* h, uint64_t bitpos, bool is_virtual, Visibility visibility);
  bool (*class_start_method)(void* h, const char* name);
  bool (*class_method_variant)(void* h, const char* physname, Visibility visibility, bool is_const, bool is_volatile,
                               uint64_t voffset, bool context);
  bool (*class_static_method_variant)(void* h, const char* physname, Visibility visibility, bool is_const,
                                      bool is_volatile);
  bool (*class_end_method)(void* h);
  bool (*end_class_type)(void* h);
  bool (*typedef_type)(void* h, const char* name);
  bool (*tag_type)(void* h, const char* name, unsigned id, Type_kind kind);
  bool (*define_typedef)(void* h, const char* name);
  bool (*define_tag)(void* h, const char* name);
  bool (*int_constant)(void* h, const char* name, uint64_t value);
  bool (*float_constant)(void* h, const char* name, double value);
  bool (*typed_constant)(void* h, const char* name, uint64_t value);
  bool (*variable)(void* h, const char* name, Var_kind kind, uint64_t value);
  bool (*start_function)(void* h, const char* name, bool global);
  bool (*function_parameter)(void* h, const char* name, Parm_kind kind, uint64_t value);
  bool (*start_block)(void* h, uint64_t address);
  bool (*end_block)(void* h, uint64_t address);
  bool (*end_function)(void* h);
  bool (*lineno)(void* h, const char* file, unsigned long line, uint64_t address);
};

bool debug_emit_all(Model* m, const debug_writer_callbacks* fns, void* handle);

// Reading (read.cc, stabs.cc): a new model, or none when the object holds
// no debugging information this build reads or reading failed; failed,
// when given, tells the two apart (set when reading failed).
Model* load_debugging_info(ozmo* file, ozmo_symbol** symbols, long symcount, bool quiet, bool* failed = nullptr);

// The C-like and tags printers (print.cc).
bool print_debugging_info(FILE* stream, Model* m, ozmo* file, ozmo_symbol** symbols, bool tags);

}  // namespace debug

#endif
