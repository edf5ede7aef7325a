#include <radius/kelsor_binding.hpp>

#include <radius/report.hpp>

#include <dlfcn.h>

namespace pam
{

bool radiusEnabled()
{
    // RTLD_NODELETE keeps the library mapped after dlclose, so a process
    // that looks users up often loads it only once.
    void* handle = dlopen(kelsorPath, RTLD_LAZY | RTLD_NODELETE);
    if (!handle)
    {
        err("dlopen kelsor_handle err\n");
        return false;
    }
    using Getter = int (*)(bool*);
    auto get = reinterpret_cast<Getter>(dlsym(handle, "getRadiusEnableDbusProperty"));
    if (!get)
    {
        err("getRadiusEnableDbusProperty null\n");
        dlclose(handle);
        return false;
    }
    bool enabled = false;
    bool on = get(&enabled) >= 0 && enabled;
    dlclose(handle);
    return on;
}

} // namespace pam
