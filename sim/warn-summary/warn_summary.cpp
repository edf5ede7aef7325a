// warn-summary: changes or prints the warning summary through libsorrel, as
// the components do (component 9), for the simulated BMC.
//
//   warn-summary add INDEX TYPE ACTION   Add_Summary(9, INDEX, TYPE, ACTION)
//   warn-summary show                    the entries that are not zero

#include <sorrel/warning_summary.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Prints the reason and the usage to stderr and returns 2, which callers pass on as the exit
// status.
int usage(const char* why)
{
    fprintf(stderr,
            "warn-summary: %s\n"
            "usage: warn-summary add INDEX TYPE ACTION\n"
            "       warn-summary show\n",
            why);
    return 2;
}

// Base 0 takes decimal, 0x-hex or leading-0 octal, so "0x1f" gives 31 and "010" gives 8; empty
// text, trailing characters, values above 255 and a leading minus, which strtoul would wrap to a
// large value, are rejected.
bool parseByte(const char* s, unsigned char& out)
{
    char* end = nullptr;
    // strtoul sets errno only on failure, so it is cleared first to tell a range error from a
    // stale value.
    errno = 0;
    unsigned long v = strtoul(s, &end, 0);
    if (errno != 0 || end == s || *end != '\0' || v > 255 || s[0] == '-')
        return false;
    out = static_cast<unsigned char>(v);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "add") == 0)
    {
        unsigned char v[3];
        for (int i = 0; i < 3; ++i)
            if (!parseByte(argv[2 + i], v[i]))
                return usage("INDEX, TYPE and ACTION are numbers 0 to 255");
        // TYPE and ACTION take any byte; only INDEX is bounded, by the summary's entry count.
        if (v[0] >= summaryEntries)
            return usage("INDEX is 0 to 18");
        if (Add_Summary(9, v[0], v[1], v[2]) != 0)
        {
            fprintf(stderr, "warn-summary: Add_Summary failed\n");
            return 1;
        }
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "show") == 0)
    {
        WarningSummary s;
        if (Get_Summary(9, &s) != 0)
        {
            fprintf(stderr, "warn-summary: Get_Summary failed\n");
            return 1;
        }
        bool any = false;
        // An entry is shown when either of its bytes is nonzero, e.g. 3 and 0 prints "entry i: 3
        // 0".
        for (unsigned i = 0; i < summaryEntries; ++i)
            if (s.entry[i].first || s.entry[i].second)
            {
                printf("entry %u: %u %u\n", i, s.entry[i].first, s.entry[i].second);
                any = true;
            }
        if (!any)
            printf("all entries zero\n");
        return 0;
    }
    // Any other argument count or command, including "add" with too few arguments, ends here with
    // exit code 2.
    return usage(argc < 2 ? "no command" : "bad command or arguments");
}
