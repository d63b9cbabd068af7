#include "platform/local_time.h"

std::size_t LocalDateTime(std::time_t when, char (&out)[kLocalDateTimeSize]) {
    std::tm local{};
    std::size_t length = 0;
    if (localtime_r(&when, &local) != nullptr)
        length = std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &local);
    out[length] = '\0';
    return length;
}
