#pragma once

#include <chrono>

namespace quelt {

// The list view's scroll position as the list's view model reads and moves
// it. Offset 0 is the list centre at the bottom edge; older items lie at
// negative offsets, newer ones (after a jump) at positive offsets.
class IMessageListScroll {
public:
    virtual ~IMessageListScroll() = default;
    // False until the view is laid out with content.
    virtual bool hasPosition() const = 0;
    virtual double pixels() const = 0;
    virtual double minScrollExtent() const = 0;
    virtual double maxScrollExtent() const = 0;
    virtual void jumpTo(double offset) = 0;
    virtual void animateTo(double offset, std::chrono::milliseconds duration) = 0;
    // The height a jumped-to event is placed in: the view's height less its
    // bars.
    virtual double jumpAreaHeight() const = 0;
    virtual bool isShown() const { return true; }
};

} // namespace quelt
