// Compiled only by the test that expects it to fail: libvantic's internal
// headers are not on the plug-in's include path.
#include <vantic.h>
#include <vantic/value_text.hpp>
