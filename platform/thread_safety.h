// A mutex, its scoped lock and a condition variable that Clang's thread-safety analysis
// understands, with the annotation macros. A field marked GUARDED_BY(lock) can then only
// be touched with that lock held, and a function marked REQUIRES(lock) only be called so;
// a clang build with -Wthread-safety turns every slip into a build error. Other compilers
// see plain std::mutex code. Safe on any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))

class ConditionVariable;

// std::mutex with its lock and unlock known to the analysis (libstdc++'s are not).
class CAPABILITY("mutex") Mutex {
public:
    void Lock() ACQUIRE() { mutex_.lock(); }
    void Unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class ConditionVariable;
    std::mutex mutex_;
};

// Holds `mutex` for the scope, as std::lock_guard does.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
    ~MutexLock() RELEASE() { mutex_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

// A condition variable over a Mutex the caller already holds.
class ConditionVariable {
public:
    void NotifyAll() { condition_.notify_all(); }

    // Releases `mutex` while it waits until notified (or spuriously woken); holds it
    // again on return.
    void Wait(Mutex& mutex) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
        condition_.wait(held);
        held.release();  // still locked; the caller's lock owns it
    }

    // Releases `mutex` while it waits, until notified (or spuriously woken) or until
    // `deadline`; holds it again on return. False when the deadline passed.
    bool WaitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
        const bool woken = condition_.wait_until(held, deadline) == std::cv_status::no_timeout;
        held.release();  // still locked; the caller's lock owns it
        return woken;
    }

private:
    std::condition_variable condition_;
};
