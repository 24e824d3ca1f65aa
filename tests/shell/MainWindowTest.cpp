// The main window as the interface file makes it: the application view with its
// application object, the controller and the controls, driven by the view's own timer.
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "ShellApp.h"
#include "shell/CustomWindow.h"
#include "shell/MainWindowLoader.h"
#include "shell/MyCinderGLDrawing.h"
#include "shell/MyController.h"
#include "tests/support/OpenNIRegistry.h"
#include "tests/support/OscWire.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UdpReceiver.h"
#include "tracking/OpenNIDeviceManager.h"

using trellan_test::UdpReceiver;
using trellan_test::receiverWhenFree;

namespace {

const char* const kPrompt = "Plug in camera and Reset or drop *.oni file here.";

// The loaded main window and the pieces the tests drive.
struct MainWindow {
  std::unique_ptr<QWidget> root;
  MyCinderGLDrawing* view = nullptr;
  MyController* controller = nullptr;
  QLineEdit* host = nullptr;
  QSpinBox* users = nullptr;
  QPushButton* reset = nullptr;
  QCheckBox* sendOsc = nullptr;
  QCheckBox* showInput = nullptr;

  MainWindow() {
    shellApplication();
    MainWindowLoader loader;
    QString error;
    root = loader.loadFile(TRELLAN_SOURCE_DIR "/shell/resources/MainWindow.ui", &error);
    if (!root) throw std::runtime_error(error.toStdString());
    view = root->findChild<MyCinderGLDrawing*>();
    controller = root->findChild<MyController*>();
    host = root->findChild<QLineEdit*>("hostText");
    users = root->findChild<QSpinBox*>("numUsers");
    reset = root->findChild<QPushButton*>("resetCameraButton");
    sendOsc = root->findChild<QCheckBox*>("sendOscButton");
    showInput = root->findChild<QCheckBox*>("showInputButton");
  }

  Trellan& app() { return view->application(); }

  // Shows the window and waits for the view's first redraw to set the application up.
  void show() {
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isSetUp(); }, 10000));
  }

  // The view's pixels after one more redraw, top row first.
  QImage frame() {
    view->repaint();
    QCoreApplication::processEvents();
    view->makeCurrent();
    cinder::Surface8u s = view->copyWindowSurface();
    return QImage(s.getData(), s.getWidth(), s.getHeight(), s.getWidth() * 3, QImage::Format_RGB888).copy();
  }

  void drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &dropped);
  }

  void enterHost(const QString& text) {
    host->setFocus();
    host->setText(text);
    QTest::keyClick(host, Qt::Key_Return);
  }
};

// Pixels of the rectangle whose green channel is lit.
int litPixels(const QImage& image, int x1, int y1, int x2, int y2) {
  int lit = 0;
  for (int y = y1; y < y2; ++y)
    for (int x = x1; x < x2; ++x) lit += qGreen(image.pixel(x, y)) > 40;
  return lit;
}

// The status line: white text in the band below the images.
int statusInk(const QImage& image) { return litPixels(image, 5, 224, 555, 240); }

// A recording of `motion` made by the scene tool, in `folder`.
std::string makeRecording(const trellan_test::TempFolder& folder, const std::string& motion) {
  const std::string path = folder.file("take.oni");
  const std::string command = std::string(TRELLAN_BUILD_DIR) + "/tools/scene-record " +
                              trellan_test::motionPath(motion) + " " + path + " > /dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error(command);
  return path;
}

// Pumps events (the view's timer drives the application) until a skeleton for `actor`
// arrives, or the time is up.
bool waitForSkeleton(UdpReceiver& rx, int timeoutMs, const std::string& actor = "Actor 1") {
  return QTest::qWaitFor(
      [&] {
        std::vector<uint8_t> datagram;
        while (rx.receive(&datagram, 0)) {
          const auto bundle = trellan_test::decodeBundle(datagram);
          if (!bundle.messages.empty() && bundle.messages[0].address == "/ram/skeleton" &&
              bundle.messages[0].args.at(0).s == actor)
            return true;
        }
        return false;
      },
      timeoutMs);
}

}  // namespace

