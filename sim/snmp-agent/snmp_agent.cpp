/*
 * Runs a real snmpd in a child process, configured from a temporary directory, and queries it with
 * the net-snmp command-line tools. The constructor writes snmpd.conf, forks and execs snmpd, then
 * polls with snmpget until sysUpTime answers or the child dies. run() builds a shell command for
 * one tool, captures its combined output through popen and parses it into varbinds. stop(), also
 * called by the destructor, ends snmpd once.
 */
#include <sim/snmp_agent.hpp>

#include <sim/testlib.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fenwra::test
{
namespace
{

// Wraps the argument in single quotes for the shell; each embedded quote becomes '\'' so it
// closes, escapes and reopens. For example, it's becomes 'it'\''s'.
std::string quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

SnmpAgent::SnmpAgent(const std::string& module, int port, const std::string& extraConfig,
                     bool freedMemoryFails) :
    dir_("snmpd"),
    port_(port)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the fork.
    std::ofstream(dir_.path() + "/snmpd.conf") << "rocommunity public 127.0.0.1\n"
                                               << "rwcommunity private 127.0.0.1\n"
                                               << "dlmod fenwra " << module << "\n"
                                               << extraConfig;
    std::string conf = dir_.path() + "/snmpd.conf";
    std::string log = dir_.path() + "/snmpd.log";
    std::string pidFile = dir_.path() + "/snmpd.pid";
    std::string address = "udp:127.0.0.1:" + std::to_string(port_);
    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
    {
        ::setenv("MIBS", "", 1);
#ifdef FENWRA_SNMPD_PRELOAD
        // The module is built with the sanitizers, snmpd is not. Freed
        // memory stays in the sanitizer's quarantine, filled if asked.
        ::setenv("LD_PRELOAD", FENWRA_SNMPD_PRELOAD, 1);
        ::setenv("ASAN_OPTIONS",
                 freedMemoryFails ? "detect_leaks=0:max_free_fill_size=1048576:free_fill_byte=165"
                                  : "detect_leaks=0",
                 1);
#else
        if (freedMemoryFails)
        {
            // On this C library the checks live in its debug library; they
            // also keep freed blocks out of the per-thread cache, which the
            // fill would skip.
            ::setenv("LD_PRELOAD", "libc_malloc_debug.so.0", 1);
            ::setenv("MALLOC_CHECK_", "3", 1);
            ::setenv("MALLOC_PERTURB_", "165", 1);
        }
#endif
        ::execlp("snmpd", "snmpd", "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), "-p",
                 pidFile.c_str(), address.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // If snmpd has already exited, pid_ becomes -1 and the wait ends at once; the check below then
    // fails on pid_ < 0. Otherwise the agent counts as up only when sysUpTime.0 comes back with
    // type Timeticks.
    bool up = sim::waitUntil(
        [&] {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
            {
                pid_ = -1;
                return true;
            }
            auto r = run("snmpget", {"1.3.6.1.2.1.1.3.0"});
            return r.status == 0 && !r.varbinds.empty() && r.varbinds[0].type == "Timeticks";
        },
        std::chrono::seconds(20));
    // A throwing constructor means the destructor never runs, so stop() must be called here. The
    // log is read first so the message carries snmpd's own account.
    if (!up || pid_ < 0)
    {
        std::string text = this->log();
        stop();
        throw std::runtime_error("snmpd did not answer: " + text);
    }
}

SnmpAgent::~SnmpAgent()
{
    stop();
}

ToolResult SnmpAgent::run(const std::string& tool, const std::vector<std::string>& args,
                          int timeoutSeconds) const
{
    std::string community = tool == "snmpset" ? "private" : "public";
    // -r 0 means no retries, so a request that gets no answer costs at most timeoutSeconds.
    std::string cmd = "MIBS= " + tool + " -v2c -c " + community + " -On -Ox -t " +
                      std::to_string(timeoutSeconds) + " -r 0 127.0.0.1:" + std::to_string(port_);
    for (const auto& a : args)
        cmd += " " + quote(a);
    // stderr is merged into stdout, so the agent's error text reaches both output and the parser.
    cmd += " 2>&1";
    ToolResult result;
    FILE* pipe = ::popen(cmd.c_str(), "r");
    // If popen fails, the result keeps status -1 and an empty output.
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    // A tool killed by a signal reports -1, the same as a failed popen.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.varbinds = parseVarbinds(result.output);
    return result;
}

int SnmpAgent::stop()
{
    // Returns -1 if snmpd is not running, so the destructor's call after an explicit stop() does
    // nothing.
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

std::string SnmpAgent::log() const
{
    return readFile(dir_.path() + "/snmpd.log");
}

std::vector<Varbind> parseVarbinds(const std::string& output)
{
    std::vector<Varbind> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
    {
        // Lines that do not start with '.' are continuations. They are kept only after a
        // Hex-STRING and dropped otherwise.
        if (line.empty() || line[0] != '.')
        {
            // Hex strings longer than a line go on over several lines.
            if (!out.empty() && !line.empty() && out.back().type == "Hex-STRING")
                out.back().value += " " + line;
            continue;
        }
        auto eq = line.find(" = ");
        if (eq == std::string::npos)
            continue;
        Varbind v;
        v.oid = line.substr(1, eq - 1);
        std::string rest = line.substr(eq + 3);
        auto colon = rest.find(": ");
        // The type must be one word ending at the first ": ". For "Timeticks: (5) 0:00:00.05" the
        // colon is at 9 and the first space at 10, giving type Timeticks. In "No Such Object
        // available..." a space comes first, so the whole text becomes the value with an empty
        // type.
        if (colon != std::string::npos && rest.find(' ') > colon)
        {
            v.type = rest.substr(0, colon);
            v.value = rest.substr(colon + 2);
        }
        else if (!rest.empty() && rest.back() == ':')
            v.type = rest.substr(0, rest.size() - 1);
        else
            v.value = rest;
        out.push_back(v);
    }
    // One blank between octets, none at the end.
    for (auto& v : out)
    {
        // Collapses runs of blanks. For example, "41 42 " joined with " 43" gives "41 42  43",
        // which becomes "41 42 43".
        std::string tidy;
        for (char c : v.value)
            if (c != ' ' || (!tidy.empty() && tidy.back() != ' '))
                tidy += c;
        while (!tidy.empty() && tidy.back() == ' ')
            tidy.pop_back();
        v.value = tidy;
    }
    return out;
}

std::string hexOctets(const std::string& bytes)
{
    std::string out;
    char buf[4];
    for (unsigned char c : bytes)
    {
        // Writes two uppercase hex digits per byte, so the result matches parsed -Ox values; buf
        // holds the two digits and the NUL. An empty input gives an empty string.
        std::snprintf(buf, sizeof buf, "%02X", c);
        if (!out.empty())
            out += ' ';
        out += buf;
    }
    return out;
}

} // namespace fenwra::test
