#include "daemon.hpp"

int main()
{
    return palvend::run();
}
