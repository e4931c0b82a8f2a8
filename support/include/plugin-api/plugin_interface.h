/* The linker plugin interface: the transfer vector, the records exchanged
   with a plugin and the codes of the interface.  Plain C, so that a plugin
   written in C includes it as it is. */
#ifndef PLUGIN_API_PLUGIN_INTERFACE_H
#define PLUGIN_API_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum plugin_status {
  PLUGIN_STATUS_OK = 0,
  PLUGIN_STATUS_NO_SYMBOLS = 1,
  PLUGIN_STATUS_BAD_HANDLE = 2,
  PLUGIN_STATUS_ERROR = 3
};

enum plugin_output_kind {
  PLUGIN_OUTPUT_RELOCATABLE = 0,
  PLUGIN_OUTPUT_EXECUTABLE = 1,
  PLUGIN_OUTPUT_SHARED = 2,
  PLUGIN_OUTPUT_PIE = 3
};

enum plugin_level {
  PLUGIN_LEVEL_INFO = 0,
  PLUGIN_LEVEL_WARNING = 1,
  PLUGIN_LEVEL_ERROR = 2,
  PLUGIN_LEVEL_FATAL = 3
};

enum plugin_symbol_kind {
  PLUGIN_SYMBOL_DEF = 0,
  PLUGIN_SYMBOL_WEAK_DEF = 1,
  PLUGIN_SYMBOL_UNDEF = 2,
  PLUGIN_SYMBOL_WEAK_UNDEF = 3,
  PLUGIN_SYMBOL_COMMON = 4
};

enum plugin_visibility {
  PLUGIN_VISIBILITY_DEFAULT = 0,
  PLUGIN_VISIBILITY_PROTECTED = 1,
  PLUGIN_VISIBILITY_INTERNAL = 2,
  PLUGIN_VISIBILITY_HIDDEN = 3
};

enum plugin_resolution {
  PLUGIN_RES_UNKNOWN = 0,
  PLUGIN_RES_UNDEFINED = 1,
  PLUGIN_RES_PREVAILING = 2,
  PLUGIN_RES_PREVAILING_CLAIMED_ONLY = 3,
  PLUGIN_RES_PREEMPTED_BY_REGULAR = 4,
  PLUGIN_RES_PREEMPTED_BY_CLAIMED = 5,
  PLUGIN_RES_RESOLVED_BY_CLAIMED = 6,
  PLUGIN_RES_RESOLVED_BY_REGULAR = 7,
  PLUGIN_RES_RESOLVED_BY_SHARED = 8,
  PLUGIN_RES_PREVAILING_EXPORTABLE = 9
};

enum plugin_tag {
  PLUGIN_TAG_END = 0,
  PLUGIN_TAG_API_VERSION = 1,
  PLUGIN_TAG_LINKER_VERSION = 2,
  PLUGIN_TAG_OUTPUT_KIND = 3,
  PLUGIN_TAG_OPTION = 4,
  PLUGIN_TAG_REGISTER_CLAIM_FILE_HOOK = 5,
  PLUGIN_TAG_REGISTER_ALL_SYMBOLS_READ_HOOK = 6,
  PLUGIN_TAG_REGISTER_CLEANUP_HOOK = 7,
  PLUGIN_TAG_ADD_SYMBOLS = 8,
  PLUGIN_TAG_GET_SYMBOLS = 9,
  PLUGIN_TAG_ADD_INPUT_FILE = 10,
  PLUGIN_TAG_MESSAGE = 11,
  PLUGIN_TAG_GET_INPUT_FILE = 12,
  PLUGIN_TAG_RELEASE_INPUT_FILE = 13,
  PLUGIN_TAG_ADD_INPUT_LIBRARY = 14,
  PLUGIN_TAG_OUTPUT_NAME = 15,
  PLUGIN_TAG_SET_EXTRA_LIBRARY_PATH = 16,
  PLUGIN_TAG_GET_VIEW = 18,
  PLUGIN_TAG_GET_INPUT_SECTION_COUNT = 19,
  PLUGIN_TAG_GET_INPUT_SECTION_TYPE = 20,
  PLUGIN_TAG_GET_INPUT_SECTION_NAME = 21,
  PLUGIN_TAG_GET_INPUT_SECTION_CONTENTS = 22,
  PLUGIN_TAG_UPDATE_SECTION_ORDER = 23,
  PLUGIN_TAG_ALLOW_SECTION_ORDERING = 24,
  PLUGIN_TAG_GET_SYMBOLS_V2 = 25,
  PLUGIN_TAG_ALLOW_UNIQUE_SEGMENT_FOR_SECTIONS = 26,
  PLUGIN_TAG_UNIQUE_SEGMENT_FOR_SECTIONS = 27,
  PLUGIN_TAG_GET_SYMBOLS_V3 = 28,
  PLUGIN_TAG_GET_INPUT_SECTION_ALIGNMENT = 29,
  PLUGIN_TAG_GET_INPUT_SECTION_SIZE = 30,
  PLUGIN_TAG_GET_WRAP_SYMBOLS = 32
};

