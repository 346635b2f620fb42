#include "minutiae/TraceRidge.h"

#include <gtest/gtest.h>

#include "MinutiaeTestUtil.h"
#include "minutiae/TraceBranch.h"

namespace tavrin {
namespace {

using test::Canvas;

TEST(TraceRidge, StopsAfterElevenStepsOnOrdinaryPixels) {
    Canvas c(60, 40);
    c.Line(10, 20, 1, 0, 30);
    c.at(10, 20) = kSkelEnding;
    RidgePath path;
    path.Start({10, 20});
    EXPECT_EQ(TraceRidge(c.cmap(), path), 1);
    EXPECT_EQ(path.n, kTraceLimit);
    EXPECT_EQ(path.Last(), (SkeletonPoint{21, 20}));
}

TEST(TraceRidge, IncludesTheFirstFeaturePixelAndReportsDeadEnds) {
    Canvas c(60, 40);
    c.Line(10, 20, 1, 0, 5);
    c.at(10, 20) = kSkelEnding;
    c.at(14, 20) = kSkelBifurcation;
    RidgePath path;
    path.Start({10, 20});
    EXPECT_EQ(TraceRidge(c.cmap(), path), 1);
    EXPECT_EQ(path.n, 6);
    EXPECT_EQ(path.Last(), (SkeletonPoint{14, 20}));

    c.at(14, 20) = kSkelRidge;  // now the ridge just stops
    path.Start({10, 20});
    EXPECT_EQ(TraceRidge(c.cmap(), path), 0);
}

TEST(TraceRidge, DropsAPointOnTheImageBorder) {
    Canvas c(30, 30);
    c.Line(0, 10, 1, 0, 4);  // runs off the left edge
    c.at(3, 10) = kSkelEnding;
    RidgePath path;
    path.Start({3, 10});
    EXPECT_EQ(TraceRidge(c.cmap(), path), 1);
    EXPECT_EQ(path.Last(), (SkeletonPoint{1, 10}));
}

TEST(TraceBranch, ReturnsTwoAtABifurcationAndDoesNotCutCorners) {
    // B at (10, 10); branch to the right reaching a bifurcation after three steps.
    Canvas c(40, 40);
    c.at(10, 10) = kSkelBifurcation;
    c.Line(11, 10, 1, 0, 3);
    c.at(14, 10) = kSkelBifurcation;
    RidgePath path;
    path.Start({10, 10}, {11, 10});
    EXPECT_EQ(TraceBranch(c.cmap(), path), 2);
    EXPECT_EQ(path.Last(), (SkeletonPoint{14, 10}));

    // Branch start (11, 11) below-right of B; its L neighbour (10, 11) comes first in tracing
    // order but is a 4-neighbour of B: TraceBranch skips it and goes down, TraceRidge takes it.
    Canvas e(40, 40);
    e.at(10, 10) = kSkelBifurcation;
    e.at(11, 11) = 1;
    e.at(10, 11) = 1;
    e.Line(11, 12, 0, 1, 12);
    path.Start({10, 10}, {11, 11});
    RidgePath plain = path;
    TraceBranch(e.cmap(), path);
    EXPECT_EQ(path.p[2], (SkeletonPoint{11, 12}));
    TraceRidge(e.cmap(), plain);
    EXPECT_EQ(plain.p[2], (SkeletonPoint{10, 11}));
}

}  // namespace
}  // namespace tavrin
