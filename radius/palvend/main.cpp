#include "daemon.h"

int main()
{
    return palvend::run();
}
