// The privilege mapping calls of libkelsor. No lookup makes them, and they
// need the C++ runtime (a C++ map handed out, exceptions thrown), so their
// code lives in a companion library that is loaded on their first call;
// libkelsor itself uses nothing of the C++ runtime.

#include <kelsor/kelsor.hpp>
#include "radius_names.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

namespace
{

void* companion = nullptr;

// Something other than a regular file at the companion's path (dlopen would
// wait in the open of a FIFO until a writer comes).
bool companionIsNoFile()
{
    struct stat st;
    return stat(KELSOR_MAPPER_PATH, &st) == 0 && !S_ISREG(st.st_mode);
}

// The companion's entry point `name`, or null (journalled) when the
// companion or the entry point cannot be loaded.
void* companionEntry(const char* name)
{
    const char* why = nullptr;
    void* handle = __atomic_load_n(&companion, __ATOMIC_ACQUIRE);
    if (!handle && companionIsNoFile())
        why = KELSOR_MAPPER_PATH " is no regular file";
    else if (!handle)
    {
        handle = dlopen(KELSOR_MAPPER_PATH, RTLD_NOW | RTLD_LOCAL);
        void* none = nullptr;
        if (handle && !__atomic_compare_exchange_n(&companion, &none, handle, false,
                                                   __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        {
            dlclose(handle); // another thread was first
            handle = none;
        }
    }
    void* entry = handle ? dlsym(handle, name) : nullptr;
    if (!entry)
    {
        if (!why)
            why = dlerror();
        sd_journal_send("MESSAGE=Failed to excute method", "PRIORITY=%d", LOG_ERR,
                        "METHOD=GetManagedObjects", "PATH=" KELSOR_ROOT_PATH, "WHAT=%s",
                        why ? why : "cannot load " KELSOR_MAPPER_PATH, "TRANSACTION_ID=0", nullptr);
    }
    return entry;
}

} // namespace

extern "C" ManagedObjectType getPrivilegeMapperObject()
{
    auto objects = reinterpret_cast<ManagedObjectType (*)()>(companionEntry(KELSOR_MAPPER_OBJECTS));
    if (!objects)
        return {};
    // The companion's result and exception reach the caller unchanged.
    return objects();
}

extern "C" int getRadiusDbusGroupname(char* group, char* privilege)
{
    auto groupname =
        reinterpret_cast<int (*)(char*, char*)>(companionEntry(KELSOR_MAPPER_GROUPNAME));
    return groupname ? groupname(group, privilege) : -1;
}
