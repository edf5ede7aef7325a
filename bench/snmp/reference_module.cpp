// The reference of the SNMP walk benchmark: an agent module (dlmod
// reference) that serves a tree of the plug-in's shape from memory with
// net-snmp's scalar and table-iterator helpers, no cache and no bus. The
// tree is read at load from the file that SNMP_REFERENCE_TREE names, one
// line each:
//   S OID TYPE VALUE         a scalar; OID without the ".0"
//   T OID MAXCOLUMN          a table (its entry is OID.1)
//   C COLUMN ROW TYPE VALUE  a cell of the last table; ROW at most one
//                            past the rows so far
// TYPE i: VALUE is a decimal INTEGER; TYPE s: VALUE is hex octets, "-" none.
// A file with a line that is not one of these serves nothing.

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Value
{
    bool integer = true;
    long number = 0;
    std::string octets;
};

struct Row
{
    long index = 0;
    std::vector<Value> cells; // by column - 1
    Row* next = nullptr;
};

struct Table
{
    std::vector<oid> id;
    int maxColumn = 0;
    std::deque<Row> rows;
};

std::deque<Value> scalars;
std::deque<Table> tables;

// The file is written by the benchmark, but a value it cannot hold (a
// number out of range, a stray word) must not abort snmpd: every field is
// checked, and a file with one bad line serves nothing.
bool parseNumber(const std::string& text, long min, long max, long& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    out = value;
    return true;
}

bool parseOid(const std::string& text, std::vector<oid>& out)
{
    out.clear();
    std::size_t at = 0;
    while (at <= text.size())
    {
        std::size_t dot = text.find('.', at);
        std::string part = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        long sub = 0;
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            !parseNumber(part, 0, 0xFFFFFFFFL, sub) || out.size() >= MAX_OID_LEN - 1)
            return false;
        out.push_back(static_cast<oid>(sub));
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return out.size() >= 2;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseValue(const std::string& type, const std::string& text, Value& v)
{
    v = Value{};
    if (type == "i")
        return parseNumber(text, INT32_MIN, INT32_MAX, v.number);
    if (type != "s")
        return false;
    v.integer = false;
    if (text == "-")
        return true;
    if (text.empty() || text.size() % 2)
        return false;
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        v.octets += static_cast<char>(high * 16 + low);
    }
    return true;
}

void answer(netsnmp_variable_list* var, const Value& v)
{
    if (v.integer)
        snmp_set_var_typed_integer(var, ASN_INTEGER, v.number);
    else
        snmp_set_var_typed_value(var, ASN_OCTET_STR, v.octets.data(), v.octets.size());
}

int scalarHandler(netsnmp_mib_handler*, netsnmp_handler_registration* reg,
                  netsnmp_agent_request_info* info, netsnmp_request_info* requests)
{
    if (info->mode == MODE_GET)
        answer(requests->requestvb, *static_cast<Value*>(reg->my_reg_void));
    return SNMP_ERR_NOERROR;
}

netsnmp_variable_list* nextRow(void** loop, void** data, netsnmp_variable_list* index,
                               netsnmp_iterator_info*)
{
    auto* row = static_cast<Row*>(*loop);
    if (!row)
        return nullptr;
    snmp_set_var_typed_integer(index, ASN_INTEGER, row->index);
    *data = row;
    *loop = row->next;
    return index;
}

netsnmp_variable_list* firstRow(void** loop, void** data, netsnmp_variable_list* index,
                                netsnmp_iterator_info* iterator)
{
    auto* table = static_cast<Table*>(iterator->myvoid);
    *loop = table->rows.empty() ? nullptr : &table->rows.front();
    return nextRow(loop, data, index, iterator);
}

