/*
 * Serves one scalar request by calling the getter or setter chosen for it. dispatchScalar picks a
 * text or integer helper from the scalar's ASN type and access mode. Read-only helpers answer only
 * GET. Read-write helpers check the value in RESERVE1, call the setter in ACTION, and return
 * NOERROR for RESERVE2, COMMIT, FREE and UNDO. Getter results are freed here, and a setter
 * receives a fresh NUL-terminated copy that is freed after the call.
 */
#include "scalar_helpers.hpp"

#include <cstdlib>
#include <cstring>

namespace fenwra
{
namespace
{

// Logs the mode and label to the agent log and fails the request with GENERR.
int unknownMode(int mode, const char* label)
{
    snmp_log(LOG_ERR, "unknown mode (%d) in handle_%s\n", mode, label);
    return SNMP_ERR_GENERR;
}

// Strings go out with their terminating NUL; no string is one zero octet.
void answerText(netsnmp_request_info* request, StrGetter get)
{
    // The getter allocates the string and it is released with free. For example, "abc" goes out as
    // 4 octets.
    char* value = nullptr;
    get(&value);
    const char* text = value ? value : "";
    snmp_set_var_typed_value(request->requestvb, ASN_OCTET_STR, text, std::strlen(text) + 1);
    std::free(value);
}

// A failing getter answers what it left behind.
void answerNumber(netsnmp_request_info* request, IntGetter get)
{
    // Starting at 0 means a getter that writes nothing answers 0. The value is copied into an
    // int32_t so that exactly 4 octets are sent as the INTEGER.
    int out = 0;
    get(&out);
    int32_t value = out;
    snmp_set_var_typed_value(request->requestvb, ASN_INTEGER, &value, sizeof value);
}

// Setter results: 0 is success, -3 becomes WRONGVALUE, and any other nonzero value becomes GENERR.
void setterResult(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* request, int result)
{
    if (result == 0)
        return;
    netsnmp_set_request_error(reqinfo, request,
                              result == -3 ? SNMP_ERR_WRONGVALUE : SNMP_ERR_GENERR);
}

// True when the variable has the type; else its error is set.
bool checkType(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* request, int type)
{
    int ret = netsnmp_check_vb_type(request->requestvb, type);
    if (ret != SNMP_ERR_NOERROR)
        netsnmp_set_request_error(reqinfo, request, ret);
    return ret == SNMP_ERR_NOERROR;
}

// The octets of a text SET without one trailing zero octet; false when a
// zero octet is left inside (the bus would get less than was sent).
bool textOctets(const netsnmp_variable_list* vb, std::size_t& length)
{
    // Examples: "ab" plus a trailing zero (3 octets) gives length 2 and true. "a", zero, "b" gives
    // length 3 and false. An empty value gives 0 and true.
    length = vb->val_len;
    if (length > 0 && vb->val.string[length - 1] == '\0')
        --length;
    return length == 0 || std::memchr(vb->val.string, '\0', length) == nullptr;
}

// Modes that need no work: everything is applied in ACTION, so there is nothing to reserve,
// commit, free or revert.
bool passiveSetMode(int mode)
{
    return mode == MODE_SET_RESERVE2 || mode == MODE_SET_COMMIT || mode == MODE_SET_FREE ||
           mode == MODE_SET_UNDO;
}

} // namespace

int scalarStrRoHelper(int mode, netsnmp_request_info* requests, const char* label, StrGetter get)
{
    // Every mode but GET, SET phases included, is logged and answered with GENERR.
    if (mode != MODE_GET)
        return unknownMode(mode, label);
    answerText(requests, get);
    return SNMP_ERR_NOERROR;
}

int scalarIntRoHelper(int mode, netsnmp_request_info* requests, const char* label, IntGetter get)
{
    if (mode != MODE_GET)
        return unknownMode(mode, label);
    answerNumber(requests, get);
    return SNMP_ERR_NOERROR;
}

int scalarStrRwHelper(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
                      const char* label, StrGetter get, StrSetter set)
{
    switch (reqinfo->mode)
    {
        case MODE_GET: answerText(requests, get); return SNMP_ERR_NOERROR;
        case MODE_SET_RESERVE1:
        {
            std::size_t length = 0;
            // The octets are inspected only after the type check passes. Any refusal is left on
            // the request, so the return value stays NOERROR.
            if (checkType(reqinfo, requests, ASN_OCTET_STR) &&
                !textOctets(requests->requestvb, length))
                netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_WRONGVALUE);
            return SNMP_ERR_NOERROR;
        }
        case MODE_SET_ACTION:
        {
            // The octets as received, made a C string.
            const netsnmp_variable_list* vb = requests->requestvb;
            std::size_t length = 0;
            // The length is recomputed because nothing is kept between modes. Its result is
            // ignored because RESERVE1 has already refused an embedded zero. For example, "host"
            // plus a trailing zero (5 octets) reaches the setter as "host".
            textOctets(vb, length);
            auto* value = static_cast<char*>(std::malloc(length + 1));
            if (!value)
            {
                netsnmp_set_request_error(reqinfo, requests, SNMP_ERR_GENERR);
                return SNMP_ERR_NOERROR;
            }
            std::memcpy(value, vb->val.string, length);
            value[length] = '\0';
            setterResult(reqinfo, requests, set(value));
            std::free(value);
            return SNMP_ERR_NOERROR;
        }
        default:
            if (passiveSetMode(reqinfo->mode))
                return SNMP_ERR_NOERROR;
            return unknownMode(reqinfo->mode, label);
    }
}

int scalarIntRwHelper(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
                      const char* label, IntGetter get, IntSetter set)
{
    switch (reqinfo->mode)
    {
        case MODE_GET: answerNumber(requests, get); return SNMP_ERR_NOERROR;
        // Only the type is checked; no range is checked for integer scalars.
        case MODE_SET_RESERVE1: checkType(reqinfo, requests, ASN_INTEGER); return SNMP_ERR_NOERROR;
        case MODE_SET_ACTION:
            // The received value is narrowed to int32_t before it reaches the setter.
            setterResult(reqinfo, requests,
                         set(static_cast<int32_t>(*requests->requestvb->val.integer)));
            return SNMP_ERR_NOERROR;
        default:
            if (passiveSetMode(reqinfo->mode))
                return SNMP_ERR_NOERROR;
            return unknownMode(reqinfo->mode, label);
    }
}

int dispatchScalar(int type, int access, const char* label, const ScalarSource& source,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests)
{
    // Writable only when the access mode is HANDLER_CAN_RWRITE, which is 3 in the group arrays.
    const bool writable = access == HANDLER_CAN_RWRITE;
    if (type == ASN_OCTET_STR && source.getText)
    {
        if (!writable)
            return scalarStrRoHelper(reqinfo->mode, requests, label, source.getText);
        // A writable text scalar without a setter falls through to the integer check and then to
        // GENERR.
        if (source.setText)
            return scalarStrRwHelper(reqinfo, requests, label, source.getText, source.setText);
    }
    if (type == ASN_INTEGER && source.getNumber)
    {
        if (!writable)
            return scalarIntRoHelper(reqinfo->mode, requests, label, source.getNumber);
        if (source.setNumber)
            return scalarIntRwHelper(reqinfo, requests, label, source.getNumber, source.setNumber);
    }
    // The group arrays name no procedure for this scalar's functions.
    return SNMP_ERR_GENERR;
}

} // namespace fenwra
