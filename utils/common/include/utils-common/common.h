// What the command lines and messages of the library-based utilities have
// in common: message forms, the default object format, target and
// architecture listings, file-size and number checks, temporary names
// beside a file, archive-member names and the safety test of member paths.
//
// Every message goes to the standard error stream after the standard output
// has been flushed, and begins with `program_name`, which each program sets
// to its argv[0] before it reports anything.
#ifndef VELMOR_UTILS_COMMON_COMMON_H
#define VELMOR_UTILS_COMMON_COMMON_H

#include <cstdint>
#include <cstdio>

#include <sys/stat.h>

#include <libintl.h>

#include "ozmo/ozmo.h"
#include "support/interrupts.h"

// Message texts of the binary utilities are looked up through gettext in
// the text domain the program bound.
#ifndef _
#define _(s) gettext(s)
#endif

extern const char* program_name;

// "<program>: <message>\n".
void report_problem(const char* format, ...) __attribute__((format(printf, 1, 2)));
// report_problem, then xexit(1).
[[noreturn]] void fail_with_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "<program>: <context>: <library message>\n", or without a context
// "<program>: <library message>\n".
void report_ozmo_error(const char* context);
[[noreturn]] void fail_with_ozmo_error(const char* context);
// "<program>:<file>[<section>]: <message>: <library message>\n"; the file
// part is the archive-qualified name of `file` when `filename` is none.
void report_ozmo_error_in(const char* filename, ozmo* file, ozmo_section* section, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// ozmo_set_default_target with the configured triplet; failure is fatal.
void select_default_object_format();
// "<program>: Matching formats: a b c\n" on standard error; the list ends
// with a null entry.
void print_candidate_formats(char** names);
void print_supported_targets(const char* name, FILE* stream);
void print_supported_architectures(const char* name, FILE* stream);
// Every target with the architectures it can write, then the tables of
// targets by architecture, on standard output.  0, or 1 when a target
// could not be examined.
int print_target_arch_matrix();
const char* endianness_name(ozmo_endian order);

// The size of a regular file, or -1 with a warning (none for a null name).
int64_t checked_file_size(const char* filename);
// An address given to `option`: "0x" reads hexadecimal, else decimal;
// anything after the number is fatal.
ozmo_vma parse_address_argument(const char* text, const char* option);
// "<directory of file>/stXXXXXX" or "stXXXXXX": an xmalloc'd block.
char* temp_name_template(const char* filename);
// A new empty file beside `filename`: its xmalloc'd name, or none.  It is
// removed if an interrupting signal ends the program first.
char* create_temp_file_near(const char* filename);
// A new directory beside `filename`: its xmalloc'd name, or none.  It is
// removed with what it holds if an interrupting signal ends the program.
char* create_temp_dir_near(const char* filename);

// "archive(member)" for a member of a regular archive, else the file's own
// name.  The text lives until the next call.
const char* ozmo_get_archive_filename(const ozmo* file);
// False for a path that starts with "/" or has a ".." component.
bool archive_member_path_is_safe(const char* path);
// One line for an archive listing: with verbose the mode, owner, size and
// time, then the member's name.
void print_archive_member_line(FILE* stream, ozmo* member, bool verbose);
// Ten characters (no terminator): the file type and the permission bits.
void file_mode_string(unsigned long mode, char* buffer);

// "Ovek <name> (Ovek Morvane) <release>", the notices, and exit 0.
[[noreturn]] void show_version_banner(const char* name);
// The address the usage texts name after "Report bugs to ".
extern const char* const bug_report_address;

// Puts `temp_name` in the place of `destination` (renaming an ordinary,
// singly linked, owner-writable file and restoring its mode and owner;
// copying into anything else), with the interrupting signals held back.
// 0 on success; the temporary is gone on return either way, and after a
// failure the destination holds its old contents.
int replace_file_preserving(const char* temp_name, const char* destination, bool preserve_times);
// Sets the file's access and modification times to those of `status`;
// reports a failure.
void copy_file_times(const char* filename, const struct stat* status);
// Overwrites the destination (created when missing) with the source's
// bytes once room for them is reserved, then cuts it to their size.  0, or
// -1 with errno from the failing call; a failure to reserve room (a full
// file system, the file-size limit) leaves the destination as it was.
int copy_file_contents(const char* source, const char* destination);

#endif
