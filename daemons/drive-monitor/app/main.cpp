#include "startup.hpp"

int main()
{
    return dravik::nvme::runDaemon(dravik::nvme::makePollCycle());
}