struct Plugin_input_file {
  const char* name;
  int fd;
  int64_t offset;
  int64_t filesize;
  void* handle;
};

struct Plugin_symbol {
  char* name;
  char* version;
  int def;
  int visibility;
  uint64_t size;
  char* comdat_key;
  int resolution;
};

struct Plugin_section_ref {
  const void* handle;
  unsigned int shndx;
};

typedef int (*plugin_claim_file_handler)(const struct Plugin_input_file*, int* claimed);
typedef int (*plugin_all_symbols_read_handler)(void);
typedef int (*plugin_cleanup_handler)(void);

struct Plugin_transfer_entry {
  int tag;
  union {
    int val;
    const char* string;
    void* ptr;
  } u;
};

typedef int (*plugin_onload)(struct Plugin_transfer_entry*);

/* Callback forms, as the plugin calls them. */
typedef int (*plugin_register_claim_file)(plugin_claim_file_handler);
typedef int (*plugin_register_all_symbols_read)(plugin_all_symbols_read_handler);
typedef int (*plugin_register_cleanup)(plugin_cleanup_handler);
typedef int (*plugin_add_symbols)(void* handle, int count, const struct Plugin_symbol* syms);
typedef int (*plugin_get_symbols)(const void* handle, int count, struct Plugin_symbol* syms);
typedef int (*plugin_add_input_file)(const char* path);
typedef int (*plugin_add_input_library)(const char* name);
typedef int (*plugin_set_extra_library_path)(const char* path);
typedef int (*plugin_message)(int level, const char* format, ...);
typedef int (*plugin_get_input_file)(const void* handle, struct Plugin_input_file* file);
typedef int (*plugin_release_input_file)(const void* handle);
typedef int (*plugin_get_view)(const void* handle, const void** view);
typedef int (*plugin_get_input_section_count)(const void* handle, unsigned int* count);
typedef int (*plugin_get_input_section_type)(const struct Plugin_section_ref, unsigned int* type);
typedef int (*plugin_get_input_section_name)(const struct Plugin_section_ref, char** name);
typedef int (*plugin_get_input_section_contents)(const struct Plugin_section_ref,
                                                 const unsigned char** contents, size_t* len);
typedef int (*plugin_get_input_section_alignment)(const struct Plugin_section_ref,
                                                  unsigned int* align);
typedef int (*plugin_get_input_section_size)(const struct Plugin_section_ref, uint64_t* size);
typedef int (*plugin_update_section_order)(const struct Plugin_section_ref* list,
                                           unsigned int count);
typedef int (*plugin_allow_section_ordering)(void);
typedef int (*plugin_allow_unique_segment_for_sections)(void);
typedef int (*plugin_unique_segment_for_sections)(const char* name, uint64_t flags,
                                                  uint64_t align,
                                                  const struct Plugin_section_ref* list,
                                                  unsigned int count);
typedef int (*plugin_get_wrap_symbols)(uint64_t* count, const char*** names);

#ifdef __cplusplus
}
#endif

#endif