TEST(MainWindow, StartsFromTheInterfaceFileShowingTheStartValues) {
  trellan_test::usePlainRegistry();
  MainWindow w;
  ASSERT_NE(qobject_cast<CustomWindow*>(w.root.get()), nullptr);
  ASSERT_NE(w.view, nullptr);
  EXPECT_EQ(w.root->findChildren<CCGLView*>().size(), 1);
  ASSERT_NE(w.controller, nullptr);
  EXPECT_EQ(w.controller->CinderDrawing, w.view);
  EXPECT_FALSE(w.controller->isVisible());
  EXPECT_TRUE(qApp->quitOnLastWindowClosed());
  ASSERT_TRUE(w.host && w.users && w.reset && w.sendOsc && w.showInput);
  EXPECT_EQ(w.host->text(), "localhost");
  EXPECT_EQ(w.users->value(), 1);
  EXPECT_TRUE(w.sendOsc->isChecked());
  EXPECT_TRUE(w.showInput->isChecked());
  EXPECT_TRUE(w.view->acceptDrops());
  EXPECT_FLOAT_EQ(w.view->getFrameRate(), 30.0f);

  EXPECT_FALSE(w.app()._manager) << "nothing is set up before the first redraw";
  w.show();
  EXPECT_EQ(w.view->size(), QSize(560, 240));
  EXPECT_EQ(w.app().status, kPrompt);
  EXPECT_EQ(w.app().host, "localhost");
  EXPECT_EQ(w.app().numUsers, 1u);

  // Later redraws draw: the status line and black everywhere else.
  QImage frame = w.frame();
  EXPECT_GT(statusInk(frame), 150);
  EXPECT_EQ(litPixels(frame, 0, 0, 560, 220), 0);
}

TEST(MainWindow, BadDropsShowThePromptAndTheWindowStaysResponsive) {
  trellan_test::usePlainRegistry();
  MainWindow w;
  w.show();
  QTemporaryDir dir;
  const QString text = dir.filePath("notes.txt");
  QFile file(text);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not a recording");
  file.close();

  for (const QString& bad : {dir.path(), text, dir.filePath("missing.oni")}) {
    SCOPED_TRACE(bad.toStdString());
    w.app().status.clear();
    w.drop({bad});
    EXPECT_EQ(w.app().status, kPrompt);
    const int ticks = w.view->getFrameCount();
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.view->getFrameCount() >= ticks + 3; }, 3000));
    EXPECT_GT(statusInk(w.frame()), 150);
  }
}

