// The program itself: started as the README starts it, it shows its window with the
// prompt, and closing that window ends it with status 0.
#include <optional>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include "ShellApp.h"
#include "X11Windows.h"

TEST(Program, ShowsThePromptWithoutACameraAndEndsWithStatusZeroWhenClosed) {
  shellApplication();
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OPEN_NI_INSTALL_PATH", TRELLAN_BUILD_DIR "/openni");
  env.remove("TRELLAN_VIRTUAL_CAMERAS");
  env.remove("TRELLAN_VIRTUAL_SCENE");
  program.setProcessEnvironment(env);
  program.start(TRELLAN_BUILD_DIR "/trellan", {});
  ASSERT_TRUE(program.waitForStarted());

  std::optional<x11::WindowInfo> window;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (window = x11::windowOfProcess(program.processId())).has_value(); }, 15000));

  // The view sits inside the window's 10-pixel margin; the prompt fills the band below
  // the (black) image area once the first frames are drawn.
  int ink = 0;
  const bool drawn = QTest::qWaitFor(
      [&] {
        const QImage shot =
            QGuiApplication::primaryScreen()->grabWindow(0, window->x + 10, window->y + 10, 560, 240).toImage();
        ink = 0;
        for (int row = 224; row < 240; ++row)
          for (int column = 5; column < 400; ++column) ink += qGreen(shot.pixel(column, row)) > 128;
        return ink > 150;
      },
      10000);
  EXPECT_TRUE(drawn) << "status line ink: " << ink;

  ASSERT_TRUE(x11::closeWindow(window->id));
  ASSERT_TRUE(program.waitForFinished(10000)) << "closing the window ends the program";
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
}
