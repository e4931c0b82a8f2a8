// The debugging-information model: its builders and its one writing walk.
// The model is never freed piecemeal: it lives until the program exits.
#include "debug.h"

#include <cstdio>
#include <cstring>

namespace debug {

// Builds a graph of units, files, objects, blocks and types, then replays it as callbacks to a
// writer. The builders share the model's current unit, file, function and block: a file name must
// be set first, and blocks must be closed before their function ends. Everything handed out is a
// pointer into the model's stores, whose elements must therefore keep their addresses as the
// stores grow. The writing walk gives operand types before the callback that uses them, and uses
// pass marks and class ids to turn repeated or recursive types into references.
Model* debug_new_handle() { return new Model; }
// Pointers returned by the builders lead into the model's stores and must not be used after this.
void debug_free_handle(Model* m) { delete m; }

// Copies exactly n bytes, so s needs no terminator. Objects keep the name pointer they are given,
// so a name in a temporary buffer has to be saved here first.
const char* debug_save_string(Model* m, const char* s, size_t n) {
  m->string_store.emplace_back(s, n);
  return m->string_store.back().c_str();
}
std::vector<Field>* debug_new_fields(Model* m) { return &m->field_store.emplace_back(); }
std::vector<const char*>* debug_new_names(Model* m) { return &m->name_store.emplace_back(); }

// Starts a new unit on each call, even for a name seen before, and gives it its first file, which
// debug_emit_all relies on. Clearing the function and block keeps later objects out of the
// previous unit.
bool debug_set_filename(Model* m, const char* name) {
  Unit* u = &m->unit_store.emplace_back();
  Source_file* f = &m->file_store.emplace_back(Source_file{name ? name : "", {}});
  u->files.push_back(f);
  m->units.push_back(u);
  m->unit = u;
  m->file = f;
  m->function = nullptr;
  m->block = nullptr;
  return true;
}

// Switches the current file within the unit. A name already in the unit is reused, so going back
// to a file after an include adds to the same list of globals.
bool debug_start_source(Model* m, const char* name) {
  if (!m->unit) {
    fprintf(stderr, "debug_start_source: no debug_set_filename call\n");
    return false;
  }
  for (Source_file* f : m->unit->files)
    if (f->name && name && __builtin_strcmp(f->name, name) == 0) {
      m->file = f;
      return true;
    }
  Source_file* f = &m->file_store.emplace_back(Source_file{name ? name : "", {}});
  m->unit->files.push_back(f);
  m->file = f;
  return true;
}

// The object belongs to no scope yet; unless a caller adds it to one, the writing walk does not
// reach it as a definition.
static Object* new_object(Model* m, const char* name, Object_kind kind) {
  Object* o = &m->object_store.emplace_back();
  o->name = name;
  o->kind = kind;
  return o;
}

// Objects go to the innermost open block, or to the file's namespace.
static bool add_object(Model* m, Object* o) {
  if (m->block) {
    m->block->locals.push_back(o);
    // write_block announces an inner block only when this is set.
    m->block->has_locals = true;
  } else if (m->file) {
    m->file->globals.push_back(o);
  } else {
    fprintf(stderr, "debug: no current file\n");
    return false;
  }
  return true;
}

// Opens the function together with its outer block, so the variables and types that follow land in
// that block until debug_end_function.
bool debug_record_function(Model* m, const char* name, Type* return_type, bool global, uint64_t address) {
  if (!m->file || !name || !*name) {
    fprintf(stderr, "debug_record_function: no debug_set_filename call\n");
    return false;
  }
  Object* o = new_object(m, name, DEBUG_OBJECT_FUNCTION);
  o->global = global;
  o->function = &m->function_store.emplace_back(Function{return_type, {}, &m->block_store.emplace_back()});
  o->function->outer->start = address;
  // Functions belong to the file's namespace even inside another one.
  m->file->globals.push_back(o);
  m->function = o;
  m->block = o->function->outer;
  return true;
}

// Parameters go to the function itself and not to the open block, and are written in the order
// they were recorded.
bool debug_record_parameter(Model* m, const char* name, Type* type, Parm_kind kind, uint64_t value) {
  if (!m->function) {
    fprintf(stderr, "debug_record_parameter: no current function\n");
    return false;
  }
  m->function->function->params.push_back(Parameter{name, type, kind, value});
  return true;
}

bool debug_end_function(Model* m, uint64_t address) {
  if (!m->function) {
    fprintf(stderr, "debug_end_function: no current function\n");
    return false;
  }
  // Only the outer block may still be open here; a nested one would otherwise be left without an
  // end address.
  if (m->block != m->function->function->outer) {
    fprintf(stderr, "debug_end_function: some blocks were not closed\n");
    return false;
  }
  m->block->end = address;
  m->function = nullptr;
  // With no block open, the next objects go back to the file's globals.
  m->block = nullptr;
  return true;
}

bool debug_start_block(Model* m, uint64_t address) {
  if (!m->block) {
    fprintf(stderr, "debug_start_block: no current block\n");
    return false;
  }
  Block* b = &m->block_store.emplace_back();
  b->parent = m->block;
  b->start = address;
  m->block->children.push_back(b);
  m->block = b;
  return true;
}

bool debug_end_block(Model* m, uint64_t address) {
  // A block without a parent is a function's outer block, which only debug_end_function may close.
  if (!m->block || !m->block->parent) {
    fprintf(stderr, "debug_end_block: attempt to close top level block\n");
    return false;
  }
  m->block->end = address;
  m->block = m->block->parent;
  return true;
}

// Lines belong to the unit and carry the name of the file current at this moment. Their order is
// kept, and write_pending_lines depends on it being by address.
bool debug_record_line(Model* m, unsigned line, uint64_t address) {
  if (!m->unit) {
    fprintf(stderr, "debug_record_line: no current unit\n");
    return false;
  }
  m->unit->lines.push_back(Line{m->file ? m->file->name : "", line, address});
  return true;
}

bool debug_record_variable(Model* m, const char* name, Type* type, Var_kind kind, uint64_t value) {
  if (!name || !type) return false;
  Object* o = new_object(m, name, DEBUG_OBJECT_VARIABLE);
  o->type = type;
  o->var_kind = kind;
  o->value = value;
  // Globals and file statics go to the file even while a function is open; a local static stays in
  // its block. A null name or type fails without a message.
  if ((kind == DEBUG_GLOBAL || kind == DEBUG_STATIC) && m->file) {
    m->file->globals.push_back(o);
    return true;
  }
  return add_object(m, o);
}

bool debug_record_int_const(Model* m, const char* name, uint64_t value) {
  Object* o = new_object(m, name, DEBUG_OBJECT_INT_CONSTANT);
  o->value = value;
  return add_object(m, o);
}

bool debug_record_float_const(Model* m, const char* name, double value) {
  Object* o = new_object(m, name, DEBUG_OBJECT_FLOAT_CONSTANT);
  o->float_value = value;
  return add_object(m, o);
}

bool debug_record_typed_const(Model* m, const char* name, Type* type, uint64_t value) {
  Object* o = new_object(m, name, DEBUG_OBJECT_TYPED_CONSTANT);
  o->type = type;
  o->value = value;
  return add_object(m, o);
}

// Makes a tag with a copied name but no type and no scope, so debug_find_tagged_type does not find
// it.
Object* debug_new_tag_reference(Model* m, const char* name) {
  return new_object(m, debug_save_string(m, name, strlen(name)), DEBUG_OBJECT_TAG);
}

Type* debug_make_type(Model* m, Type_kind kind, unsigned size) {
  Type* t = &m->type_store.emplace_back();
  t->kind = kind;
  t->size = size;
  return t;
}

// A NAMED or TAGGED type with its naming object in the current scope.
static Type* naming_type(Model* m, const char* name, Type* type, Type_kind kind, Object_kind object_kind) {
  // The object and the type point at each other: the walk goes from object to type to define the
  // name, and from type to object to refer to it by name.
  Object* o = new_object(m, name, object_kind);
  Type* t = debug_make_type(m, kind, 0);
  t->target = type;
  t->naming = o;
  o->type = t;
  return add_object(m, o) ? t : nullptr;
}

Type* debug_name_type(Model* m, const char* name, Type* type) {
  if (!name || !type) return nullptr;
  return naming_type(m, name, type, DEBUG_KIND_NAMED, DEBUG_OBJECT_TYPE);
}

// Reusing the same tag keeps a second naming from adding another definition to the scope.
Type* debug_tag_type(Model* m, const char* name, Type* type) {
  if (!name || !type) return nullptr;
  // A tag already made for this very type is that one.
  if (type->kind == DEBUG_KIND_TAGGED && type->naming && __builtin_strcmp(type->naming->name, name) == 0) return type;
  return naming_type(m, name, type, DEBUG_KIND_TAGGED, DEBUG_OBJECT_TAG);
}

// The cell starts null, and whoever finishes the definition fills it through the returned address.
Type** debug_new_slot(Model* m) { return &m->slot_store.emplace_back(nullptr); }

// Keeps the slot's address and not its content, so a definition stored later is still found.
Type* debug_make_indirect_type(Model* m, Type** slot) {
  Type* t = debug_make_type(m, DEBUG_KIND_INDIRECT, 0);
  t->slot = slot;
  return t;
}
Type* debug_make_void_type(Model* m) { return debug_make_type(m, DEBUG_KIND_VOID, 0); }
Type* debug_make_int_type(Model* m, unsigned size, bool is_unsigned) {
  Type* t = debug_make_type(m, DEBUG_KIND_INT, size);
  t->is_unsigned = is_unsigned;
  return t;
}
Type* debug_make_float_type(Model* m, unsigned size) { return debug_make_type(m, DEBUG_KIND_FLOAT, size); }
Type* debug_make_complex_type(Model* m, unsigned size) { return debug_make_type(m, DEBUG_KIND_COMPLEX, size); }

// A null target gives null, so a failure deep inside a nested type reaches the outermost builder
// without a check at each level.
static Type* derived(Model* m, Type_kind kind, Type* target, unsigned size) {
  if (!target) return nullptr;
  Type* t = debug_make_type(m, kind, size);
  t->target = target;
  return t;
}
Type* debug_make_pointer_type(Model* m, Type* target) { return derived(m, DEBUG_KIND_POINTER, target, 4); }
Type* debug_make_reference_type(Model* m, Type* target) { return derived(m, DEBUG_KIND_REFERENCE, target, 4); }
Type* debug_make_const_type(Model* m, Type* target) { return derived(m, DEBUG_KIND_CONST, target, 0); }
Type* debug_make_volatile_type(Model* m, Type* target) { return derived(m, DEBUG_KIND_VOLATILE, target, 0); }

// Null args means the parameters are unknown and is written as a count of -1; an empty vector
// means no parameters and is written as 0.
Type* debug_make_function_type(Model* m, Type* return_type, const std::vector<Type*>* args, bool varargs) {
  Type* t = derived(m, DEBUG_KIND_FUNCTION, return_type, 0);
  if (!t) return nullptr;
  if (args) t->args = *args;
  t->args_known = args != nullptr;
  t->varargs = varargs;
  return t;
}
// Builds a function type and changes its kind. The index field holds the class the method belongs
// to, and may be null.
Type* debug_make_method_type(Model* m, Type* return_type, Type* domain, const std::vector<Type*>* args, bool varargs) {
  Type* t = debug_make_function_type(m, return_type, args, varargs);
  if (!t) return nullptr;
  t->kind = DEBUG_KIND_METHOD;
  t->index = domain;
  return t;
}
Type* debug_make_range_type(Model* m, Type* index, int64_t lower, int64_t upper) {
  if (!index) return nullptr;
  Type* t = debug_make_type(m, DEBUG_KIND_RANGE, 0);
  t->index = index;
  t->lower = lower;
  t->upper = upper;
  return t;
}
// Both bounds are inclusive: 0 and 9 describe ten elements.
Type* debug_make_array_type(Model* m, Type* element, Type* index, int64_t lower, int64_t upper, bool string) {
  if (!element || !index) return nullptr;
  Type* t = debug_make_type(m, DEBUG_KIND_ARRAY, 0);
  t->target = element;
  t->index = index;
  t->lower = lower;
  t->upper = upper;
  t->string = string;
  return t;
}
Type* debug_make_set_type(Model* m, Type* element, bool bitstring) {
  Type* t = derived(m, DEBUG_KIND_SET, element, 0);
  // Sets reuse the array's string flag to mean a bit string.
  if (t) t->string = bitstring;
  return t;
}
// Keeps the caller's vector, so fields added to it later are seen too. Null fields mark an
// undefined structure, which is written with id 0 and no members.
Type* debug_make_struct_type(Model* m, bool is_struct, unsigned size, std::vector<Field>* fields) {
  Type* t = debug_make_type(m, is_struct ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, size);
  t->fields = fields;
  return t;
}
// Null names mark an undefined enum; the walk then passes null for the values as well.
Type* debug_make_enum_type(Model* m, std::vector<const char*>* names, std::vector<int64_t> values) {
  Type* t = debug_make_type(m, DEBUG_KIND_ENUM, 4);
  t->names = names;
  t->values = std::move(values);
  return t;
}
Type* debug_make_object_type(Model* m, bool is_class, unsigned size, std::vector<Field>* fields,
                             std::vector<Baseclass> bases, std::vector<Method> methods, Type* vptr, bool own_vptr) {
  Type* t = debug_make_type(m, is_class ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS, size);
  // Unlike debug_make_struct_type, null fields become an empty list here, so the class is written
  // as defined.
  t->fields = fields ? fields : debug_new_fields(m);
  t->bases = std::move(bases);
  t->methods = std::move(methods);
  // A class that holds its own table pointer is its own vptr; own_vptr overrides the argument.
  t->vptr = own_vptr ? t : vptr;
  return t;
}

// Looks through slots, typedefs and tags but not through pointers or qualifiers. An unfilled slot
// gives null, and so does a chain that has not ended after 1000 steps, which stops a typedef that
// leads back to itself.
Type* debug_get_real_type(Type* t) {
  for (int guard = 0; t && guard < 1000; ++guard) {
    if (t->kind == DEBUG_KIND_INDIRECT) t = t->slot ? *t->slot : nullptr;
    else if (t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED) t = t->target;
    else return t;
  }
  return nullptr;
}
Type_kind debug_get_type_kind(Type* t) {
  t = debug_get_real_type(t);
  return t ? t->kind : DEBUG_KIND_ILLEGAL;
}
Type* debug_get_target_type(Type* t) {
  t = debug_get_real_type(t);
  return t ? t->target : nullptr;
}
std::vector<Field>* debug_get_fields(Type* t) {
  t = debug_get_real_type(t);
  // Relies on the structure, union, class and union-class kinds lying together in the enumeration.
  if (!t || t->kind < DEBUG_KIND_STRUCT || t->kind > DEBUG_KIND_UNION_CLASS) return nullptr;
  return t->fields;
}
// Searches file-level tags only, not those inside blocks, and returns the first match in recording
// order. DEBUG_KIND_ILLEGAL as the kind accepts any tag with that name.
Type* debug_find_tagged_type(Model* m, const char* name, Type_kind kind) {
  for (Unit* u : m->units)
    for (Source_file* f : u->files)
      for (Object* o : f->globals)
        if (o->kind == DEBUG_OBJECT_TAG && o->type && strcmp(o->name, name) == 0 &&
            (kind == DEBUG_KIND_ILLEGAL || debug_get_type_kind(o->type) == kind))
          return o->type;
  return nullptr;
}

// ------------------------------------------------------------ writing

namespace {

struct Walk {
  Model* m;
  const debug_writer_callbacks* fns;
  void* h;
  // The number of write_type calls now nested.
  unsigned depth = 0;
};

bool write_type(Walk& w, Type* t, Object* naming);

Type* real_type(Type* t) { return debug_get_real_type(t); }

bool tag_reference(Walk& w, Type* t) {
  Type* real = real_type(t);
  if (!real) return w.fns->unknown_type(w.h);
  unsigned id = 0;
  if (real->kind >= DEBUG_KIND_STRUCT && real->kind <= DEBUG_KIND_UNION_CLASS && real->fields) {
    // An id not above base_id comes from an earlier pass and is replaced: with base_id 5, a
    // structure still holding 3 gets 6. The id is given at the first mention, so a definition
    // written later carries the same one.
    if (real->class_id <= w.m->base_id) real->class_id = ++w.m->class_counter;
    id = real->class_id;
  }
  return w.fns->tag_type(w.h, t->naming ? t->naming->name : nullptr, id, real->kind);
}

bool write_type_at(Walk& w, Type* t, Object* naming);
bool write_type(Walk& w, Type* t, Object* naming);

// A type that refers to itself other than through a structure (a range of
// itself, a pointer to itself) would be written forever: the walk stops.
bool write_type(Walk& w, Type* t, Object* naming) {
  // The 201st nested call is refused, and the failure ends the whole write.
  if (w.depth >= 200) {
    fprintf(stderr, "debug_write_type: type nesting too deep\n");
    return false;
  }
  ++w.depth;
  bool ok = write_type_at(w, t, naming);
  --w.depth;
  return ok;
}

// A class: its holder of the virtual-table pointer first (when another
// type), then its fields, static members, base classes and methods.
bool write_class_type(Walk& w, Type* t, const char* tag) {
  bool is_struct = t->kind == DEBUG_KIND_CLASS;
  // An undefined class is written as an empty one with id 0 and takes no number from the counter.
  if (!t->fields) return w.fns->start_class_type(w.h, tag, 0, is_struct, t->size, false, false) && w.fns->end_class_type(w.h);
  if (t->class_id <= w.m->base_id) t->class_id = ++w.m->class_counter;
  if (t->class_mark == w.m->pass) return w.fns->tag_type(w.h, tag, t->class_id, t->kind);
  // Marked before its members are written, so a member that leads back to this class becomes a
  // reference instead of recursing.
  t->class_mark = w.m->pass;
  if (t->vptr && t->vptr != t && !write_type(w, t->vptr, nullptr)) return false;
  if (!w.fns->start_class_type(w.h, tag, t->class_id, is_struct, t->size, t->vptr != nullptr, t->vptr == t)) return false;
  for (const Field& f : *t->fields) {
    if (!write_type(w, f.type, nullptr)) return false;
    bool ok = f.is_static ? w.fns->class_static_member(w.h, f.name, f.physname, f.visibility)
                          : w.fns->struct_field(w.h, f.name, f.bitpos, f.bitsize, f.visibility);
    if (!ok) return false;
  }
  for (const Baseclass& b : t->bases)
    if (!write_type(w, b.type, nullptr) || !w.fns->class_baseclass(w.h, b.bitpos, b.is_virtual, b.visibility))
      return false;
  for (const Method& m : t->methods) {
    if (!w.fns->class_start_method(w.h, m.name)) return false;
    for (const Method_variant& v : m.variants) {
      if (v.context && !write_type(w, v.context, nullptr)) return false;
      if (!write_type(w, v.type, nullptr)) return false;
      // An all-ones voffset marks a static method, which has no table offset or context to pass
      // on.
      bool ok = v.voffset != ~uint64_t(0)
                    ? w.fns->class_method_variant(w.h, v.physname, v.visibility, v.is_const, v.is_volatile, v.voffset,
                                                  v.context != nullptr)
                    : w.fns->class_static_method_variant(w.h, v.physname, v.visibility, v.is_const, v.is_volatile);
      if (!ok) return false;
    }
    if (!w.fns->class_end_method(w.h)) return false;
  }
  return w.fns->end_class_type(w.h);
}

// The naming argument is the object now being defined, or null for a plain use. A name already
// marked in this pass is written by name; a tag met outside its own definition becomes a
// reference; a typedef not yet written is expanded to its target.
bool write_type_at(Walk& w, Type* t, Object* naming) {
  if (!t) return w.fns->unknown_type(w.h);
  if ((t->kind == DEBUG_KIND_NAMED || t->kind == DEBUG_KIND_TAGGED) && t->naming && t->naming->mark == w.m->pass) {
    if (t->kind == DEBUG_KIND_NAMED) return w.fns->typedef_type(w.h, t->naming->name);
    return tag_reference(w, t);
  }
  if (t->kind == DEBUG_KIND_TAGGED) {
    if (t->naming && t->naming == naming) {
      // Set before the body is written, so a structure that points to itself finds its tag marked
      // and refers to it.
      naming->mark = w.m->pass;
      return write_type(w, t->target, naming);
    }
    return tag_reference(w, t);
  }
  const char* tag = nullptr;
  // The typedef has not been defined in this pass, so its name cannot be used yet and the target
  // stands in for it.
  if (t->kind == DEBUG_KIND_NAMED && !naming) return write_type(w, t->target, nullptr);
  if (naming) {
    naming->mark = w.m->pass;
    if (t->kind == DEBUG_KIND_NAMED) return write_type(w, t->target, nullptr);
    if (naming->kind == DEBUG_OBJECT_TAG) tag = naming->name;
  }
  switch (t->kind) {
    case DEBUG_KIND_ILLEGAL:
      fprintf(stderr, "debug_write_type: illegal type encountered\n");
      return false;
    case DEBUG_KIND_INDIRECT:
      if (!t->slot || !*t->slot) return w.fns->unknown_type(w.h);
      // Passes naming on, so a tag whose body was reached through a slot still gives the body its
      // name.
      return write_type(w, *t->slot, naming);
    case DEBUG_KIND_VOID: return w.fns->void_type(w.h);
    case DEBUG_KIND_INT: return w.fns->int_type(w.h, t->size, t->is_unsigned);
    case DEBUG_KIND_FLOAT: return w.fns->float_type(w.h, t->size);
    case DEBUG_KIND_COMPLEX: return w.fns->complex_type(w.h, t->size);
    case DEBUG_KIND_BOOL: return w.fns->bool_type(w.h, t->size);
    case DEBUG_KIND_ENUM: return w.fns->enum_type(w.h, tag, t->names, t->names ? &t->values : nullptr);
    case DEBUG_KIND_POINTER: return write_type(w, t->target, nullptr) && w.fns->pointer_type(w.h);
    case DEBUG_KIND_REFERENCE: return write_type(w, t->target, nullptr) && w.fns->reference_type(w.h);
    case DEBUG_KIND_CONST: return write_type(w, t->target, nullptr) && w.fns->const_type(w.h);
    case DEBUG_KIND_VOLATILE: return write_type(w, t->target, nullptr) && w.fns->volatile_type(w.h);
    case DEBUG_KIND_FUNCTION: {
      if (!write_type(w, t->target, nullptr)) return false;
      if (t->args_known)
        for (Type* a : t->args)
          if (!write_type(w, a, nullptr)) return false;
      return w.fns->function_type(w.h, t->args_known ? int(t->args.size()) : -1, t->varargs);
    }
    case DEBUG_KIND_RANGE:
      return write_type(w, t->index, nullptr) && w.fns->range_type(w.h, t->lower, t->upper);
    case DEBUG_KIND_ARRAY:
      // The element comes first, then the index, then array_type; a writer has to take its
      // operands in that order.
      return write_type(w, t->target, nullptr) && write_type(w, t->index, nullptr) &&
             w.fns->array_type(w.h, t->lower, t->upper, t->string);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION: {
      bool is_struct = t->kind == DEBUG_KIND_STRUCT;
      if (!t->fields) return w.fns->start_struct_type(w.h, tag, 0, is_struct, t->size) && w.fns->end_struct_type(w.h);
      if (t->class_id <= w.m->base_id) t->class_id = ++w.m->class_counter;
      // The second meeting in one pass gives only a reference, which also ends recursion for
      // structures without a tag.
      if (t->class_mark == w.m->pass) return w.fns->tag_type(w.h, tag, t->class_id, t->kind);
      t->class_mark = w.m->pass;
      if (!w.fns->start_struct_type(w.h, tag, t->class_id, is_struct, t->size)) return false;
      for (const Field& f : *t->fields)
        if (!write_type(w, f.type, nullptr) || !w.fns->struct_field(w.h, f.name, f.bitpos, f.bitsize, f.visibility))
          return false;
      return w.fns->end_struct_type(w.h);
    }
    case DEBUG_KIND_SET: return write_type(w, t->target, nullptr) && w.fns->set_type(w.h, t->string);
    case DEBUG_KIND_OFFSET:
      return write_type(w, t->index, nullptr) && write_type(w, t->target, nullptr) && w.fns->offset_type(w.h);
    case DEBUG_KIND_METHOD: {
      if (!write_type(w, t->target, nullptr)) return false;
      if (t->args_known)
        for (Type* a : t->args)
          if (!write_type(w, a, nullptr)) return false;
      // The class comes after the return type and arguments, and the first argument of method_type
      // tells the writer whether it was written.
      if (t->index && !write_type(w, t->index, nullptr)) return false;
      return w.fns->method_type(w.h, t->index != nullptr, t->args_known ? int(t->args.size()) : -1, t->varargs);
    }
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS: return write_class_type(w, t, tag);
    default:
      fprintf(stderr, "debug_write_type: illegal type encountered\n");
      return false;
  }
}

// Writes the lines below limit and remembers where it stopped. With lines at 0x100, 0x104 and
// 0x110, a limit of 0x110 writes two and leaves the third for the next call. The first line at or
// above the limit stops the loop, even if a lower one follows.
bool write_pending_lines(Walk& w, Unit* u, uint64_t limit) {
  while (u->line_position < u->lines.size()) {
    const Line& l = u->lines[u->line_position];
    if (l.address >= limit) break;
    if (!w.fns->lineno(w.h, l.file, l.line, l.address)) return false;
    ++u->line_position;
  }
  return true;
}

bool write_named_object(Walk& w, Unit* u, Object* o);

bool write_block(Walk& w, Unit* u, Block* b, bool outermost) {
  if (!write_pending_lines(w, u, b->start)) return false;
  // An inner block without locals is not announced, but its children and lines are still written,
  // as if they stood in the enclosing block.
  bool announced = b->has_locals || outermost;
  if (announced) {
    if (!w.fns->start_block(w.h, b->start)) return false;
    for (Object* o : b->locals)
      if (!write_named_object(w, u, o)) return false;
  }
  // Each child first writes the lines before its own start, so the parent's lines between two
  // children come out in the right place.
  for (Block* c : b->children)
    if (!write_block(w, u, c, false)) return false;
  if (!write_pending_lines(w, u, b->end)) return false;
  return !announced || w.fns->end_block(w.h, b->end);
}

bool write_named_object(Walk& w, Unit* u, Object* o) {
  switch (o->kind) {
    case DEBUG_OBJECT_TYPE: return write_type(w, o->type, o) && w.fns->define_typedef(w.h, o->name);
    case DEBUG_OBJECT_TAG: return write_type(w, o->type, o) && w.fns->define_tag(w.h, o->name);
    case DEBUG_OBJECT_VARIABLE:
      return write_type(w, o->type, nullptr) && w.fns->variable(w.h, o->name, o->var_kind, o->value);
    case DEBUG_OBJECT_FUNCTION: {
      Function* f = o->function;
      // Lines before the function's start are written now, outside it; the rest are interleaved
      // with its blocks.
      if (!write_pending_lines(w, u, f->outer->start)) return false;
      if (!write_type(w, f->return_type, nullptr) || !w.fns->start_function(w.h, o->name, o->global)) return false;
      for (const Parameter& p : f->params)
        if (!write_type(w, p.type, nullptr) || !w.fns->function_parameter(w.h, p.name, p.kind, p.value)) return false;
      return write_block(w, u, f->outer, true) && w.fns->end_function(w.h);
    }
    case DEBUG_OBJECT_INT_CONSTANT: return w.fns->int_constant(w.h, o->name, o->value);
    case DEBUG_OBJECT_FLOAT_CONSTANT: return w.fns->float_constant(w.h, o->name, o->float_value);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return write_type(w, o->type, nullptr) && w.fns->typed_constant(w.h, o->name, o->value);
  }
  // Reached only for a kind outside the enumerators handled above, and treated as a failure.
  return false;
}

}  // namespace

// Can run more than once on the same model: raising pass makes old marks stale, moving base_id
// makes old class ids stale, and line positions restart, so nothing has to be cleared.
bool debug_emit_all(Model* m, const debug_writer_callbacks* fns, void* handle) {
  m->base_id = m->class_counter;
  ++m->pass;
  Walk w{m, fns, handle};
  for (Unit* u : m->units) {
    u->line_position = 0;
    // The unit's first file is announced here, which is why the loop below skips start_source for
    // it.
    if (!fns->start_compilation_unit(handle, u->files[0]->name)) return false;
    bool first = true;
    for (Source_file* f : u->files) {
      if (!first && !fns->start_source(handle, f->name)) return false;
      first = false;
      for (Object* o : f->globals)
        if (!write_named_object(w, u, o)) return false;
    }
    // The highest possible limit writes out the lines left after the unit's last function.
    if (!write_pending_lines(w, u, ~uint64_t(0))) return false;
  }
  return true;
}

}  // namespace debug
