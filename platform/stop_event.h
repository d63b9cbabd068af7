// An eventfd used as a one-way signal between threads: once signalled it stays readable,
// so it ends every poll() on it, those waiting now and those that begin later. Shared by
// shared_ptr between the thread that signals it and those that wait on it; any thread.
#pragma once

#include <memory>

struct StopEvent {
    explicit StopEvent(int eventFd) : fd(eventFd) {}
    ~StopEvent();  // closes `fd`
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    const int fd;  // for poll(); never read or written but by SignalStop
};

// A new event, close-on-exec; nullptr when there is none, errno saying why.
std::shared_ptr<StopEvent> OpenStopEvent();

// Makes `event` readable for good.
void SignalStop(const StopEvent& event);
