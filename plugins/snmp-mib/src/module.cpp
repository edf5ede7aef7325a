// The module's entry point: every scalar, then every table.

#include <fenwra/fenwra.hpp>

#include <bmc/export.h>

extern "C" {

BMC_EXPORT void init_fenwra(void)
{
    init_calvex_scalar();
    init_calvex_iterate();
}

} // extern "C"
