#pragma once
// One mutex per key (for example per user id), made on first use and kept for the object's life.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace lanfan {

class KeyedMutex {
public:
    std::unique_lock<std::mutex> lock(std::string_view key) {
        std::mutex* m;
        {
            std::lock_guard guard(table_mutex_);
            auto it = table_.find(key);
            if (it == table_.end()) it = table_.emplace(std::string(key), std::make_unique<std::mutex>()).first;
            m = it->second.get();
        }
        return std::unique_lock<std::mutex>(*m);
    }

private:
    std::mutex table_mutex_;
    std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> table_;
};

}  // namespace lanfan
