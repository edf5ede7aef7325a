// journal-capture [SOCKET [ENTRIES]]
//
// Stands in for journald inside the sandbox: binds the native journal
// datagram socket and appends every entry as one JSON object per line.
// Fields in the native protocol are "KEY=VALUE\n", or "KEY\n", a 64-bit
// little-endian length and the raw value followed by "\n". Large entries
// arrive as a memfd passed with SCM_RIGHTS. A field that appears more than
// once becomes an array of its values. "_PID" is added from the sender's
// credentials.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

// The first value is stored as a plain string, and a second turns it into a two-element array:
// WHAT=a then WHAT=b gives ["a","b"]. Later values are appended to that array.
void addField(Json& entry, const std::string& key, std::string value)
{
    if (!entry.contains(key))
        entry[key] = std::move(value);
    else if (entry[key].is_array())
        entry[key].push_back(std::move(value));
    else
        entry[key] = Json::array({entry[key], std::move(value)});
}

// False for a malformed entry (nothing of it is kept).
bool parse(const char* p, std::size_t n, Json& entry)
{
    // Each pass consumes one field. Every field must end with a newline, so data whose last field
    // has no newline is malformed.
    std::size_t pos = 0;
    while (pos < n)
    {
        const char* start = p + pos;
        const void* nl = std::memchr(start, '\n', n - pos);
        if (!nl)
            return false;
        std::size_t lineLen = static_cast<const char*>(nl) - start;
        // Only the first '=' splits key from value, so the value may itself contain '='. The
        // search stops at this line's newline.
        const void* eq = std::memchr(start, '=', lineLen);
        if (eq)
        {
            std::size_t keyLen = static_cast<const char*>(eq) - start;
            addField(entry, std::string(start, keyLen),
                     std::string(start + keyLen + 1, lineLen - keyLen - 1));
            pos += lineLen + 1;
            continue;
        }
        // KEY\n, le64 length, value, \n
        std::string key(start, lineLen);
        pos += lineLen + 1;
        if (n - pos < 8)
            return false;
        uint64_t len = 0;
        // Bytes are taken from the last to the first, so the first byte ends up least significant:
        // 05 00 00 00 00 00 00 00 gives length 5.
        for (int i = 7; i >= 0; --i)
            len = (len << 8) | static_cast<unsigned char>(p[pos + i]);
        pos += 8;
        // The checks subtract from what remains, so a huge length cannot overflow the sum. The
        // value must fit and be followed by its newline, as in DATA\n, that length 5, then
        // hello\n.
        if (len > n - pos || n - pos - len < 1 || p[pos + len] != '\n')
            return false;
        addField(entry, key, std::string(p + pos, len));
        pos += len + 1;
    }
    return true;
}

std::vector<char> readFd(int fd)
{
    std::vector<char> data;
    struct stat st = {};
    // The size comes from fstat, so a failing fstat or an empty file gives no data.
    if (fstat(fd, &st) == 0 && st.st_size > 0)
        data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size())
    {
        // pread at explicit offsets ignores the descriptor's file position. A read that ends early
        // at end of file shortens the result to what was read.
        ssize_t r = pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(got));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += static_cast<std::size_t>(r);
    }
    data.resize(got);
    return data;
}

} // namespace

int main(int argc, char** argv)
{
    const char* socketPath = argc > 1 ? argv[1] : "/run/systemd/journal/socket";
    const char* entriesPath = argc > 2 ? argv[2] : "/run/systemd/journal/entries.jsonl";

    int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
    {
        perror("journal-capture: socket");
        return 1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path also needs room for the terminating zero byte.
    if (std::strlen(socketPath) >= sizeof(addr.sun_path))
    {
        std::fprintf(stderr, "journal-capture: socket path too long\n");
        return 1;
    }
    std::strcpy(addr.sun_path, socketPath);
    // A socket file left from an earlier run would make bind fail with EADDRINUSE.
    unlink(socketPath);
    if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) < 0)
    {
        perror("journal-capture: bind");
        return 1;
    }
    // Writable by everyone, so processes of any user can send entries.
    chmod(socketPath, 0666);
    int one = 1;
    // With SO_PASSCRED the kernel attaches the sender's credentials to every datagram, and those
    // become _PID below.
    setsockopt(sock, SOL_SOCKET, SO_PASSCRED, &one, sizeof(one));
    int rcvbuf = 8 * 1024 * 1024;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));

    // O_APPEND puts each line at the end even when other writers share the file.
    int out = open(entriesPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
    {
        perror("journal-capture: entries file");
        return 1;
    }
    // With SIGPIPE ignored, a failing write returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    // A datagram larger than this buffer arrives with MSG_TRUNC and is dropped below.
    std::vector<char> buf(4 * 1024 * 1024);
    for (;;)
    {
        iovec iov{buf.data(), buf.size()};
        // Room for one credentials message and up to eight passed descriptors.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * 8)];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        // MSG_CMSG_CLOEXEC sets close-on-exec on every descriptor received with the datagram.
        ssize_t n = recvmsg(sock, &msg, MSG_CMSG_CLOEXEC);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            perror("journal-capture: recvmsg");
            return 1;
        }
        Json entry = Json::object();
        std::vector<char> data;
        const char* body = buf.data();
        std::size_t size = static_cast<std::size_t>(n);
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        {
            if (c->cmsg_level != SOL_SOCKET)
                continue;
            if (c->cmsg_type == SCM_CREDENTIALS)
            {
                ucred cred{};
                std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
                entry["_PID"] = std::to_string(cred.pid);
            }
            else if (c->cmsg_type == SCM_RIGHTS)
            {
                std::size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                for (std::size_t i = 0; i < fds; ++i)
                {
                    int fd = -1;
                    std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(fd));
                    // The memfd is read only when the datagram itself is empty, and only its first
                    // descriptor is read; every received descriptor is closed either way.
                    if (i == 0 && size == 0)
                        data = readFd(fd);
                    close(fd);
                }
            }
        }
        if (!data.empty())
        {
            body = data.data();
            size = data.size();
        }
        // _PID is already in entry, but a dropped entry is never written, so nothing of it reaches
        // the file.
        if ((msg.msg_flags & MSG_TRUNC) || !parse(body, size, entry))
        {
            std::fprintf(stderr, "journal-capture: malformed entry dropped\n");
            continue;
        }
        // The replace handler writes invalid UTF-8 as U+FFFD instead of throwing, so binary values
        // cannot stop the loop.
        std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        // Whole lines in one write where the file system allows it.
        for (std::size_t done = 0; done < line.size();)
        {
            ssize_t w = write(out, line.data() + done, line.size() - done);
            if (w < 0 && errno == EINTR)
                continue;
            // On a write error the rest of this line is lost, and the loop goes on with the next
            // datagram.
            if (w < 0)
            {
                perror("journal-capture: write");
                break;
            }
            done += static_cast<std::size_t>(w);
        }
    }
}
