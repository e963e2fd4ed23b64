/*
 * Turns seconds since 1970 into UTC calendar text, and a date back into seconds, in integer
 * arithmetic that needs no time zone data. utcText splits the time into a day number and the
 * seconds within that day, and civilFromDays makes the date from the day number; utcDate cuts its
 * date from that text. parseUtcDate goes the other way through daysFromCivil, whose day number
 * times 86400 is the result.
 */
#include "kt7/record/utc_time.h"

#include <cstdio>

namespace kt7 {

namespace {

constexpr long long secondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms).
long long daysFromCivil(long long year, unsigned month, unsigned day) {
    // January and February count with the year before, so that a leap day is the last day of its
    // year. 1970-01-01 becomes year 1969 with dayOfYear 306: era 4, dayOfEra 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    long long era = (year >= 0 ? year : year - 399) / 400;
    long long yearOfEra = year - era * 400;
    long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(long long days, long long* year, unsigned* month, unsigned* day) {
    days += 719468;
    long long era = (days >= 0 ? days : days - 146096) / 146097;
    long long dayOfEra = days - era * 146097;
    long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    long long monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<unsigned>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<unsigned>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

long long floorDays(long long seconds) {
    // Division truncates toward zero, so a negative time is shifted first to round down: -1 gives
    // day -1, which leaves utcText a rest of 86399, 23:59:59 on 1969-12-31.
    return (seconds >= 0 ? seconds : seconds - secondsPerDay + 1) / secondsPerDay;
}

unsigned daysInMonth(long long year, unsigned month) {
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

std::string utcText(std::time_t time) {
    long long seconds = static_cast<long long>(time);
    long long days = floorDays(seconds);
    long long rest = seconds - days * secondsPerDay;
    long long year = 0;
    unsigned month = 0;
    unsigned day = 0;
    civilFromDays(days, &year, &month, &day);
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", year, month, day, rest / 3600,
                  rest / 60 % 60, rest % 60);
    return text;
}

std::string utcDate(std::time_t time) {
    return utcText(time).substr(0, 10);
}

bool parseUtcDate(const std::string& text, std::time_t* time) {
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    char end = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' ||
        text.find_first_not_of("0123456789-") != std::string::npos ||
        std::sscanf(text.c_str(), "%4u-%2u-%2u%c", &year, &month, &day, &end) != 3) {
        return false;
    }
    // The month is checked before daysInMonth runs, as that indexes its table with month - 1.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return false;
    }
    *time = static_cast<std::time_t>(daysFromCivil(year, month, day) * secondsPerDay);
    return true;
}

}  // namespace kt7
