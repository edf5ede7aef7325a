/*
 * Checks the answer FIFO that a request names, so that palvend answers only into known places.
 * These are the three fixed queues, root's own numbered queues in "/var", and the hex-named FIFOs
 * in the private directory. Request fields are fixed arrays, so a field that fills PAM_QUEUE_LEN
 * with no NUL is refused before any comparison.
 */
#include <palvend/answer_queues.hpp>

#include <radius/pam_userinfo.hpp>

#include <cstring>

namespace palvend
{

namespace
{

constexpr const char* varDir = "/var/";

} // namespace

bool isPrivateAnswerName(const char* name)
{
    if (std::strlen(name) != PAM_PRIVATE_NAME_LEN)
        return false;
    for (size_t i = 0; i < PAM_PRIVATE_NAME_LEN; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
            return false;
    return true;
}

bool isAnswerQueue(const char* field)
{
    size_t len = strnlen(field, PAM_QUEUE_LEN);
    if (len == PAM_QUEUE_LEN)
        return false;
    for (const char* q : {NSS_RESP_QUEUE, DEL_RESP_QUEUE, RADIUS_RESP_QUEUE})
        if (std::strcmp(field, q) == 0)
            return true;
    return isOwnAnswerQueue(field);
}

bool isOwnAnswerQueue(const char* path)
{
    return std::strncmp(path, varDir, std::strlen(varDir)) == 0 &&
           isRootAnswerName(path + std::strlen(varDir));
}

bool isRootAnswerName(const char* name)
{
    // The stem of a root name is NSS_RESP_QUEUE without its leading "/var/".
    const char* base = NSS_RESP_QUEUE + std::strlen(varDir);
    const size_t len = std::strlen(name);
    const size_t prefix = std::strlen(base);
    // A dot and 1 to 10 digits must follow the stem. With the stem "NSSRADIUSQ", "NSSRADIUSQ.4999"
    // (15 bytes) passes, and "NSSRADIUSQ." (11 bytes) does not.
    if (len < prefix + 2 || len > prefix + 11 || std::strncmp(name, base, prefix) != 0 ||
        name[prefix] != '.')
        return false;
    for (size_t i = prefix + 1; i < len; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    return true;
}

const char* privateAnswerName(const char* field)
{
    const size_t dir = std::strlen(PAM_PRIVATE_DIR);
    // field[dir] must be '/', so a longer name that merely starts with PAM_PRIVATE_DIR is refused.
    if (strnlen(field, PAM_QUEUE_LEN) == PAM_QUEUE_LEN ||
        std::strncmp(field, PAM_PRIVATE_DIR, dir) != 0 || field[dir] != '/')
        return nullptr;
    const char* name = field + dir + 1;
    // The name returned points into field itself and is valid only as long as field is.
    return isPrivateAnswerName(name) ? name : nullptr;
}

} // namespace palvend
