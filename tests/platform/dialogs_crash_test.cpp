/*
 * Checks that message boxes go to the installed presenter and that exceptions from an event
 * handler stop at CallEventHandler, which passes them to the function set by SetExceptionHandler.
 * That function stays in place beyond a test, so each test that sets it clears it again.
 */
#include "platform/crash/CrashHandler.h"
#include "platform/rtl/SysUtils.h"
#include "platform/vcl/Dialogs.h"
#include "tests/support/RecordingPresenter.h"

#include <gtest/gtest.h>

namespace {

TEST(Dialogs, BoxesGoThroughThePresenter) {
    RecordingPresenter user;
    // Has to come before the box, since MessageDlg returns the answer straight away.
    user.SetNextAnswer(mrNo);
    EXPECT_EQ(MessageDlg("Install?", mtConfirmation, {mbYes, mbNo}, 0), mrNo);
    ShowMessage("/data/folder");
    ASSERT_EQ(user.Boxes().size(), 2);
    EXPECT_EQ(user.Boxes()[0].type, mtConfirmation);
    EXPECT_EQ(user.Boxes()[0].buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(user.Texts(), (QStringList{"Install?", "/data/folder"}));
    EXPECT_EQ(user.Boxes()[1].buttons, TMsgDlgButtons{mbOK});
}

TEST(HandlerBoundary, AnExceptionEndsOnlyTheHandler) {
    QStringList seen;
    SetExceptionHandler([&](const std::exception& e) { seen << ExceptionMessage(e); });
    bool after = false;
    CallEventHandler([] { throw Exception("Couldn't find My Documents folder location."); });
    CallEventHandler([] { throw std::runtime_error("plain"); });
    // An int is no std::exception, so it reaches the handler as "Unknown exception".
    CallEventHandler([] { throw 42; });
    CallEventHandler([&] { after = true; });
    SetExceptionHandler({});
    EXPECT_TRUE(after);
    EXPECT_EQ(seen, (QStringList{"Couldn't find My Documents folder location.", "plain",
                                 "Unknown exception"}));
}

// The handler that receives the report throws as well, and that second exception must not get past
// CallEventHandler either.
TEST(HandlerBoundary, AFailingExceptionHandlerDoesNotEscape) {
    SetExceptionHandler([](const std::exception&) { throw std::runtime_error("again"); });
    EXPECT_NO_THROW(CallEventHandler([] { throw Exception("first"); }));
    SetExceptionHandler({});
}

} // namespace
