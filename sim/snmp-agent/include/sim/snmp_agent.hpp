#pragma once

// The real snmpd with libfenwra loaded through dlmod, on 127.0.0.1, and the
// net-snmp command-line tools that query it. For the sandbox with a private
// network namespace (sim/sandbox --net).

#include <sim/temp_dir.hpp>

#include <string>
#include <vector>

#include <sys/types.h>

namespace fenwra::test
{

// One variable of a tool's answer: "OID = TYPE: VALUE" with numeric OIDs and
// hex octets (-On -Ox); a missing object or instance has an empty type and
// the agent's text as its value.
struct Varbind
{
    std::string oid;
    std::string type;
    std::string value;
};

struct ToolResult
{
    int status = -1;
    std::string output; // stdout and stderr
    std::vector<Varbind> varbinds;
};

class SnmpAgent
{
  public:
    // `extraConfig`: further snmpd.conf lines (another dlmod, say).
    // `freedMemoryFails`: snmpd's freed memory is overwritten at once (the C
    // library's malloc checks, or the sanitizer's fill), so that a use of it
    // crashes snmpd instead of passing unseen.
    explicit SnmpAgent(const std::string& module, int port = 16100,
                       const std::string& extraConfig = "", bool freedMemoryFails = false);
    ~SnmpAgent();
    SnmpAgent(const SnmpAgent&) = delete;
    SnmpAgent& operator=(const SnmpAgent&) = delete;

    // `tool` is snmpget, snmpgetnext, snmpwalk, snmpbulkwalk (community
    // public) or snmpset (community private); one try of `timeoutSeconds`
    // per request.
    ToolResult run(const std::string& tool, const std::vector<std::string>& args,
                   int timeoutSeconds = 3) const;
    ToolResult get(const std::vector<std::string>& oids) const { return run("snmpget", oids); }

    // SIGTERM, then the exit status of snmpd (as waitpid gives it).
    int stop();
    pid_t pid() const { return pid_; }
    std::string log() const;

  private:
    sim::TempDir dir_;
    int port_;
    pid_t pid_ = -1;
};

std::vector<Varbind> parseVarbinds(const std::string& output);

// Hex octets as the tools print them ("41 42 00") from raw bytes.
std::string hexOctets(const std::string& bytes);

} // namespace fenwra::test
