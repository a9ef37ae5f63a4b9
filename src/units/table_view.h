#pragma once

namespace calyra::units {

// A named, read-only view of a table that is built the first time it is
// read. The view itself is a constant, so naming a table costs a program
// nothing at start-up: only programs that read units build the tables.
// `Get` returns the table (building it once, thread-safely).
template <typename Table, const Table& (*Get)()>
class TableView {
public:
    const Table& operator*() const { return Get(); }
    const Table* operator->() const { return &Get(); }
    operator const Table&() const { return Get(); }

    auto size() const { return Get().size(); }
    auto begin() const { return Get().begin(); }
    auto end() const { return Get().end(); }
    template <typename Key>
    decltype(auto) at(const Key& key) const {
        return Get().at(key);
    }
    template <typename Key>
    decltype(auto) find(const Key& key) const {
        return Get().find(key);
    }
    template <typename Key>
    bool contains(const Key& key) const {
        return Get().contains(key);
    }
};

}  // namespace calyra::units
