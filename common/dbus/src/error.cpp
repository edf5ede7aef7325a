/*
 * Builds dbus::Error values from a negative or positive errno, from an sd_bus_error, or from a
 * name and a message, and keeps the errno, the D-Bus error name and the text together. toBusError
 * and currentExceptionToBusError turn them back into an sd_bus_error that a handler can return.
 */
#include <dbus/error.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dbus
{

namespace
{

int positive(int r)
{
    r = std::abs(r);
    // abs(-5) gives 5, and 0 becomes EIO, so errno_ is never zero whatever the caller passes.
    return r == 0 ? EIO : r;
}

std::string errnoName(int err)
{
    BusError e;
    sd_bus_error_set_errno(e.get(), err);
    return e.get()->name ? e.get()->name : "org.freedesktop.DBus.Error.Failed";
}

} // namespace

Error::Error(int r, const std::string& what) :
    errno_(positive(r)), name_(errnoName(errno_)), message_(what + ": " + std::strerror(errno_)),
    what_(message_)
{}

Error::Error(int r, const sd_bus_error* e) : errno_(positive(r))
{
    if (e && sd_bus_error_is_set(e))
    {
        name_ = e->name;
        message_ = e->message ? e->message : "";
        // A nonzero r wins; with r == 0 the errno that sd-bus maps from the error name is used,
        // and positive() still rules out zero.
        errno_ = positive(r != 0 ? r : sd_bus_error_get_errno(e));
    }
    else
    {
        name_ = errnoName(errno_);
        message_ = std::strerror(errno_);
    }
    what_ = name_ + ": " + message_;
}

Error::Error(std::string name, std::string message) :
    errno_(EIO), name_(std::move(name)), message_(std::move(message)),
    what_(name_ + ": " + message_)
{
    sd_bus_error e = SD_BUS_ERROR_MAKE_CONST(name_.c_str(), message_.c_str());
    // sd-bus maps the error name to an errno; positive() turns a zero result into EIO.
    errno_ = positive(sd_bus_error_get_errno(&e));
}

int Error::toBusError(sd_bus_error* e) const
{
    return sd_bus_error_set(e, name_.c_str(), message_.c_str());
}

int currentExceptionToBusError(sd_bus_error* e) noexcept
{
    try
    {
        // Must be called from inside a catch block: it rethrows the active exception only to sort
        // it by type, and Error keeps its own name while other exceptions become Failed.
        throw;
    }
    catch (const Error& err)
    {
        return err.toBusError(e);
    }
    catch (const std::exception& ex)
    {
        return sd_bus_error_set(e, SD_BUS_ERROR_FAILED, ex.what());
    }
    catch (...)
    {
        return sd_bus_error_set(e, SD_BUS_ERROR_FAILED, "unknown error");
    }
}

} // namespace dbus
