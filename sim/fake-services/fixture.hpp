#pragma once

// The fixture: services, their objects, interfaces, properties and method
// stubs, with the faults to inject. See sim/README.md for the format.

#include "json_dbus.hpp"

#include <optional>
#include <string>
#include <vector>

namespace fake
{

struct Fault
{
    std::optional<std::string> error; // error reply with this name
    std::string message;
    unsigned delayMs = 0;
    std::optional<std::string> wrongType; // Get/GetAll answer this type
    Json wrongValue;
    std::vector<std::string> on; // members it applies to; empty: all

    bool appliesTo(const std::string& member) const;
};

struct PropertyDef
{
    std::string name;
    std::string type;
    Json value;
    bool writable = false;
    std::optional<Fault> fault;
};

struct MethodDef
{
    std::string name;
    std::string in;
    std::string out;
    Json reply = Json::array();
    std::optional<Fault> fault;
};

struct InterfaceDef
{
    std::string name;
    std::vector<PropertyDef> properties;
    std::vector<MethodDef> methods;
};

struct ObjectDef
{
    std::string path;
    std::vector<InterfaceDef> interfaces;
    std::optional<Fault> fault;
};

// org.freedesktop.DBus.ObjectManager at a path: GetManagedObjects answers
// the service's objects below it.
struct ObjectManagerDef
{
    std::string path;
    std::optional<Fault> fault;
};

struct ServiceDef
{
    std::string name;
    bool absent = false;
    std::vector<ObjectDef> objects;
    std::vector<ObjectManagerDef> objectManagers;
};

struct MapperDef
{
    bool hosted = true;
    std::optional<Fault> fault;
};

struct Fixture
{
    std::vector<ServiceDef> services;
    MapperDef mapper;
};

// Parses and checks a fixture; throws std::exception with a message that
// names the bad item.
Fixture parseFixture(const Json& doc);
Fixture loadFixture(const std::string& path);

} // namespace fake