// A dropped recording is checked by a program of its own before it opens; one that
// hangs OpenNI keeps the check waiting for its whole time limit, and the window goes on
// drawing meanwhile.
TEST(MainWindow, TheWindowGoesOnDrawingWhileADropIsChecked) {
  trellan_test::usePlainRegistry();
  MainWindow w;
  w.show();
  int frames = 0;
  QObject::connect(w.view, &QOpenGLWidget::frameSwapped, [&] { ++frames; });
  const auto start = std::chrono::steady_clock::now();
  w.drop({TRELLAN_SOURCE_DIR "/tests/fixtures/damaged-recordings/hangs-openni.oni"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(w.app().status, kPrompt);
  EXPECT_GT(seconds, 5.0);
  EXPECT_GT(frames, int(seconds * 10)) << seconds << " s";
}

TEST(MainWindow, ControlsReachTheApplication) {
  trellan_test::useVirtualCameraRegistry(1, "");  // an empty room
  MainWindow w;
  MyController unconnected;
  unconnected.listenToResetCameraButton(w.reset);  // no view: no effect
  unconnected.listenToSendOSCButton(w.sendOsc);
  w.show();
  Trellan& app = w.app();
  ASSERT_EQ(app.status, "Kinect connected");

  // The host text goes over without the blanks around it.
  w.enterHost("127.0.0.2");
  EXPECT_EQ(app.host, "127.0.0.2");
  w.enterHost(" localhost ");
  EXPECT_EQ(app.host, "localhost");
  w.enterHost("");
  EXPECT_EQ(app.host, "");
  w.enterHost("localhost");
  EXPECT_EQ(app.host, "localhost");

  w.users->setValue(3);
  EXPECT_EQ(app.numUsers, 3u);
  EXPECT_EQ(Sensa::OpenNIDeviceManager::_singletonPointer._maxUsers, 3u);
  w.users->setValue(0);
  EXPECT_EQ(app.numUsers, 0u);
  w.view->setNumUsers(-1);  // taken as an unsigned count
  EXPECT_EQ(app.numUsers, 4294967295u);
  w.users->setValue(1);

  // Each press flips the application's switch; the box's own state is not asked.
  QTest::mouseClick(w.sendOsc, Qt::LeftButton);
  EXPECT_FALSE(app.isSendOsc);
  QTest::mouseClick(w.sendOsc, Qt::LeftButton);
  EXPECT_TRUE(app.isSendOsc);
  w.sendOsc->setChecked(false);
  QTest::mouseClick(w.sendOsc, Qt::LeftButton);
  EXPECT_FALSE(app.isSendOsc);

  EXPECT_GT(litPixels(w.frame(), 2, 34, 272, 214), 270 * 180 / 2) << "colour image shown";
  QTest::mouseClick(w.showInput, Qt::LeftButton);
  EXPECT_FALSE(app.isDisplayInput);
  QImage hidden = w.frame();
  EXPECT_EQ(litPixels(hidden, 0, 0, 560, 220), 0);
  EXPECT_GT(statusInk(hidden), 100);

  app.status = "changed";
  const auto oldDevice = app._device0;
  QTest::mouseClick(w.reset, Qt::LeftButton);
  EXPECT_EQ(app.status, "Kinect connected");
  EXPECT_TRUE(app._device0);
  EXPECT_NE(app._device0, oldDevice);
}

// A host whose name server does not answer: the window's frame loop goes on meanwhile.
TEST(MainWindow, AHangingHostLookupLeavesTheFrameLoopRunning) {
  trellan_test::useVirtualCameraRegistry(1, "");  // an empty room
  MainWindow w;
  w.show();
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  w.app().oscHostLookup.setResolver([answered](const std::string&, std::string*) {
    answered.wait_for(std::chrono::seconds(10));
    return false;
  });
  w.enterHost("hanging.example");
  const int ticks = w.view->getFrameCount();
  QTest::qWait(1000);
  // About 30 ticks; a loop held up by the lookup gets none.
  EXPECT_GE(w.view->getFrameCount() - ticks, 10);
  EXPECT_TRUE(w.app().isLookingUpOscHost());
  EXPECT_EQ(w.app().status, "Kinect connected");
  answer.set_value();
}

TEST(MainWindow, TrackedPersonIsStreamedShownAndFollowsHostAndDrops) {
  const trellan_test::TempFolder folder("shell-drop");
  const std::string recording = makeRecording(folder, "standing-psi.motion");
  trellan_test::useVirtualCameraRegistry(1, trellan_test::motionPath("standing-psi.motion"));
  std::unique_ptr<UdpReceiver> local = receiverWhenFree(10000, "127.0.0.1");
  std::unique_ptr<UdpReceiver> second = receiverWhenFree(10000, "127.0.0.2");

  MainWindow w;
  w.show();
  ASSERT_EQ(w.app().status, "Kinect connected");
  ASSERT_TRUE(waitForSkeleton(*local, 30000));

  QImage frame = w.frame();
  frame.save(QString(TRELLAN_BUILD_DIR) + "/tests/shell-tracked-person.png");
  EXPECT_GT(litPixels(frame, 2, 34, 272, 214), 270 * 180 / 2) << "colour image";
  EXPECT_GT(litPixels(frame, 274, 34, 542, 214), 1000) << "depth image";
  EXPECT_GT(statusInk(frame), 100);

  // The host field re-points the stream. (Whether localhost falls silent is not checked:
  // other test programs may stream there at the same time.)
  w.enterHost("127.0.0.2");
  second->drain();
  EXPECT_TRUE(waitForSkeleton(*second, 5000));

  // A dropped recording replaces the camera and is streamed to the same host.
  w.drop({QString::fromStdString(recording), "/nonexistent/second.oni"});
  EXPECT_EQ(w.app().status, "Playing file " + recording);
  second->drain();
  EXPECT_TRUE(waitForSkeleton(*second, 30000));
  QImage played = w.frame();
  played.save(QString(TRELLAN_BUILD_DIR) + "/tests/shell-dropped-recording.png");
  EXPECT_GT(statusInk(played), statusInk(frame)) << "the longer status line";
  EXPECT_GT(litPixels(played, 274, 34, 542, 214), 1000) << "depth image";
}
