#pragma once

// Hosts a fixture: one connection per service, every object answered by
// our own handler (properties, method stubs, faults), an object mapper, and
// a log of every call.

#include "fixture.hpp"

#include <dbus/bus.hpp>

#include <memory>
#include <string>
#include <vector>

#include <systemd/sd-event.h>

namespace fake
{

// One JSON line per call, appended whole so readers never see half a line.
class CallLog
{
  public:
    explicit CallLog(const std::string& path);
    ~CallLog();
    CallLog(const CallLog&) = delete;
    CallLog& operator=(const CallLog&) = delete;
    void write(const Json& entry);

  private:
    int fd_ = -1;
};

class Services
{
  public:
    Services(Fixture fixture, sd_event* event, CallLog& log);
    // Checks every value against its type, connects each service that is not
    // absent, registers its objects and takes its name. Throws on failure.
    void start();

  private:
    struct Connection
    {
        std::string name;
        dbus::Bus bus;
        std::vector<dbus::Slot> slots;
    };
    using ServiceMap = std::vector<std::pair<std::string, std::vector<std::string>>>;

    void validate(dbus::Bus& bus);
    void logCall(const std::string& service, dbus::Message& call);
    bool onObject(const std::string& service, ObjectDef& obj, dbus::Message& call);
    bool onProperties(Connection& conn, ObjectDef& obj, dbus::Message& call,
                      std::vector<const Fault*>& faults);
    bool onMapper(dbus::Message& call);
    // GetManagedObjects of an object manager of `svc`; false for other
    // calls.
    bool onObjectManager(const ServiceDef& svc, const ObjectManagerDef& om, dbus::Message& call);
    // Sends the reply, after the longest delay of the faults, or the first
    // error of the faults instead.
    void answer(dbus::Message& call, dbus::Message reply, const std::vector<const Fault*>& faults);
    std::vector<std::pair<std::string, ServiceMap>>
    subTree(const std::string& root, int32_t depth,
            const std::vector<std::string>& interfaces) const;
    ServiceMap owners(const std::string& path, const std::vector<std::string>& interfaces) const;

    Fixture fixture_;
    sd_event* event_;
    CallLog& log_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace fake
