// A text setting that the control thread replaces while workers read it. A reader takes
// a reference-counted snapshot under a short lock and always gets one whole text, the
// old one or the new one; the lock is never held while the text is used.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/thread_safety.h"

class SharedText {
public:
    explicit SharedText(std::string_view initial = {})
        : text_(std::make_shared<const std::string>(initial)) {}

    std::shared_ptr<const std::string> Get() const {
        MutexLock hold(lock_);
        return text_;
    }

    void Set(std::string_view value) {
        auto next = std::make_shared<const std::string>(value);
        MutexLock hold(lock_);
        text_.swap(next);
    }

private:
    mutable Mutex lock_;
    std::shared_ptr<const std::string> text_ GUARDED_BY(lock_);
};
