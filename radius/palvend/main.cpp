#include <palvend/daemon.hpp>

int main()
{
    return palvend::run();
}
