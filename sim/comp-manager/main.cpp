// comp-manager: a fake component manager. Creates "/var/comp_req_pipe" and
// "/var/comp_res_pipe", keeps both open read-write, logs every 1036-byte
// request and answers it from a JSON fixture (re-read when it changes).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <toskar/records.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// Fixed paths, so creating them needs write access to /var.
constexpr const char* requestPipe = "/var/comp_req_pipe";
constexpr const char* answerPipe = "/var/comp_res_pipe";

void usage()
{
    std::fputs("usage: comp-manager --fixture FILE [--log FILE] [--ready FILE]\n", stderr);
}

std::string hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i)
    {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Hex digits, blanks ignored; stops the program on anything else.
std::string unhex(const std::string& text)
{
    std::string out;
    int high = -1;
    for (char c : text)
    {
        if (c == ' ')
            continue;
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            throw std::runtime_error("bad hex in fixture: " + text);
        // Digits pair up high nibble first; an odd last digit is dropped, so "0a 1" gives the
        // single byte 0x0a.
        if (high < 0)
        {
            high = v;
        }
        else
        {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return out;
}

// Keeps the parsed fixture with the inode, size and modification time it had, so reload parses
// again only when one of them differs.
class Fixture
{
  public:
    explicit Fixture(std::string path) : path_(std::move(path)) { reload(); }

    // Re-reads the file when it was replaced or changed.
    void reload()
    {
        struct stat st
        {};
        // A failed stat throws, which ends main with status 1.
        if (stat(path_.c_str(), &st) != 0)
            throw std::runtime_error("fixture " + path_ + ": " + std::strerror(errno));
        // size_ starts at -1, so the first reload always parses; a file replaced by rename gets a
        // new inode and is re-read even with equal size and time.
        if (st.st_ino == ino_ && st.st_size == size_ && st.st_mtim.tv_sec == mtime_.tv_sec &&
            st.st_mtim.tv_nsec == mtime_.tv_nsec)
            return;
        std::ifstream in(path_);
        // A parse error throws as well and ends the program.
        json_ = Json::parse(in);
        ino_ = st.st_ino;
        size_ = st.st_size;
        mtime_ = st.st_mtim;
    }

    // The answer of a command: the first entry with that command and
    // controller id, else the first with that command and no "ctrl", else
    // "default", else {}.
    Json answerFor(unsigned command, uint32_t ctrl) const
    {
        // Static, so the reference bound to it stays valid after the return.
        static const Json none = Json::array();
        const Json* general = nullptr;
        const Json& answers = json_.contains("answers") ? json_["answers"] : none;
        for (const auto& a : answers)
        {
            if (a.value("command", -1) != static_cast<int>(command))
                continue;
            if (a.contains("ctrl"))
            {
                // An entry naming the controller returns at once; a general entry is only
                // remembered, so a later matching ctrl entry still beats an earlier general one.
                if (a["ctrl"].get<uint32_t>() == ctrl)
                    return a;
            }
            else if (general == nullptr)
            {
                general = &a;
            }
        }
        if (general != nullptr)
            return *general;
        return json_.value("default", Json::object());
    }

  private:
    std::string path_;
    Json json_;
    ino_t ino_ = 0;
    off_t size_ = -1;
    timespec mtime_{};
};

// Keeps reading until n bytes are in, retrying EINTR; end of file or an error gives false, which
// ends main's loop.
bool readFull(int fd, void* buf, size_t n)
{
    size_t done = 0;
    while (done < n)
    {
        ssize_t r = read(fd, static_cast<char*>(buf) + done, n - done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += static_cast<size_t>(r);
    }
    return true;
}

// The answer record of a fixture entry:
//   status, data (hex), pattern (N: data byte k = k & 0xFF for k < N, under
//   data), set ({"offset": "hex"}), length (data length field; default the
//   data's size), echo (command code to echo instead).
CompMngrRes_T build(const Json& a, unsigned command)
{
    CompMngrRes_T res;
    // memset zeroes padding too, so the bytes written to the pipe are fully set.
    std::memset(&res, 0, sizeof res);
    res.command = static_cast<uint16_t>(a.value("echo", command));
    res.status = a.value("status", 0);
    size_t size = 0;
    const unsigned pattern = a.value("pattern", 0u);
    // Byte k gets k, truncated to 8 bits, for k below both pattern and the data size; data then
    // overwrites from byte 0 and set patches at offsets. Pattern 8, data "aabb", set {"10": "ff"}
    // gives aa bb 02..07, 0xff at 10, and length 11.
    for (unsigned k = 0; k < pattern && k < compMngrDataSize; ++k)
        res.data[k] = static_cast<uint8_t>(k);
    size = pattern < compMngrDataSize ? pattern : compMngrDataSize;
    const std::string data = unhex(a.value("data", std::string()));
    const size_t n = data.size() < compMngrDataSize ? data.size() : compMngrDataSize;
    std::memcpy(res.data, data.data(), n);
    if (n > size)
        size = n;
    const Json patches = a.value("set", Json::object());
    for (const auto& [offset, bytes] : patches.items())
    {
        const std::string b = unhex(bytes.get<std::string>());
        // Offsets are parsed as decimal keys; a key that isn't a number throws.
        const size_t at = std::stoul(offset);
        for (size_t k = 0; k < b.size() && at + k < compMngrDataSize; ++k)
            res.data[at + k] = static_cast<uint8_t>(b[k]);
        if (at + b.size() > size)
            size = at + b.size() < compMngrDataSize ? at + b.size() : compMngrDataSize;
    }
    // An explicit length replaces the computed one even if it doesn't match the bytes, and is cut
    // to 16 bits.
    res.dataLength = static_cast<uint16_t>(a.value("length", static_cast<unsigned>(size)));
    return res;
}

Json logEntry(const CompMngrReq_T& req)
{
    // Data is logged only up to the request's length, capped at the buffer; tailZero records
    // whether every byte past it is zero.
    const unsigned n = req.dataLength < compMngrDataSize ? req.dataLength : compMngrDataSize;
    bool tailZero = true;
    for (unsigned k = n; k < compMngrDataSize; ++k)
        tailZero = tailZero && req.data[k] == 0;
    Json e;
    e["command"] = req.command;
    e["type"] = req.compType;
    e["reserved"] = hex(req.reserved, sizeof req.reserved);
    e["length"] = req.dataLength;
    e["data"] = hex(req.data, n);
    e["tailZero"] = tailZero;
    return e;
}

} // namespace

int main(int argc, char** argv)
{
    std::string fixturePath, logPath, readyPath;
    // Options come in pairs; a lone or unknown option prints usage and exits with 2.
    for (int i = 1; i < argc; i += 2)
    {
        if (i + 1 >= argc)
        {
            usage();
            return 2;
        }
        std::string opt = argv[i];
        if (opt == "--fixture")
            fixturePath = argv[i + 1];
        else if (opt == "--log")
            logPath = argv[i + 1];
        else if (opt == "--ready")
            readyPath = argv[i + 1];
        else
        {
            usage();
            return 2;
        }
    }
    if (fixturePath.empty())
    {
        usage();
        return 2;
    }
    // Ignoring SIGPIPE turns a write with no reader into an error that perror reports instead of a
    // kill.
    std::signal(SIGPIPE, SIG_IGN);
    try
    {
        Fixture fixture(fixturePath);
        for (const char* p : {requestPipe, answerPipe})
        {
            // EEXIST is accepted, so pipes left from an earlier run are used again.
            if (mkfifo(p, 0666) != 0 && errno != EEXIST)
                throw std::runtime_error(std::string("mkfifo ") + p + ": " + std::strerror(errno));
        }
        // Opening a FIFO read-write doesn't wait for the other side; it also keeps a writer on the
        // request pipe, so reads block instead of seeing end of file when clients close.
        int req = open(requestPipe, O_RDWR | O_CLOEXEC);
        int res = open(answerPipe, O_RDWR | O_CLOEXEC);
        if (req < 0 || res < 0)
            throw std::runtime_error(std::string("open pipes: ") + std::strerror(errno));
        FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "a");
        // The ready file is written only after both pipes are open, so a test that waits for it
        // can use them at once.
        if (!readyPath.empty())
            std::ofstream(readyPath) << "ready\n";
        std::puts("ready");
        std::fflush(stdout);

        CompMngrReq_T request;
        while (readFull(req, &request, sizeof request))
        {
            // Re-checked before every request, so a fixture replaced between requests answers the
            // next one.
            fixture.reload();
            uint32_t ctrl = 0;
            // The controller id is the first four bytes of the request data, in host byte order.
            std::memcpy(&ctrl, request.data, sizeof ctrl);
            const Json a = fixture.answerFor(request.command, ctrl);
            // Logging comes before the silent check, so unanswered requests still appear in the
            // log.
            if (log != nullptr)
            {
                std::fprintf(log, "%s\n", logEntry(request).dump().c_str());
                std::fflush(log);
            }
            if (a.value("silent", false))
                continue;
            const CompMngrRes_T answer = build(a, request.command);
            if (unsigned delay = a.value("delayMs", 0u))
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            // partial sends only the first n bytes of the record, capped at its size.
            size_t n = a.value("partial", sizeof answer);
            if (n > sizeof answer)
                n = sizeof answer;
            // "twice": the answer and a copy of it in one write, so that both
            // are in the pipe before the next request is read.
            const size_t copies = a.value("twice", false) ? 2 : 1;
            // Room for two full copies; with partial, the two n-byte copies sit back to back.
            uint8_t out[2 * sizeof answer];
            for (size_t k = 0; k < copies; ++k)
                std::memcpy(out + k * n, &answer, n);
            // A short write is reported and the loop goes on to the next request.
            if (write(res, out, copies * n) != static_cast<ssize_t>(copies * n))
                std::perror("comp-manager: write");
        }
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "comp-manager: %s\n", e.what());
        return 1;
    }
}
