// The reference of the SNMP walk benchmark: an agent module (dlmod
// reference) that serves a tree of the plug-in's shape from memory with
// net-snmp's scalar and table-iterator helpers, no cache and no bus. The
// tree is read at load from the file that SNMP_REFERENCE_TREE names, one
// line each:
//   S OID TYPE VALUE         a scalar; OID without the ".0"
//   T OID MAXCOLUMN          a table (its entry is OID.1)
//   C COLUMN ROW TYPE VALUE  a cell of the last table; rows in order
// TYPE i: VALUE is a decimal INTEGER; TYPE s: VALUE is hex octets, "-" none.

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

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

std::vector<oid> parseOid(const std::string& text)
{
    std::vector<oid> out;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, '.'))
        if (!part.empty())
            out.push_back(static_cast<oid>(std::stoul(part)));
    return out;
}

Value parseValue(const std::string& type, const std::string& text)
{
    Value v;
    v.integer = type == "i";
    if (v.integer)
        v.number = std::stol(text);
    else if (text != "-")
        for (std::size_t i = 0; i + 1 < text.size(); i += 2)
            v.octets += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return v;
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
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        std::string kind, a, b, c, d;
        fields >> kind >> a >> b >> c >> d;
        if (kind == "S")
        {
            scalars.push_back(parseValue(b, c));
            registerScalar(parseOid(a), &scalars.back());
        }
        else if (kind == "T")
            tables.push_back({parseOid(a), std::stoi(b), {}});
        else if (kind == "C" && !tables.empty())
        {
            auto& rows = tables.back().rows;
            std::size_t column = std::stoul(a), row = std::stoul(b);
            if (rows.size() < row)
                rows.resize(row);
            rows[row - 1].index = static_cast<long>(row);
            if (rows[row - 1].cells.size() < column)
                rows[row - 1].cells.resize(column);
            rows[row - 1].cells[column - 1] = parseValue(c, d);
        }
    }
    for (Table& t : tables)
        registerTable(t);
}
