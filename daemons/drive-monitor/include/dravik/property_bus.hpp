#pragma once

// The properties of other services that the poll reads and writes, behind
// an interface so that the LED and inventory rules can be tested with a
// fake. Every operation throws dbus::Error (or another std::exception) on
// failure.

#include <dbus/bus.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dravik::nvme
{

class PropertyBus
{
  public:
    virtual ~PropertyBus() = default;

    // Get of a property: its value, or nothing when it has another type.
    virtual std::optional<bool> getBool(const std::string& service, const std::string& path,
                                        const std::string& interface,
                                        const std::string& property) = 0;
    virtual std::optional<std::string> getString(const std::string& service,
                                                 const std::string& path,
                                                 const std::string& interface,
                                                 const std::string& property) = 0;
    // Set with a variant "b" or "s"; waits for the reply.
    virtual void setBool(const std::string& service, const std::string& path,
                         const std::string& interface, const std::string& property, bool value) = 0;
    virtual void setString(const std::string& service, const std::string& path,
                           const std::string& interface, const std::string& property,
                           const std::string& value) = 0;
    // The object mapper's GetSubTreePaths.
    virtual std::vector<std::string>
    getSubTreePaths(const std::string& root, int32_t depth,
                    const std::vector<std::string>& interfaces) = 0;
};

// On a bus connection, synchronous calls with the bus's default time-out.
class BusPropertyBus final : public PropertyBus
{
  public:
    explicit BusPropertyBus(dbus::Bus& bus) : bus_(bus) {}

    std::optional<bool> getBool(const std::string& service, const std::string& path,
                                const std::string& interface, const std::string& property) override;
    std::optional<std::string> getString(const std::string& service, const std::string& path,
                                         const std::string& interface,
                                         const std::string& property) override;
    void setBool(const std::string& service, const std::string& path, const std::string& interface,
                 const std::string& property, bool value) override;
    void setString(const std::string& service, const std::string& path,
                   const std::string& interface, const std::string& property,
                   const std::string& value) override;
    std::vector<std::string> getSubTreePaths(const std::string& root, int32_t depth,
                                             const std::vector<std::string>& interfaces) override;

  private:
    dbus::Bus& bus_;
};

// Writes of the inventory and LED rules: a failure is logged as "Set
// properties fail." with ERROR and OBJ_PATH and not retried.
void setStringProperty(PropertyBus& bus, const std::string& service, const std::string& path,
                       const std::string& interface, const std::string& property,
                       const std::string& value);
void setBoolProperty(PropertyBus& bus, const std::string& service, const std::string& path,
                     const std::string& interface, const std::string& property, bool value);

} // namespace dravik::nvme
