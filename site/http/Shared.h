#pragma once
// What every connection of a server shares: the limits, the handler and the counts.
#include "site/http/Limits.h"
#include "site/http/Message.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace site::http {

// Places of one kind (connections, bodies being read), counted for the server and for each
// address group.
struct Slots {
    std::unordered_map<std::string, int> perGroup;
    int total = 0;

    bool Take(const std::string& group, int most, int mostPerGroup)
    {
        if (total >= most)
            return false;
        const auto [it, added] = perGroup.try_emplace(group, 0);
        if (it->second >= mostPerGroup) {
            if (added)
                perGroup.erase(it);
            return false;
        }
        ++it->second;
        ++total;
        return true;
    }
    void Give(const std::string& group)
    {
        --total;
        if (const auto it = perGroup.find(group); it != perGroup.end() && --it->second <= 0)
            perGroup.erase(it);
    }
};

struct Shared {
    Limits limits;
    Handler handler;
    RefusalAnswer refusal;
    Logger log;

    std::mutex mutex;
    Slots connections;
    Slots bodies;  // bodies being read: one of the server's few, and one of its address's fewer

    bool Admit(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connections.Take(group, limits.maxConnections, limits.connectionsPerAddress);
    }
    void Leave(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        connections.Give(group);
    }
    bool TakeBody(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bodies.Take(group, limits.maxBodiesAtOnce, limits.bodiesPerAddress);
    }
    void ReleaseBody(const std::string& group)
    {
        std::lock_guard<std::mutex> lock(mutex);
        bodies.Give(group);
    }
};

}  // namespace site::http
