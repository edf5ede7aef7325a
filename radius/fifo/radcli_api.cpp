/*
 * Loads libradcli.so.4 at run time, once per process, and fills one shared Radcli table with its
 * entry points. radcli() hands out that table only when every symbol was bound, and null
 * otherwise.
 */
#include <radius/radcli_api.hpp>

#include <dlfcn.h>
#include <pthread.h>

namespace pam
{

namespace
{

Radcli api;
bool loaded = false;
pthread_once_t once = PTHREAD_ONCE_INIT;

template <typename F>
bool bind(void* h, F& f, const char* name)
{
    f = reinterpret_cast<F>(dlsym(h, name));
    return f != nullptr;
}

void load()
{
    void* h = dlopen("libradcli.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return;
    // The && chain stops at the first missing symbol, so loaded becomes true only when all nine
    // bind; a partly filled table is never handed out.
    loaded = bind(h, api.read_config, "rc_read_config") &&
             bind(h, api.read_dictionary, "rc_read_dictionary") &&
             bind(h, api.conf_str, "rc_conf_str") && bind(h, api.avpair_add, "rc_avpair_add") &&
             bind(h, api.avpair_free, "rc_avpair_free") &&
             bind(h, api.avpair_log, "rc_avpair_log") && bind(h, api.auth, "rc_auth") &&
             bind(h, api.acct, "rc_acct") && bind(h, api.destroy, "rc_destroy");
    // The handle stays open for the life of the process.
}

} // namespace

const Radcli* radcli()
{
    pthread_once(&once, load);
    return loaded ? &api : nullptr;
}

} // namespace pam
