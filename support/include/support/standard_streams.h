// The standard descriptors of a program that opens files or starts others.
#ifndef VELMOR_SUPPORT_STANDARD_STREAMS_H
#define VELMOR_SUPPORT_STANDARD_STREAMS_H

// Descriptors 0, 1 and 2, where one was closed when the program started,
// opened on /dev/null (for reading and writing; nothing is written to it
// here).  A file, pipe or in-memory file the program opens later then
// never takes a standard stream's number: the program's messages do not
// land in it, and a child it starts does not take it for a standard
// stream.
// Called first thing in main.
void open_closed_standard_descriptors();

#endif
