#pragma once

#include "VmError.h"

#include <cstdint>
#include <limits>

namespace quelt::tvm {

// Gas accounting of one run. `limit` is what the run may spend on its own,
// `credit` what it may spend before accepting (an external message's free
// gas); `max` bounds what ACCEPT and SETGASLIMIT can raise the limit to.
class Gas {
public:
    static constexpr std::int64_t kInfinite = std::numeric_limits<std::int64_t>::max() / 4;

    static constexpr std::int64_t kCellLoad = 100;
    static constexpr std::int64_t kCellReload = 25;
    static constexpr std::int64_t kCellCreate = 500;
    static constexpr std::int64_t kException = 50;
    static constexpr std::int64_t kImplicitJump = 10;
    static constexpr std::int64_t kImplicitRet = 5;
    static constexpr std::int64_t kFreeStackDepth = 32;

    Gas() : Gas(kInfinite, kInfinite, 0) {}
    Gas(std::int64_t max, std::int64_t limit, std::int64_t credit)
        : max_(max), limit_(limit), credit_(credit), base_(limit + credit), remaining_(limit + credit)
    {
    }

    void consume(std::int64_t amount)
    {
        remaining_ -= amount;
        if (remaining_ < 0) {
            vmThrowOutOfGas();
        }
    }
    // Charges without raising; the run loop checks afterwards.
    void consumeUnchecked(std::int64_t amount) { remaining_ -= amount; }

    std::int64_t used() const { return base_ - remaining_; }
    std::int64_t remaining() const { return remaining_; }
    std::int64_t limit() const { return limit_; }
    std::int64_t max() const { return max_; }
    std::int64_t credit() const { return credit_; }

    // Sets a new limit (capped by max) and drops the credit.
    void setLimit(std::int64_t limit)
    {
        if (limit > max_) {
            limit = max_;
        }
        const std::int64_t spent = used();
        limit_ = limit;
        credit_ = 0;
        base_ = limit;
        remaining_ = limit - spent;
    }

private:
    std::int64_t max_;
    std::int64_t limit_;
    std::int64_t credit_;
    std::int64_t base_;
    std::int64_t remaining_;
};

} // namespace quelt::tvm