int tableHandler(netsnmp_mib_handler*, netsnmp_handler_registration*,
                 netsnmp_agent_request_info* info, netsnmp_request_info* requests)
{
    if (info->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    for (netsnmp_request_info* r = requests; r; r = r->next)
    {
        auto* row = static_cast<Row*>(netsnmp_extract_iterator_context(r));
        netsnmp_table_request_info* cell = netsnmp_extract_table_info(r);
        if (!row)
        {
            netsnmp_set_request_error(info, r, SNMP_NOSUCHINSTANCE);
            continue;
        }
        if (cell->colnum >= 1 && cell->colnum <= row->cells.size())
            answer(r->requestvb, row->cells[cell->colnum - 1]);
    }
    return SNMP_ERR_NOERROR;
}

void registerScalar(const std::vector<oid>& id, Value* value)
{
    netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
        "reference", scalarHandler, id.data(), id.size(), HANDLER_CAN_RONLY);
    reg->my_reg_void = value;
    netsnmp_register_scalar(reg);
}

void registerTable(Table& table)
{
    Row* next = nullptr;
    for (auto it = table.rows.rbegin(); it != table.rows.rend(); ++it)
    {
        it->next = next;
        next = &*it;
    }
    netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
        "reference", tableHandler, table.id.data(), table.id.size(), HANDLER_CAN_RONLY);
    auto* info = SNMP_MALLOC_TYPEDEF(netsnmp_table_registration_info);
    netsnmp_table_helper_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 1;
    info->max_column = static_cast<unsigned>(table.maxColumn);
    auto* iterator = SNMP_MALLOC_TYPEDEF(netsnmp_iterator_info);
    iterator->get_first_data_point = firstRow;
    iterator->get_next_data_point = nextRow;
    iterator->table_reginfo = info;
    iterator->myvoid = &table;
    netsnmp_register_table_iterator(reg, iterator);
}

// Parses the whole file before anything is registered.
bool readTree(std::istream& in)
{
    std::deque<std::pair<std::vector<oid>, Value>> scalarLines;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        std::istringstream fields(line);
        std::string kind, a, b, c, d, extra;
        fields >> kind >> a >> b >> c >> d >> extra;
        bool ok = extra.empty();
        if (ok && kind == "S")
        {
            std::vector<oid> id;
            Value v;
            ok = d.empty() && parseOid(a, id) && parseValue(b, c, v);
            if (ok)
                scalarLines.emplace_back(std::move(id), std::move(v));
        }
        else if (ok && kind == "T")
        {
            std::vector<oid> id;
            long maxColumn = 0;
            ok = c.empty() && parseOid(a, id) && parseNumber(b, 1, 255, maxColumn);
            if (ok)
                tables.push_back({std::move(id), static_cast<int>(maxColumn), {}});
        }
        else if (ok && kind == "C")
        {
            long column = 0, row = 0;
            Value v;
            ok = !tables.empty() && parseNumber(a, 1, tables.back().maxColumn, column) &&
                 parseNumber(b, 1, 10000000, row) && parseValue(c, d, v);
            // A cell of a known row or of the next one: no gaps.
            ok = ok && static_cast<std::size_t>(row) <= tables.back().rows.size() + 1;
            if (ok)
            {
                auto& rows = tables.back().rows;
                if (rows.size() < static_cast<std::size_t>(row))
                    rows.emplace_back().index = row;
                auto& cells = rows[row - 1].cells;
                if (cells.size() < static_cast<std::size_t>(column))
                    cells.resize(column);
                cells[column - 1] = std::move(v);
            }
        }
        else if (!line.empty())
            ok = false;
        if (!ok)
        {
            snmp_log(LOG_ERR, "reference: line %d of the tree file is not valid: %s\n", number,
                     line.c_str());
            tables.clear();
            return false;
        }
    }
    for (auto& [id, v] : scalarLines)
    {
        scalars.push_back(std::move(v));
        registerScalar(id, &scalars.back());
    }
    for (Table& t : tables)
        registerTable(t);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void init_reference(void)
{
    const char* path = std::getenv("SNMP_REFERENCE_TREE");
    std::ifstream in(path ? path : "");
    if (!in)
    {
        snmp_log(LOG_ERR, "reference: no tree file (SNMP_REFERENCE_TREE)\n");
        return;
    }
    readTree(in);
}
