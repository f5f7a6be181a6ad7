/*
 * Checks that a FloatArray keeps its origin and holds 4 × 5 × 2 = 40 values.
 */
#include <gtest/gtest.h>

#include "common/FloatArray.h"

TEST(FloatArray, AllocatesWidthHeightComponents) {
    FloatArray grid(-2, 3, 4, 5, 2);
    EXPECT_EQ(grid.getOriginX(), -2);
    EXPECT_EQ(grid.getOriginY(), 3);
    EXPECT_EQ(grid.getWidth() * grid.getHeight() * grid.getComponents(), 40u);
}
