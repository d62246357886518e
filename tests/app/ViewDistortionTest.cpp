// The distortion and dispersion commands of the expert toolbar: enabled by a
// residual table with rows, and run on the current frame.
#include "tests/app/ViewToolsFixture.h"

#include "app/ViewCommands.h"

TEST_F(ViewToolsTest, DistortionCommandsFollowTheResidualTable)
{
    LoadFrame(20, 20);
    const unsigned ids[] = {ID_DISTORTION_TABLE, ID_DISPERSION_FIT, ID_DISTORTION_PROFILE};
    for (unsigned id : ids)
        EXPECT_FALSE(router.Query(id).enabled) << id;
    auto& s = view->m_plateSolver.m_PlateSolution;
    s.ResidualRowCount = 1;
    for (auto* v : {&s.dsx, &s.dsy, &s.ResidualX, &s.ResidualY, &s.m1, &s.m2})
        v->assign(1, 1.0);
    s.RowObjectIndex.assign(1, 0);
    s.ReferenceUsed.assign(1, 1);
    s.ReferenceInSelection.assign(1, 1);
    for (unsigned id : ids)
        EXPECT_TRUE(router.Query(id).enabled) << id;

    // Each runs its analysis, which says here why it cannot.
    script.AnswerMessage(platform::MessageAnswer::Ok, "Too few reference stars")
        .AnswerMessage(platform::MessageAnswer::Ok, "otg.bin")
        .AnswerMessage(platform::MessageAnswer::Ok, "distorpr.res");
    for (unsigned id : ids)
        EXPECT_TRUE(router.Execute(id)) << id;
    EXPECT_TRUE(script.Done()) << script.Report();
    EXPECT_EQ(s.dsx[0], 1.0);
}
