// The one instant every test's room and fuzz target's room lives at, so that no test
// depends on the real time: 2024-03-05 21:07:09 UTC. A test that prints it runs with a
// TZ of its own or works its stamp out with TimeStamp.
#pragma once

#include <ctime>

inline constexpr std::time_t kFixedMoment = 1709672829;
inline std::time_t FixedClock() { return kFixedMoment; }
