#pragma once

#include <exception>
#include <string>

#include <systemd/sd-bus.h>

namespace dbus
{

// The one exception of the layer: every sd-bus failure and every error reply
// surfaces as this. It carries the errno and the D-Bus error name/message.
class Error : public std::exception
{
  public:
    // From a negative (or positive) errno returned by an sd-bus call; `what`
    // says which operation failed.
    Error(int r, const std::string& what);
    // From an error an sd-bus call filled in (error replies); falls back to
    // the errno when the error is not set.
    Error(int r, const sd_bus_error* e);
    // A named D-Bus error, e.g. to refuse a method call from a handler.
    Error(std::string name, std::string message);

    int errnoValue() const noexcept { return errno_; } // positive
    const std::string& name() const noexcept { return name_; }
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // Fills `e` for an error reply (used by hosted handlers).
    int toBusError(sd_bus_error* e) const;

  private:
    int errno_;
    std::string name_;
    std::string message_;
    std::string what_;
};

// Owner of one sd_bus_error that an sd-bus call may fill; freed when it goes.
class BusError
{
  public:
    BusError() = default;
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&e_); }

    sd_bus_error* get() noexcept { return &e_; }
    const sd_bus_error* get() const noexcept { return &e_; }

  private:
    sd_bus_error e_ = SD_BUS_ERROR_NULL;
};

// Inside a catch block: fills `e` with the exception being handled (its own
// name for an Error, org.freedesktop.DBus.Error.Failed otherwise) and returns
// the negative result an sd-bus callback gives for it.
int currentExceptionToBusError(sd_bus_error* e) noexcept;

// Throws Error when an sd-bus call returned a negative result.
inline int check(int r, const char* what)
{
    if (r < 0)
        throw Error(r, what);
    return r;
}

} // namespace dbus
