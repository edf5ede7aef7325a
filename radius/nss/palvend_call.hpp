#pragma once

// One exchange with palvend through an answer FIFO of the caller's own,
// with the messages of each failure.

#include <ostrel/answer_queue.hpp>
#include <radius/pam_userinfo.hpp>

#include <nss.h>

namespace ostrel
{

using Say = void (*)(const char* fmt, ...);

struct CallTexts
{
    const char* who;      // first word of every message
    const char* postVerb; // "<who> error <postVerb> queue <request FIFO>"
    bool sayWrongType;    // an answer that is none of palvend's is reported
    Say say;
};

// Posts `req`, naming a FIFO made for it, and waits for an answer that
// `accept` takes. NSS_STATUS_SUCCESS when `answer` holds one of palvend's
// answers; NSS_STATUS_UNAVAIL, reported, when the FIFO could not be made,
// the request not posted or no answer of palvend's came.
nss_status callPalvend(pam_userinfo& req, pam_userinfo& answer, Accept accept,
                       const CallTexts& texts);

} // namespace ostrel
