#pragma once

// radcli, loaded on first use: only the RADIUS probe needs it, so NSS
// lookups never load it (nor its TLS libraries).

#include <radcli/radcli.h>

namespace pam
{

struct Radcli
{
    decltype(&::rc_read_config) read_config;
    decltype(&::rc_read_dictionary) read_dictionary;
    decltype(&::rc_conf_str) conf_str;
    decltype(&::rc_avpair_add) avpair_add;
    decltype(&::rc_avpair_free) avpair_free;
    decltype(&::rc_avpair_log) avpair_log;
    decltype(&::rc_auth) auth;
    decltype(&::rc_acct) acct;
    decltype(&::rc_destroy) destroy;
};

// The library's functions, or nullptr when it cannot be loaded.
const Radcli* radcli();

} // namespace pam
