/* The start file the link spec names before the objects: it gives the
   program (or, built as crtbeginS.o, the shared object) the handle that
   the C library's exit-time registrations refer to. */
#ifdef SHARED_OBJECT
void* __dso_handle __attribute__((visibility("hidden"))) = &__dso_handle;
#else
void* __dso_handle __attribute__((visibility("hidden"))) = 0;
#endif
