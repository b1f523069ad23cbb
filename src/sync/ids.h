// Small helpers over id lists shared by the synchronisations.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace brindlet::sync {

// The first of each id, in order.
inline std::vector<std::string> distinct(const std::vector<std::string>& ids) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const std::string& id : ids) {
        if (seen.insert(id).second)
            out.push_back(id);
    }
    return out;
}

} // namespace brindlet::sync
