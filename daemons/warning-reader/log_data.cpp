/*
 * Gives the exported getLogData name to bmc::makeWarningRecord.
 */
#include <tamric/tamric.hpp>

#include <bmc/warning_record.hpp>

CompBookEvent_T getLogData(unsigned char category, unsigned char flag, std::string text)
{
    return bmc::makeWarningRecord(category, flag, text);
}
