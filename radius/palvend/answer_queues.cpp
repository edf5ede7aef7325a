#include <palvend/answer_queues.hpp>

#include <radius/pam_userinfo.hpp>

#include <cstring>

namespace palvend
{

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
    const size_t len = std::strlen(path);
    const size_t prefix = std::strlen(NSS_RESP_QUEUE);
    if (len < prefix + 2 || len > prefix + 11 || std::strncmp(path, NSS_RESP_QUEUE, prefix) != 0 ||
        path[prefix] != '.')
        return false;
    for (size_t i = prefix + 1; i < len; ++i)
        if (path[i] < '0' || path[i] > '9')
            return false;
    return true;
}

} // namespace palvend
