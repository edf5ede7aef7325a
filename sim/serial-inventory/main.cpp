// serial-inventory CATEGORY [NAME=SERIAL]...
//
// Plays a caller of libmerrow: passes one category's present components and
// their serial numbers to getMerrow and says how the call ended.

#include <merrow/merrow.hpp>

#include <nlohmann/json.hpp>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: serial-inventory CATEGORY [NAME=SERIAL]...\n");
        return 2;
    }
    std::map<std::string, std::string> serials;
    for (int i = 2; i < argc; ++i)
    {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        if (eq == std::string::npos)
        {
            std::fprintf(stderr, "serial-inventory: not NAME=SERIAL: %s\n", argv[i]);
            return 2;
        }
        serials[arg.substr(0, eq)] = arg.substr(eq + 1);
    }
    try
    {
        getMerrow(argv[1], serials);
    }
    catch (const nlohmann::json::exception& e)
    {
        std::printf("serial-inventory: %s\n", e.what());
        return 1;
    }
    return 0;
}
