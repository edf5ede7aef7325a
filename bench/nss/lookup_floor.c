/* The least a fresh process pays for one RADIUS user lookup, without the
 * lookup: every lookup loads libkelsor and asks it whether RADIUS is on.
 *   lookup-floor kelsor    dlopen "/usr/lib/libkelsor.so", call
 *                          getRadiusEnableDbusProperty (the check itself)
 *   lookup-floor runtime   dlopen the C++ runtime and libsystemd, one Get
 *                          on a new bus connection
 *   lookup-floor sd-bus    dlopen libsystemd, one Get on a new bus
 *                          connection: the least the check needs
 *   lookup-floor none      nothing (what starting the process costs)
 * Exit status 0 when the flag was read and is true. */
#include <dlfcn.h>
#include <stdbool.h>
#include <stddef.h>
#include <string.h>

typedef struct sd_bus sd_bus;
typedef struct
{
    const char* name;
    const char* message;
    int _need_free;
} sd_bus_error;

static int kelsor(void)
{
    void* h = dlopen("/usr/lib/libkelsor.so", RTLD_LAZY);
    if (!h)
        return 1;
    int (*get)(bool*) = (int (*)(bool*))dlsym(h, "getRadiusEnableDbusProperty");
    bool on = false;
    return get && get(&on) >= 0 && on ? 0 : 1;
}

static int bareGet(bool withCxx)
{
    if (withCxx && !dlopen("libstdc++.so.6", RTLD_LAZY))
        return 1;
    void* sd = dlopen("libsystemd.so.0", RTLD_LAZY);
    if (!sd)
        return 1;
    int (*open)(sd_bus**) = (int (*)(sd_bus**))dlsym(sd, "sd_bus_open_system");
    int (*get)(sd_bus*, const char*, const char*, const char*, const char*, sd_bus_error*, char,
               void*) =
        (int (*)(sd_bus*, const char*, const char*, const char*, const char*, sd_bus_error*, char,
                 void*))dlsym(sd, "sd_bus_get_property_trivial");
    sd_bus* (*close)(sd_bus*) = (sd_bus * (*)(sd_bus*)) dlsym(sd, "sd_bus_flush_close_unref");
    void (*errorFree)(sd_bus_error*) = (void (*)(sd_bus_error*))dlsym(sd, "sd_bus_error_free");
    if (!open || !get || !close || !errorFree)
        return 1;
    sd_bus* bus = NULL;
    if (open(&bus) < 0)
        return 1;
    sd_bus_error e = {NULL, NULL, 0};
    int value = 0;
    int r = get(bus, "xyz.openbmc_project.Radius.Config", "/xyz/openbmc_project/user/radius/Radius",
                "xyz.openbmc_project.Object.Enable", "Enabled", &e, 'b', &value);
    errorFree(&e);
    close(bus);
    return r >= 0 && value ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "none") == 0)
        return 0;
    if (argc == 2 && strcmp(argv[1], "kelsor") == 0)
        return kelsor();
    if (argc == 2 && strcmp(argv[1], "runtime") == 0)
        return bareGet(true);
    if (argc == 2 && strcmp(argv[1], "sd-bus") == 0)
        return bareGet(false);
    return 2;
}
