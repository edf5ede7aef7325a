/*
 * Asks a RADIUS server whether a user name is known, through radcli loaded at run time, and on a
 * positive result posts a request to add that user to the RADIUS database with the "priv-noaccess"
 * privilege. radiusd_username_is_exit reads the client config and dictionary, builds one User-Name
 * pair, and has radius_process run an authentication on port 5060. It frees the pairs and the
 * handle, then posts the add. probeAnswerQueue keeps the answer FIFO open and emptied because
 * nothing reads the add's answers.
 */
#include <radius/kelsor_binding.hpp>
#include <radius/pam_helper.hpp>
#include <radius/radcli_api.hpp>
#include <radius/report.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace
{

constexpr const char* radiusConfig = "/etc/radiusclient-ng/radiusclient.conf";
constexpr int probePort = 5060;
constexpr size_t msgSize = 4096;

// Nobody reads the answers to the probe's add requests: one descriptor per
// process keeps "/var/PAMRADIUSQ" open for reading so that palvend's answers
// find a reader, and what has piled up is discarded at each probe.
int probeAnswerQueue()
{
    // Opened once per process and kept open; a failed open is tried again at the next probe.
    static int fd = -1;
    if (fd < 0)
    {
        pam::createQueue(RADIUS_RESP_QUEUE);
        fd = fifo_open(RADIUS_RESP_QUEUE, O_RDWR | O_NONBLOCK);
    }
    if (fd >= 0)
    {
        char discard[sizeof(pam_userinfo) * 16];
        while (fifo_read(fd, discard, sizeof discard) > 0)
        {}
    }
    return fd;
}

} // namespace

extern "C" int radius_process(rc_handle* rh, VALUE_PAIR* send, int acct, int port)
{
    const pam::Radcli* rc = pam::radcli();
    if (!rc)
        return -1;
    if (acct)
    {
        // The accounting result is not looked at; this path always gives -1.
        rc->acct(rh, static_cast<uint32_t>(port), send);
        return -1;
    }
    VALUE_PAIR* received = nullptr;
    char msg[msgSize] = {};
    int result = rc->auth(rh, static_cast<uint32_t>(port), send, &received, msg);
    // Only a reject carrying reply pairs can succeed: the pairs are rendered to text, and the
    // result is 0 when that text mentions Reply-Message; any other outcome, an accept included,
    // gives -1.
    if (result == REJECT_RC && received)
    {
        char text[msgSize] = {};
        rc->avpair_log(rh, received, text, sizeof text);
        rc->avpair_free(received);
        if (std::strstr(text, "Reply-Message"))
        {
            pam::err("user exit in radiusd\n");
            return 0;
        }
        return -1;
    }
    if (received)
        rc->avpair_free(received);
    pam::err("user not exit in radiusd\n");
    return -1;
}

extern "C" int radiusd_username_is_exit(const char* uname)
{
    // Names of PAM_NAME_LEN characters or more are refused here, so the later strcpy into
    // add.uname fits with its terminator.
    if (!uname || strnlen(uname, PAM_NAME_LEN) >= PAM_NAME_LEN)
    {
        pam::err("user name buffer overflow\n");
        return -1;
    }
    if (!pam::radiusEnabled())
        return -1;
    const pam::Radcli* rc = pam::radcli();
    if (!rc)
        return -1;
    rc_handle* rh = rc->read_config(radiusConfig);
    if (!rh)
        return -1;
    const char* dictionary = rc->conf_str(rh, "dictionary");
    if (!dictionary || rc->read_dictionary(rh, dictionary) != 0)
    {
        rc->destroy(rh);
        return -1;
    }
    // The name is the value of one User-Name attribute, never parsed.
    VALUE_PAIR* send = nullptr;
    if (!rc->avpair_add(rh, &send, PW_USER_NAME, uname, static_cast<int>(std::strlen(uname)), 0))
    {
        rc->destroy(rh);
        return -1;
    }
    // The request pairs and the handle are released before the result is looked at, whatever it
    // is.
    int found = radius_process(rh, send, 0, probePort);
    rc->avpair_free(send);
    rc->destroy(rh);
    // Any result but 0 is handed back as is, and no add is posted.
    if (found != 0)
        return found;

    pam_userinfo add{};
    add.msg_type = PAM_USER_ADD;
    add.db_index = PAM_RADIUS_DB;
    std::strcpy(add.resp_queue, RADIUS_RESP_QUEUE);
    std::strcpy(add.uname, uname);
    std::strcpy(add.privname, "priv-noaccess");
    // Called before posting, so the answer FIFO exists, has a reader and holds nothing stale.
    probeAnswerQueue();
    return post_pam_userinfo(&add, PAM_REQ_QUEUE) == 0 ? 0 : -1;
}
