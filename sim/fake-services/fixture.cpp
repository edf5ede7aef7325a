/*
 * Turns a parsed JSON fixture document into the Fixture tree of services, objects, interfaces,
 * properties and methods, with optional Fault records at the mapper, object-manager, object,
 * property and method levels. parseFixture walks the document from the top down and builds each
 * item's location text from its parents, so a thrown message names the bad item. loadFixture only
 * reads the file and hands it on. Signatures and types are checked for form here; property values
 * and method replies are checked against their types later, when a bus message can be built.
 */
#include "fixture.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace fake
{

namespace
{

// Returns the string at key, or throws with the location prefix. A non-object, a missing key and a
// non-string value all count as missing.
std::string need(const Json& j, const char* key, const std::string& where)
{
    if (!j.is_object() || !j.contains(key) || !j[key].is_string())
        throw std::invalid_argument(where + ": missing text \"" + key + "\"");
    return j[key].get<std::string>();
}

// A missing "fault" key gives no fault, but a present one must be an object. Its fields fall back
// to message "injected fault", no delay and an empty "on" list, which covers every member.
std::optional<Fault> parseFault(const Json& j, const std::string& where)
{
    if (!j.contains("fault"))
        return std::nullopt;
    const Json& f = j["fault"];
    if (!f.is_object())
        throw std::invalid_argument(where + ": \"fault\" is not an object");
    Fault out;
    if (f.contains("error"))
        out.error = f["error"].get<std::string>();
    out.message = f.value("message", std::string("injected fault"));
    out.delayMs = f.value("delayMs", 0u);
    if (f.contains("wrongType"))
    {
        out.wrongType = f["wrongType"].get<std::string>();
        // wrongType must be exactly one complete type, such as "s" or "a{sv}". Without wrongValue,
        // the zero value of that type is used, so "u" gets 0.
        if (!isSingleType(*out.wrongType))
            throw std::invalid_argument(where + ": bad wrongType");
        out.wrongValue = f.contains("wrongValue") ? f["wrongValue"] : defaultJson(*out.wrongType);
    }
    if (f.contains("on"))
        out.on = f["on"].get<std::vector<std::string>>();
    return out;
}

// Builtin members of well-known interfaces, so fixtures need not spell
// them out.
void addBuiltins(InterfaceDef& iface)
{
    // The method is added only when the fixture does not already define it, so a fixture entry
    // with its own reply or fault is kept. The builtin takes "syy", returns nothing and has an
    // empty reply.
    if (iface.name == "xyz.openbmc_project.Logging.IPMI" &&
        std::none_of(iface.methods.begin(), iface.methods.end(),
                     [](const MethodDef& m) { return m.name == "IpmiSelAddWarn"; }))
        iface.methods.push_back({"IpmiSelAddWarn", "syy", "", Json::array(), std::nullopt});
}

} // namespace

bool Fault::appliesTo(const std::string& member) const
{
    // Example: on ["Get"] covers "Get" but not "Set".
    return on.empty() || std::find(on.begin(), on.end(), member) != on.end();
}

Fixture parseFixture(const Json& doc)
{
    Fixture fx;
    if (!doc.is_object())
        throw std::invalid_argument("fixture is not an object");
    if (doc.contains("mapper"))
    {
        const Json& m = doc["mapper"];
        // "mapper" may be a plain boolean, where true hosts it and false does not, or an object
        // with an "absent" flag and a fault. Without the key, MapperDef's default of hosted stays.
        if (m.is_boolean())
            fx.mapper.hosted = m.get<bool>();
        else
        {
            fx.mapper.hosted = !m.value("absent", false);
            fx.mapper.fault = parseFault(m, "mapper");
        }
    }
    for (const Json& s : doc.value("services", Json::array()))
    {
        ServiceDef svc;
        svc.name = need(s, "name", "service");
        svc.absent = s.value("absent", false);
        for (const Json& m : s.value("objectManagers", Json::array()))
        {
            ObjectManagerDef om;
            // An object manager is either a bare path string, which carries no fault, or an object
            // with "path" and an optional "fault".
            if (m.is_string())
                om.path = m.get<std::string>();
            else
            {
                om.path = need(m, "path", svc.name + " objectManagers");
                om.fault = parseFault(m, svc.name + " " + om.path);
            }
            svc.objectManagers.push_back(std::move(om));
        }
        for (const Json& o : s.value("objects", Json::array()))
        {
            ObjectDef obj;
            obj.path = need(o, "path", svc.name);
            std::string where = svc.name + " " + obj.path;
            obj.fault = parseFault(o, where);
            for (const Json& i : o.value("interfaces", Json::array()))
            {
                InterfaceDef iface;
                iface.name = need(i, "name", where);
                std::string iw = where + " " + iface.name;
                for (const Json& p : i.value("properties", Json::array()))
                {
                    PropertyDef prop;
                    prop.name = need(p, "name", iw);
                    prop.type = need(p, "type", iw + " " + prop.name);
                    if (!isSingleType(prop.type))
                        throw std::invalid_argument(iw + " " + prop.name + ": bad type " +
                                                    prop.type);
                    // A property without "value" gets its type's zero value, so "b" gives false
                    // and "(si)" gives ["", 0]. writable defaults to true only on
                    // xyz.openbmc_project.Led.Group interfaces.
                    prop.value = p.contains("value") ? p["value"] : defaultJson(prop.type);
                    prop.writable =
                        p.value("writable", iface.name == "xyz.openbmc_project.Led.Group");
                    prop.fault = parseFault(p, iw + " " + prop.name);
                    iface.properties.push_back(std::move(prop));
                }
                for (const Json& m : i.value("methods", Json::array()))
                {
                    MethodDef method;
                    method.name = need(m, "name", iw);
                    method.in = m.value("in", std::string());
                    method.out = m.value("out", std::string());
                    // The split results are discarded; the calls only make a malformed in or out
                    // signature throw while loading.
                    splitSignature(method.in);
                    splitSignature(method.out);
                    method.reply = m.value("reply", Json::array());
                    method.fault = parseFault(m, iw + " " + method.name);
                    iface.methods.push_back(std::move(method));
                }
                addBuiltins(iface);
                obj.interfaces.push_back(std::move(iface));
            }
            svc.objects.push_back(std::move(obj));
        }
        fx.services.push_back(std::move(svc));
    }
    return fx;
}

Fixture loadFixture(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open fixture " + path);
    // Json::parse throws on malformed JSON, and the caller reports that like any other fixture
    // error.
    return parseFixture(Json::parse(in));
}

} // namespace fake
