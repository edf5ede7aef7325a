#pragma once
// libtarn's internal steps: the bus state, the shared lock on a node and the
// readiness waits.

#include <bmc/fd.hpp>

#include <locking/unixlib.hpp>

namespace tarn
{

int get_i2cbus_status();

// A blocking whole-file read lock held by fd's open file description (an
// OFD lock: another thread's unlock or close of the file leaves it); -1
// with EDEADLK when a classic lock of this process conflicts with it, which
// nothing would release. Released by ofd_unlock.
int ofd_read_lock(int fd);
int ofd_unlock(int fd);

// 0 with a shared record lock on the node, held by fd's open file
// description; -1 when it cannot be taken, with EDEADLK when this process
// holds a conflicting classic lock on the node itself.
int shared_file_lock(int fd);

// 0 with access held; -1 when the last lock attempt failed; -2, with the
// lock released, when the bus stayed suspended or its state was neither 0
// nor 1.
int obtain_i2c_access(int fd);
int surrender_i2c_access(int fd);

// A device node opened read-write; access obtained on it is surrendered
// before it is closed, errno kept.
class Node
{
  public:
    explicit Node(const char* path);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    int fd() const { return descriptor_.get(); }
    // obtain_i2c_access on the node.
    int obtain();

  private:
    bmc::Fd descriptor_;
    bool held_ = false;
};

// 0 when fd becomes ready within seconds; -1 on failure, with ETIMEDOUT
// after the time-out.
int wait_for_read(int fd, int seconds);
int wait_for_readwrite(int fd, int seconds);

} // namespace tarn
