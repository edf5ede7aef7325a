// blob-host LIBRARY OPERATION...
//
// Plays the IPMI blob manager: loads a handler library, calls its
// createHandler and runs the operations in order, printing each result.
// Operations: ids | can PATH | delete PATH | stat PATH | open SESSION FLAGS PATH
// | read SESSION OFFSET SIZE | write SESSION OFFSET DATA | writemeta SESSION
// OFFSET DATA | commit SESSION | close SESSION | sstat SESSION | expire SESSION
// | destroy (deletes the handler now). DATA is hex:BYTES or text:TEXT.

#include <platform/blob_handler.hpp>

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

using Handler = std::unique_ptr<blobs::GenericBlobInterface>;
using Factory = Handler (*)();

// A cursor over the words after the program name and LIBRARY; each getter consumes words and
// throws std::runtime_error when they don't fit, which main reports with exit status 2.
class Args
{
  public:
    Args(int argc, char** argv) : argv_(argv + 2), left_(argc - 2) {}
    bool empty() const { return left_ == 0; }
    std::string text()
    {
        if (left_ == 0)
            throw std::runtime_error("missing argument");
        --left_;
        return *argv_++;
    }
    // Base 0 takes decimal, 0x hex or leading-0 octal; "0x10" gives 16, while "08" fails because
    // parsing stops at the 8. A leading '-' is refused since strtoul would accept and negate it.
    unsigned long number(unsigned long max)
    {
        std::string s = text();
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(s.c_str(), &end, 0);
        if (s.empty() || *end || errno || v > max || s[0] == '-')
            throw std::runtime_error("bad number: " + s);
        return v;
    }
    // "text:" gives the bytes after the prefix as they stand; "hex:" is four characters, so an
    // even total length means an even digit count, and "hex:0a1b" gives the two bytes 0x0a and
    // 0x1b.
    std::vector<uint8_t> data()
    {
        std::string s = text();
        if (s.rfind("text:", 0) == 0)
            return {s.begin() + 5, s.end()};
        if (s.rfind("hex:", 0) != 0 || s.size() % 2 != 0)
            throw std::runtime_error("bad data (hex:BYTES or text:TEXT): " + s);
        std::vector<uint8_t> bytes;
        for (size_t i = 4; i < s.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
        return bytes;
    }

  private:
    char** argv_;
    int left_;
};

const char* yesNo(bool b)
{
    return b ? "true" : "false";
}

// Two lower-case digits per byte; buf holds two digits and snprintf's NUL.
std::string hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char buf[3];
    for (uint8_t b : bytes)
    {
        std::snprintf(buf, sizeof buf, "%02x", b);
        s += buf;
    }
    return s;
}

uint16_t sessionArg(Args& args)
{
    // The limit keeps the cast to 16 bits from wrapping a larger number into another session id.
    return static_cast<uint16_t>(args.number(0xffff));
}

// Each operation consumes its own arguments and prints one line "op arguments -> result"; the
// handler's own output, if any, comes before that line.
void run(Handler& handler, Args& args)
{
    while (!args.empty())
    {
        std::string op = args.text();
        if (op == "destroy")
        {
            // Resetting runs the handler's destructor now, so anything it prints lands between
            // operations; any later operation except destroy throws.
            handler.reset();
            std::printf("destroy -> done\n");
            continue;
        }
        if (!handler)
            throw std::runtime_error(op + " after destroy");
        auto& h = *handler;
        if (op == "ids")
        {
            std::string all;
            for (const auto& id : h.getBlobIds())
                all += " " + id;
            std::printf("ids ->%s\n", all.c_str());
        }
        else if (op == "can")
        {
            auto path = args.text();
            std::printf("can %s -> %s\n", path.c_str(), yesNo(h.canHandleBlob(path)));
        }
        else if (op == "delete")
        {
            auto path = args.text();
            std::printf("delete %s -> %s\n", path.c_str(), yesNo(h.deleteBlob(path)));
        }
        else if (op == "stat")
        {
            auto path = args.text();
            blobs::BlobMeta meta;
            bool ok = h.stat(path, &meta);
            std::printf("stat %s -> %s size %u\n", path.c_str(), yesNo(ok), meta.size);
        }
        else if (op == "open")
        {
            auto session = sessionArg(args);
            auto flags = static_cast<uint16_t>(args.number(0xffff));
            auto path = args.text();
            std::printf("open %u %u %s -> %s\n", session, flags, path.c_str(),
                        yesNo(h.open(session, flags, path)));
        }
        else if (op == "read")
        {
            auto session = sessionArg(args);
            auto offset = static_cast<uint32_t>(args.number(0xffffffff));
            auto size = static_cast<uint32_t>(args.number(0xffffffff));
            auto bytes = h.read(session, offset, size);
            std::printf("read %u %u %u -> %zu bytes %s\n", session, offset, size, bytes.size(),
                        hex(bytes).c_str());
        }
        else if (op == "write" || op == "writemeta")
        {
            auto session = sessionArg(args);
            auto offset = static_cast<uint32_t>(args.number(0xffffffff));
            auto data = args.data();
            bool ok =
                op == "write" ? h.write(session, offset, data) : h.writeMeta(session, offset, data);
            std::printf("%s %u %u %zu bytes -> %s\n", op.c_str(), session, offset, data.size(),
                        yesNo(ok));
        }
        else if (op == "commit")
        {
            auto session = sessionArg(args);
            // Commit is always sent with empty data.
            std::printf("commit %u -> %s\n", session, yesNo(h.commit(session, {})));
        }
        else if (op == "close")
        {
            auto session = sessionArg(args);
            std::printf("close %u -> %s\n", session, yesNo(h.close(session)));
        }
        else if (op == "sstat")
        {
            auto session = sessionArg(args);
            blobs::BlobMeta meta;
            // The session overload of stat, chosen by the uint16_t argument.
            bool ok = h.stat(session, &meta);
            std::printf("sstat %u -> %s size %u\n", session, yesNo(ok), meta.size);
        }
        else if (op == "expire")
        {
            auto session = sessionArg(args);
            std::printf("expire %u -> %s\n", session, yesNo(h.expire(session)));
        }
        else
            throw std::runtime_error("unknown operation: " + op);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering sends each result line at once even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: blob-host LIBRARY OPERATION...\n");
        return 2;
    }
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here with
    // dlerror's text rather than at a later call.
    void* lib = ::dlopen(argv[1], RTLD_NOW);
    if (!lib)
    {
        std::fprintf(stderr, "blob-host: %s\n", ::dlerror());
        return 1;
    }
    // The symbol is looked up by its plain name and called as a function returning the handler in
    // a unique_ptr, so the library must export it with that signature.
    auto factory = reinterpret_cast<Factory>(::dlsym(lib, "createHandler"));
    if (!factory)
    {
        std::fprintf(stderr, "blob-host: %s\n", ::dlerror());
        ::dlclose(lib);
        return 1;
    }
    int status = 0;
    {
        // The inner scope destroys the handler before dlclose, because its destructor's code lives
        // in the library.
        Handler handler = factory();
        Args args(argc, argv);
        try
        {
            // An exception stops the remaining operations; lines already printed stay.
            run(handler, args);
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "blob-host: %s\n", e.what());
            status = 2;
        }
    }
    ::dlclose(lib);
    return status;
}
