#pragma once

// Marks a symbol as part of a deliverable's exported interface; everything
// else is built with hidden visibility.
#define BMC_EXPORT __attribute__((visibility("default")))
