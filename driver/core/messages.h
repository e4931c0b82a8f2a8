// The driver's view of its diagnostics: the message routines of the driver
// diagnostics library, and the few names the driver core adds for them.
#ifndef VELMOR_DRIVER_CORE_MESSAGES_H
#define VELMOR_DRIVER_CORE_MESSAGES_H

#include "diagnostics/diagnostic.h"
#include "diagnostics/intl.h"

using location_t = source_location;

// The error count, which the driver reads and raises directly.
inline int& diagnostic_error_count() { return the_diag_context->counts[DIAG_ERROR]; }
inline void diagnostic_enable_colors(int value) { diagnostic_enable_colors(the_diag_context, value); }

#define halc_assert(cond) \
  ((cond) ? (void)0 : assertion_failed_at(__FILE__, __LINE__, __func__))
#define halc_unreachable() assertion_failed_at(__FILE__, __LINE__, __func__)

#endif
