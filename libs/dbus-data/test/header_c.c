/* The public header compiles as C; its record sizes are checked there. */
#include <vantic.h>

#include <stddef.h>

size_t vanticCpuRecordSize(void)
{
    return sizeof(CpuInfoEntry);
}
