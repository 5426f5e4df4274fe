#include <gtest/gtest.h>

#include "base/ErrorReport.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/QtPrinters.h"

namespace {
const QString kClearList = QStringLiteral("in Velmora11/7/2013.Form1.PushButton7_Click ");

TEST(ErrorReport, TextIsExactlyDescriptionLocationStepAndRequest) {
    EXPECT_EQ(ErrorReportText(QStringLiteral("Type mismatch"), kClearList, 100),
              QStringLiteral("Type mismatch\r\nin Velmora11/7/2013.Form1.PushButton7_Click at line "
                             "100\r\rPlease email screenshot of this message to ") +
                  SupportAddress());
}

TEST(ErrorReport, BoxHasItsTitleIconAndOnlyOk) {
    FakeDesktop desktop;
    ReportError(desktop, QStringLiteral("x"), kClearList, 102);
    auto boxes = desktop.TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Application Error"));
    EXPECT_EQ(boxes[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::Ok);
}

void FailingProcedure(QStringList& trace) {
    trace << QStringLiteral("before");
    throw UnexpectedFailure(QStringLiteral("inner failure"));
    trace << QStringLiteral("after");  // never reached: the rest of the procedure is abandoned
}

TEST(StepGuard, ResumesAsTheFourRulesSay) {
    FakeDesktop desktop;
    StepGuard guard(desktop, kClearList);
    QStringList trace;
    // A failing plain statement is skipped; the next step runs.
    guard.Run(100, [&] { throw UnexpectedFailure(QStringLiteral("first")); });
    guard.Run(102, [&] { trace << QStringLiteral("102"); });
    // A failing decision test runs the branch it guards.
    if (guard.Test(104, [&]() -> bool { throw UnexpectedFailure(QStringLiteral("test")); })) {
        trace << QStringLiteral("branch");
    }
    // A failure inside a called procedure abandons the rest of it, then the command goes on.
    guard.Run(106, [&] { FailingProcedure(trace); });
    trace << QStringLiteral("end");
    EXPECT_EQ(trace, (QStringList{"102", "branch", "before", "end"}));
    // Three failures, three reports, each naming its own step.
    const QStringList texts = desktop.TakeBoxTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("first\r\n") + kClearList + "at line 100\r\r"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("test\r\n") + kClearList + "at line 104\r\r"));
    EXPECT_TRUE(
        texts[2].startsWith(QStringLiteral("inner failure\r\n") + kClearList + "at line 106\r\r"));
    EXPECT_EQ(guard.Reports(), 3);
}

TEST(StepGuard, ValueFallsBackAndNonStandardExceptionsAreReported) {
    FakeDesktop desktop;
    StepGuard guard(desktop, kClearList);
    EXPECT_EQ(guard.Value(
                  100, []() -> int { throw 42; }, -1),
              -1);
    EXPECT_EQ(guard.Value(
                  102, [] { return 7; }, -1),
              7);
    EXPECT_EQ(desktop.TakeBoxes().size(), 1u);
}
}  // namespace
