#pragma once

// Marks a symbol as part of a deliverable's exported interface; everything
// else is built with hidden visibility.
#ifndef BMC_EXPORT
#define BMC_EXPORT __attribute__((visibility("default")))
#endif
