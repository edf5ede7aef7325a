/*
 * Wraps one sd_bus_message handle, m_, for appending, reading, walking containers and reading
 * header fields. Each append, read or container step passes the sd-bus return code through check
 * along with a short label for the operation. The boolean readers return true only for a positive
 * result, so sd-bus's zero for "nothing here" comes back as false rather than as an error. Header
 * getters map a null pointer to an empty string through str. newMethodReturn and newMethodError
 * build the reply that answers this message.
 */
#include <dbus/message.hpp>

namespace dbus
{

namespace
{

std::string str(const char* s)
{
    return s ? s : "";
}

} // namespace

void Message::appendBasic(char type, const void* p)
{
    check(sd_bus_message_append_basic(m_, type, p), "append");
}

bool Message::readBasic(char type, void* p)
{
    // sd-bus returns 0 at the end of the current container, so false means no value was left
    // there, not a failure.
    return check(sd_bus_message_read_basic(m_, type, p), "read") > 0;
}

void Message::openContainer(char type, const char* contents)
{
    check(sd_bus_message_open_container(m_, type, contents), "open container");
}

void Message::closeContainer()
{
    check(sd_bus_message_close_container(m_), "close container");
}

bool Message::enterContainer(char type, const char* contents)
{
    // False means the next item is not a container of that type and contents, or nothing is left.
    return check(sd_bus_message_enter_container(m_, type, contents), "enter container") > 0;
}

void Message::exitContainer()
{
    check(sd_bus_message_exit_container(m_), "exit container");
}

void Message::skip(const char* types)
{
    check(sd_bus_message_skip(m_, types), "skip");
}

bool Message::atEnd(bool complete)
{
    return check(sd_bus_message_at_end(m_, complete), "at end") > 0;
}

std::pair<char, std::string> Message::peek()
{
    char type = 0;
    const char* contents = nullptr;
    int r = check(sd_bus_message_peek_type(m_, &type, &contents), "peek");
    // A zero result means the end of the current container, which the caller sees as type '\0'
    // with empty contents.
    if (r == 0)
        return {'\0', {}};
    return {type, str(contents)};
}

void Message::rewind(bool complete)
{
    check(sd_bus_message_rewind(m_, complete), "rewind");
}

void Message::seal(uint64_t cookie, uint64_t timeoutUsec)
{
    check(sd_bus_message_seal(m_, cookie, timeoutUsec), "seal");
}

std::string Message::signature() const
{
    // true asks for the signature of the whole body rather than only the part still unread.
    return str(sd_bus_message_get_signature(m_, true));
}

std::string Message::sender() const
{
    return str(sd_bus_message_get_sender(m_));
}

std::string Message::destination() const
{
    return str(sd_bus_message_get_destination(m_));
}

std::string Message::path() const
{
    return str(sd_bus_message_get_path(m_));
}

std::string Message::interface() const
{
    return str(sd_bus_message_get_interface(m_));
}

std::string Message::member() const
{
    return str(sd_bus_message_get_member(m_));
}

bool Message::isMethodCall(const char* interface, const char* member) const
{
    return sd_bus_message_is_method_call(m_, interface, member) > 0;
}

bool Message::isSignal(const char* interface, const char* member) const
{
    return sd_bus_message_is_signal(m_, interface, member) > 0;
}

bool Message::isMethodError() const
{
    // A null name matches an error reply of any name.
    return sd_bus_message_is_method_error(m_, nullptr) > 0;
}

const sd_bus_error* Message::error() const
{
    return sd_bus_message_get_error(m_);
}

Message Message::newMethodReturn() const
{
    sd_bus_message* r = nullptr;
    check(sd_bus_message_new_method_return(m_, &r), "new method return");
    return Message(r);
}

Message Message::newMethodError(const Error& e) const
{
    BusError be;
    // The error's name and message are written into the local BusError, from which sd-bus builds
    // the error reply.
    e.toBusError(be.get());
    sd_bus_message* r = nullptr;
    check(sd_bus_message_new_method_error(m_, &r, be.get()), "new method error");
    return Message(r);
}

} // namespace dbus
