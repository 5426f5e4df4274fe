/*
 * Checks PortFromText against example texts. A number converts as rounded, so "21.5" and "22.5"
 * both give 22, and a text that comes to zero, such as "0" or "-0.4", gives 21. Texts above 65535,
 * negative or not a number throw UnexpectedFailure naming "Overflow" or "Type mismatch".
 */
#include <gtest/gtest.h>

#include "base/ErrorReport.h"
#include "base/PortText.h"

namespace {

TEST(PortFromText, ConvertsLikeTheNumericConversionWithTheWholePortRange) {
    const std::pair<const char*, int> valid[] = {
        {"21", 21},       {"21.5", 22},     {"22.5", 22},     {" 21 ", 21}, {"0", 21},
        {"65535", 65535}, {"40000", 40000}, {"2121.4", 2121}, {"-0.4", 21}};
    for (const auto& [text, port] : valid) {
        EXPECT_EQ(PortFromText(QString::fromUtf8(text)), port) << text;
    }
}

TEST(PortFromText, TextsThatAreNoPortAreUnexpectedFailures) {
    const std::pair<const char*, const char*> invalid[] = {
        {"65536", "Overflow"},   {"-1", "Overflow"},       {"1e9", "Overflow"},
        {"", "Type mismatch"},   {"abc", "Type mismatch"}, {"  ", "Type mismatch"},
        {"2 1", "Type mismatch"}};
    for (const auto& [text, description] : invalid) {
        try {
            PortFromText(QString::fromUtf8(text));
            // Reached only when nothing was thrown; the loop then goes on to the next text.
            ADD_FAILURE() << "no failure for \"" << text << '"';
        } catch (const UnexpectedFailure& failure) {
            EXPECT_STREQ(failure.what(), description) << text;
        }
    }
}

}  // namespace
