// A list of texts, unsorted: entries stay in the order they were added, duplicates included.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace classlib {

class TStringList {
public:
    void Add(const std::string& text) { strings_.push_back(text); }
    void Clear() { strings_.clear(); }
    std::size_t Count() const { return strings_.size(); }
    const std::string& operator[](std::size_t index) const { return strings_.at(index); }

private:
    std::vector<std::string> strings_;
};

} // namespace classlib
