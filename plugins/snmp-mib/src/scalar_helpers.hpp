#pragma once

// The shared procedures behind the scalar handlers: GET of a string or
// integer from a libvantic getter, SET through a libvantic setter.

#include <fenwra/agent.hpp>

namespace fenwra
{

using StrGetter = int (*)(char**);
using StrSetter = int (*)(const char*);
using IntGetter = int (*)(int*);
using IntSetter = int (*)(int);

int scalarStrRoHelper(int mode, netsnmp_request_info* requests, const char* label, StrGetter get);
int scalarStrRwHelper(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
                      const char* label, StrGetter get, StrSetter set);
int scalarIntRoHelper(int mode, netsnmp_request_info* requests, const char* label, IntGetter get);
int scalarIntRwHelper(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests,
                      const char* label, IntGetter get, IntSetter set);

// What a scalar reads and writes; the handler picks the procedure from its
// group's type and access entries.
struct ScalarSource
{
    StrGetter getText = nullptr;
    StrSetter setText = nullptr;
    IntGetter getNumber = nullptr;
    IntSetter setNumber = nullptr;
};

int dispatchScalar(int type, int access, const char* label, const ScalarSource& source,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests);

} // namespace fenwra
