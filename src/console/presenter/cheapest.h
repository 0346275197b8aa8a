// Keeping the cheapest of several tries: the one rule by which the plan
// search, the row-shift trials and the row trials pick what they send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace ahn::console::presenting {

// Candidates are offered one after another, each with its cost in bytes and
// a rank; the cheapest is kept.  A tie goes to the lower rank.  Candidates
// ranked by the order they are tried in (the row trials) pass that order as
// the rank, so there the earlier wins a tie; the plan search ranks its
// plans in a list of its own.
template <class Kept>
class Cheapest {
public:
    bool found() const { return found_; }
    std::size_t cost() const { return cost_; }
    int rank() const { return rank_; }
    Kept& kept() { return kept_; }

    // The most bytes with which a candidate of this rank can still win:
    // PTRDIFF_MAX while nothing is kept.
    std::ptrdiff_t most(int rank) const {
        if (!found_) return PTRDIFF_MAX;
        const auto size = static_cast<std::ptrdiff_t>(cost_);
        return rank < rank_ ? size : size - 1;
    }

    bool wins(std::size_t cost, int rank) const { return static_cast<std::ptrdiff_t>(cost) <= most(rank); }

    // Keeps the candidate when it wins: `fill` writes it over the one kept
    // (whose buffers it may reuse), called only then.
    template <class Fill>
    bool offer(std::size_t cost, int rank, Fill&& fill) {
        if (!wins(cost, rank)) return false;
        keep(cost, rank, std::forward<Fill>(fill));
        return true;
    }

    // Keeps the candidate whatever it costs, for a caller that has weighed
    // it by a rule of its own.
    template <class Fill>
    void keep(std::size_t cost, int rank, Fill&& fill) {
        std::forward<Fill>(fill)(kept_);
        cost_ = cost;
        rank_ = rank;
        found_ = true;
    }

private:
    Kept kept_{};
    std::size_t cost_ = 0;
    int rank_ = 0;
    bool found_ = false;
};

}  // namespace ahn::console::presenting
