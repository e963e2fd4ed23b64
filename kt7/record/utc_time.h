#pragma once
// The record's times: seconds since 1970 in UTC, shown and read as calendar
// dates of UTC by plain arithmetic, the same on every system.
#include <ctime>
#include <string>

namespace kt7 {

// "2027-01-03 19:44:12"
std::string utcText(std::time_t time);
// "2027-01-03"
std::string utcDate(std::time_t time);
// "YYYY-MM-DD" as the first second of that day in UTC; false for anything else.
bool parseUtcDate(const std::string& text, std::time_t* time);

}  // namespace kt7
