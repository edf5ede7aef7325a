/*
 * Runs one request-and-answer round with palvend. It makes an answer queue, writes that queue's
 * path into the request, posts the request and waits up to a second for an answer that accept
 * takes. Each failure is printed through texts.say and returns NSS_STATUS_UNAVAIL.
 */
#include "palvend_call.hpp"

#include <cstring>

namespace ostrel
{

nss_status callPalvend(pam_userinfo& req, pam_userinfo& answer, Accept accept,
                       const CallTexts& texts)
{
    constexpr int answerTimeoutMs = 1000;
    {
        AnswerQueue queue;
        if (!queue.isOpen())
        {
            texts.say("%s error openig queue %s \n", texts.who, queue.path());
            return NSS_STATUS_UNAVAIL;
        }
        std::strcpy(req.resp_queue, queue.path());
        if (queue.exchange(req, answer, answerTimeoutMs, accept) == Exchange::postFailed)
        {
            texts.say("%s error %s queue %s \n", texts.who, texts.postVerb, PAM_REQ_QUEUE);
            return NSS_STATUS_UNAVAIL;
        }
    }
    // A time-out is not reported on its own: it reaches this check with whatever answer then
    // holds.
    if (answer.msg_type != PAM_USER_RESP)
    {
        if (texts.sayWrongType)
            texts.say("%s Error: Not a PAM resp_qones\n", texts.who);
        return NSS_STATUS_UNAVAIL;
    }
    return NSS_STATUS_SUCCESS;
}

} // namespace ostrel
