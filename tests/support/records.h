// Checks of the error records that the module leaves on the calling
// thread's error stack: (library, code, "file <unit>,\tline <n>\t<tail>").
#ifndef TESTS_SUPPORT_RECORDS_H
#define TESTS_SUPPORT_RECORDS_H

#include <gtest/gtest.h>

#include <string>

#include "osal/errors.h"
#include "osal/runtime.h"

namespace support {

// The error stack of the calling thread.
inline ErrorStack &errors() { return zemGetThreadContext()->errors; }

// The record is (library, code, "file <unit>,\tline <n>\t<tail>"), n a decimal number.
inline ::testing::AssertionResult isRecord(const ErrorRecord &record, const char *library, UInt32 code,
                                           const char *unit, const std::string &tail)
{
    const std::string text = record.text ? record.text : "(null)";
    const std::string head = std::string("file ") + unit + ",\tline ";
    const std::string end = "\t" + tail;
    bool shaped = text.size() > head.size() + end.size() && text.compare(0, head.size(), head) == 0 &&
                  text.compare(text.size() - end.size(), std::string::npos, end) == 0 &&
                  text.find_first_not_of("0123456789", head.size()) == text.size() - end.size();
    if (record.library && std::string(record.library) == library && record.code == code && shaped)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "record (" << (record.library ? record.library : "(null)") << ", "
                                         << record.code << ", \"" << text << "\") is not (" << library << ", "
                                         << code << ", " << unit << " ... " << tail << ")";
}

// The stack holds exactly one record, and it is (library, code, ... <tail>) of unit.
inline ::testing::AssertionResult isOnlyRecord(const char *library, UInt32 code, const char *unit,
                                               const std::string &tail)
{
    const ErrorStack &stack = errors();
    if (stack.count != 1)
        return ::testing::AssertionFailure() << stack.count << " records on the stack, not 1";
    return isRecord(stack.records[0], library, code, unit, tail);
}

// The line number n of a record text "file <unit>,\tline <n>\t<tail>".
inline int lineOf(const ErrorRecord &record)
{
    const std::string text = record.text;
    return std::stoi(text.substr(text.find(",\tline ") + 7));
}

}  // namespace support

#endif
