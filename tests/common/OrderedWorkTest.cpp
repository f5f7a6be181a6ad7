#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <stdexcept>
#include <vector>

#include "common/OrderedWork.h"
#include "support/InjectedFaults.h"

namespace {

using Items = std::vector<std::size_t>;

Items makeItem(std::size_t i) {
    return Items(i + 1, i);
}

// Every result comes in item order, whatever thread made it, on any number
// of processors; what make throws comes back from take.
TEST(OrderedWork, TakesResultsInOrderAndThrowsWhatMakeThrew) {
    for (const int processors : {1, 2, 4, 8}) {
        SCOPED_TRACE(processors);
        const support::PretendedProcessors pretended(processors);
        OrderedWork<Items> work(12, makeItem);
        for (std::size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(work.take(i), makeItem(i));
        }
        OrderedWork<Items> failing(6, [](std::size_t i) {
            if (i == 3) {
                throw std::runtime_error("item 3");
            }
            return makeItem(i);
        });
        EXPECT_THROW(
            {
                for (std::size_t i = 0; i < 6; ++i) {
                    failing.take(i);
                }
            },
            std::runtime_error);
    }
}

// With four processors three helper threads start; whichever allocation of
// the constructing thread fails (the list of threads, a thread's state, an
// item), the failure comes back as std::bad_alloc with every helper started
// joined (an abort would end the test program), or the work is done whole.
TEST(OrderedWork, AnAllocationFailureEndsInAnExceptionNotAnAbort) {
    const support::PretendedProcessors processors(4);
    int failed = 0;
    bool wholeWithoutFailure = false;
    for (long nth = 0; !wholeWithoutFailure; ++nth) {
        SCOPED_TRACE(nth);
        ASSERT_LT(nth, 1000);
        Items taken;
        bool injected = false;
        try {
            const support::FailingAllocation failing(nth);
            OrderedWork<Items> work(8, makeItem);
            for (std::size_t i = 0; i < 8; ++i) {
                const Items item = work.take(i);
                taken.push_back(item.size());
            }
            injected = support::FailingAllocation::injected();
        } catch (const std::bad_alloc&) {
            ++failed;
            continue;
        }
        EXPECT_EQ(taken, (Items{1, 2, 3, 4, 5, 6, 7, 8}));
        wholeWithoutFailure = !injected;
    }
    EXPECT_GT(failed, 2);
}

}  // namespace
