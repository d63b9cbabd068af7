// A moment as the operator's records and lists give it: "YYYY-MM-DD HH:MM:SS" in local
// time (the process's time zone, TZ). One rule for the log file's record times and
// kestavord's lists. Safe on any thread (localtime_r).
#pragma once

#include <cstddef>
#include <ctime>

inline constexpr std::size_t kLocalDateTimeSize = 20;  // 19 characters and the zero

// Writes the text into `out` and returns its length; "" (0) when the time has no local
// form.
std::size_t LocalDateTime(std::time_t when, char (&out)[kLocalDateTimeSize]);
