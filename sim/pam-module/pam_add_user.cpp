// pam-add-user NAME: what the outside PAM module does after a RADIUS login,
// asking palvend through libnss_ostrel's Add_Radius_User to cache the user.
// Exit status 0 when palvend added it.

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: pam-add-user NAME\n");
        return 2;
    }
    void* nss = dlopen("libnss_ostrel.so.2", RTLD_NOW);
    if (!nss)
    {
        fprintf(stderr, "pam-add-user: %s\n", dlerror());
        return 1;
    }
    auto add = reinterpret_cast<int (*)(const char*)>(dlsym(nss, "Add_Radius_User"));
    return add && add(argv[1]) == 0 ? 0 : 1;
}
