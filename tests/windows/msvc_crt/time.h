/* struct tm as msvcrt.dll lays it out: nine ints. */
#ifndef VOREL_TEST_MSVC_TIME_H
#define VOREL_TEST_MSVC_TIME_H
struct tm {
    int tm_sec;
    int tm_min;
    int tm_hour;
    int tm_mday;
    int tm_mon;
    int tm_year;
    int tm_wday;
    int tm_yday;
    int tm_isdst;
};
#endif
