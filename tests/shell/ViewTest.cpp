// The OpenGL view: frame loop, timer, drops, input mapping and drawing-area queries, on a
// real X server with Mesa.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>

#include "ShellApp.h"
#include "shell/CCGLView.h"

namespace {

// Logs the hooks; "|" marks the start of every redraw. Its frame draws a white square at
// (10, 20)-(30, 40) on black in the set-up's coordinates.
class LoggingView : public CCGLView {
 public:
  std::vector<std::string> log;
  std::vector<QStringList> drops;

  void setup() override {
    log.push_back("setup");
    CCGLView::setup();
  }
  void update() override { log.push_back("update"); }
  void draw() override {
    log.push_back("draw");
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glVertex2f(10, 20);
    glVertex2f(30, 20);
    glVertex2f(30, 40);
    glVertex2f(10, 40);
    glEnd();
  }
  void dragAndDropFiles(const QStringList& files) override { drops.push_back(files); }

  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }

 protected:
  void paintGL() override {
    log.push_back("|");
    CCGLView::paintGL();
  }
};

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override { shellApplication(); }

  std::unique_ptr<LoggingView> shownView(int width = 200, int height = 100) {
    auto view = std::make_unique<LoggingView>();
    view->resize(width, height);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->isSetUp(); }, 5000));
    return view;
  }
};

// One synchronous redraw; Qt merges back-to-back repaints, so events run in between.
void redraw(QWidget* view) {
  view->repaint();
  QCoreApplication::processEvents();
}

QMimeData* fileDrag(const QStringList& paths) {
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  return data;
}

}  // namespace

TEST_F(ViewTest, FirstRedrawOnlySetsUpAndEveryLaterOneUpdatesThenDraws) {
  auto view = shownView();
  // The window's first display set it up, before any timer tick (none is running).
  for (int i = 0; i < 3; ++i) redraw(view.get());

  ASSERT_GE(view->log.size(), 2u);
  EXPECT_EQ(view->log[0], "|");
  EXPECT_EQ(view->log[1], "setup");
  // After the set-up, every redraw is exactly update then draw.
  for (size_t i = 2; i < view->log.size(); i += 3) {
    ASSERT_LE(i + 2, view->log.size() - 1);
    EXPECT_EQ(view->log[i], "|");
    EXPECT_EQ(view->log[i + 1], "update");
    EXPECT_EQ(view->log[i + 2], "draw");
  }
  EXPECT_EQ(view->count("setup"), 1);
  EXPECT_GE(view->count("draw"), 3);
}

TEST_F(ViewTest, FailingHooksAreReportedAndTheFrameLoopGoesOn) {
  struct FailingView : LoggingView {
    void setup() override {
      LoggingView::setup();
      throw std::runtime_error("no font");
    }
    void draw() override {
      LoggingView::draw();
      throw std::runtime_error("lost context");
    }
  };
  FailingView view;
  view.resize(100, 100);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.isSetUp(); }, 5000));
  for (int i = 0; i < 2; ++i) redraw(&view);
  // A set-up that failed part-way is not run again; every later redraw still draws.
  EXPECT_EQ(view.count("setup"), 1);
  EXPECT_GE(view.count("draw"), 2);
}

TEST_F(ViewTest, SetUpCameraPutsTheOriginAtTheTopLeftOnePixelPerUnit) {
  auto view = shownView(200, 100);
  redraw(view.get());
  view->makeCurrent();
  cinder::Surface8u all = view->copyWindowSurface();
  ASSERT_EQ(all.getWidth(), 200);
  ASSERT_EQ(all.getHeight(), 100);
  auto white = [&](const cinder::Surface8u& s, int x, int y) {
    const uint8_t* p = s.getData() + (static_cast<size_t>(y) * s.getWidth() + x) * 3;
    return p[0] > 200 && p[1] > 200 && p[2] > 200;
  };
  // Rows come top first: the square spans rows 20..39 and columns 10..29.
  EXPECT_TRUE(white(all, 11, 21));
  EXPECT_TRUE(white(all, 28, 38));
  EXPECT_FALSE(white(all, 11, 18));
  EXPECT_FALSE(white(all, 11, 42));
  EXPECT_FALSE(white(all, 8, 30));
  EXPECT_FALSE(white(all, 32, 30));
  EXPECT_FALSE(white(all, 11, 100 - 21));  // not mirrored

  struct Case {
    const char* name;
    cinder::Area area;
    int width, height;
  } cases[] = {
      {"inside", cinder::Area(10, 20, 30, 40), 20, 20},
      {"past the left and top", cinder::Area(-50, -50, 20, 30), 20, 30},
      {"past the right and bottom", cinder::Area(190, 90, 400, 400), 10, 10},
      {"wholly right of the view", cinder::Area(300, 10, 400, 50), 0, 40},
      {"wholly below the view", cinder::Area(10, 150, 50, 200), 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cinder::Surface8u part = view->copyWindowSurface(c.area);
    EXPECT_EQ(part.getWidth(), c.width);
    EXPECT_EQ(part.getHeight(), c.height);
  }
  cinder::Surface8u square = view->copyWindowSurface(cinder::Area(10, 20, 30, 40));
  EXPECT_TRUE(white(square, 0, 0));
  EXPECT_TRUE(white(square, 19, 19));
  cinder::Surface8u corner = view->copyWindowSurface(cinder::Area(-50, -50, 20, 30));
  EXPECT_TRUE(white(corner, 10, 20));
  EXPECT_FALSE(white(corner, 9, 19));
  // Corners out of order are refused rather than read.
  EXPECT_FALSE(view->copyWindowSurface(cinder::Area(30, 40, 10, 20)));
}

TEST_F(ViewTest, AwakeningStartsTheThirtyHertzTimerThatRequestsRedraws) {
  auto view = shownView();
  EXPECT_FLOAT_EQ(view->getFrameRate(), 30.0f);
  EXPECT_FALSE(view->acceptDrops());
  const double beforeAwake = view->getElapsedSeconds();
  EXPECT_GT(beforeAwake, 1.5e9);  // counted from a start time of 0: the clock itself

  view->awakeFromNib();
  EXPECT_TRUE(view->acceptDrops());
  EXPECT_TRUE(view->hasMouseTracking());
  EXPECT_LT(view->getElapsedSeconds(), 1.0);
  const int drawsBefore = view->count("draw");
  QTest::qWait(400);
  // 400 ms at 30 Hz is 12 ticks; a loaded machine may deliver fewer.
  EXPECT_GE(view->getFrameCount(), 4);
  EXPECT_LE(view->getFrameCount(), 14);
  EXPECT_GE(view->count("draw") - drawsBefore, 2);
  EXPECT_EQ(view->count("setup"), 1);
  EXPECT_GE(view->getElapsedSeconds(), 0.35);
}

// The timer's average period is 1/30 s, as a 30 fps camera delivers (at 33 ms it would
// read one camera frame twice every 3 s). A tick comes at or after its deadline, never
// before, and a late tick delays no later deadline: the period is measured between the
// least late ticks of the first and of the last second, so a busy machine does not skew it.
TEST_F(ViewTest, TimerTicksThirtyTimesASecondOnAverage) {
  auto view = shownView();
  view->awakeFromNib();
  typedef std::chrono::steady_clock Clock;
  const double nominal = 1.0 / 30;
  struct Seen {
    double seconds;
    int ticks;
    double lateness() const { return seconds - ticks * (1.0 / 30); }
  };
  std::vector<Seen> seen;
  const int first = view->getFrameCount();
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(4)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const int ticks = view->getFrameCount() - first;
    if (ticks != (seen.empty() ? 0 : seen.back().ticks))
      seen.push_back({std::chrono::duration<double>(Clock::now() - start).count(), ticks});
  }
  auto leastLate = [&](double from, double to) {
    const Seen* best = nullptr;
    for (const Seen& s : seen)
      if (s.seconds >= from && s.seconds < to && (!best || s.lateness() < best->lateness())) best = &s;
    return best;
  };
  const Seen* early = leastLate(0, 1);
  const Seen* late = leastLate(3, 5);
  ASSERT_TRUE(early && late) << seen.size() << " ticks seen";
  const double period = (late->seconds - early->seconds) / (late->ticks - early->ticks);
  EXPECT_NEAR(period * 1000, nominal * 1000, 0.15) << "milliseconds";
}

TEST_F(ViewTest, DropsPassEveryFileNameInOrderAndRefuseOtherDrags) {
  LoggingView view;
  view.awakeFromNib();
  const QStringList three = {"/tmp/b.oni", "/tmp/a.png", "/tmp/c"};
  std::unique_ptr<QMimeData> files(fileDrag(three));
  auto text = std::make_unique<QMimeData>();
  text->setText("/tmp/b.oni");
  auto web = std::make_unique<QMimeData>();
  web->setUrls({QUrl("http://example.org/a.oni")});

  EXPECT_EQ(view.draggingEntered(files.get()), Qt::CopyAction);
  EXPECT_EQ(view.draggingUpdated(files.get()), Qt::CopyAction);
  EXPECT_EQ(view.draggingEntered(text.get()), Qt::IgnoreAction);
  EXPECT_EQ(view.draggingEntered(web.get()), Qt::IgnoreAction);

  // Through the event path, as a drop arrives.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
  QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &enterText);
  EXPECT_FALSE(enterText.isAccepted());

  QApplication::sendEvent(&view, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(view.drops.size(), 1u);
  EXPECT_EQ(view.drops[0], three);

  EXPECT_FALSE(view.performDragOperation(text.get()));
  EXPECT_FALSE(view.performDragOperation(web.get()));
  EXPECT_EQ(view.drops.size(), 1u);

  // Qt sends a drop to the widget that accepted the drag's entry; one whose data lost
  // its file names on the way is still refused.
  QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &again);
  QDropEvent refused(QPointF(5, 5), Qt::CopyAction, text.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&view, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(view.drops.size(), 1u);
}

TEST_F(ViewTest, ModifierValuesAndTheShiftAloneFlags) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    int value;
  } cases[] = {
      {Qt::NoModifier, 0},
      {Qt::ShiftModifier, 0x08},
      {Qt::AltModifier, 0x10},
      {Qt::ControlModifier, 0x20},
      {Qt::MetaModifier, 0x40},
      {Qt::ShiftModifier | Qt::MetaModifier, 0x48},
      {Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier, 0x78},
      {Qt::KeypadModifier, 0},
      {Qt::GroupSwitchModifier, 0},
  };
  LoggingView view;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, c.modifiers);
    QMouseEvent mouse(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, c.modifiers);
    EXPECT_EQ(CCGLView::prepKeyEventModifiers(&key), c.value);
    EXPECT_EQ(CCGLView::prepMouseEventModifiers(&mouse), c.value);

    // A press notes shift alone; its release clears the note.
    const bool shiftAlone = c.value == 0x08;
    QApplication::sendEvent(&view, &key);
    EXPECT_EQ(view.isKeyShiftDown(), shiftAlone);
    QApplication::sendEvent(&view, &mouse);
    EXPECT_EQ(view.isMouseShiftDown(), shiftAlone);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton, Qt::RightButton, c.modifiers);
    QApplication::sendEvent(&view, &right);
    EXPECT_EQ(view.isRightMouseShiftDown(), shiftAlone);
    EXPECT_TRUE(right.isAccepted());

    QKeyEvent keyUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton, c.modifiers);
    QMouseEvent rightUp(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::RightButton, Qt::NoButton, c.modifiers);
    QApplication::sendEvent(&view, &keyUp);
    QApplication::sendEvent(&view, &up);
    QApplication::sendEvent(&view, &rightUp);
    EXPECT_FALSE(view.isKeyShiftDown());
    EXPECT_FALSE(view.isMouseShiftDown());
    EXPECT_FALSE(view.isRightMouseShiftDown());
  }
}

TEST_F(ViewTest, WindowSizeQueries) {
  LoggingView view;
  view.resize(200, 100);
  EXPECT_EQ(view.getWindowWidth(), 200);
  EXPECT_EQ(view.getWindowHeight(), 100);
  EXPECT_EQ(view.getWindowBounds(), cinder::Area(0, 0, 200, 100));
  EXPECT_FLOAT_EQ(view.getWindowAspectRatio(), 2.0f);

  struct Case {
    int x, y;
    bool inside;
  } cases[] = {{1, 1, true},    {199, 99, true},  {0, 50, false},  {50, 0, false},
               {200, 50, false}, {50, 100, false}, {-1, 50, false}, {100, 50, true}};
  for (const Case& c : cases) EXPECT_EQ(view.withinDrawingBounds(c.x, c.y), c.inside) << c.x << "," << c.y;

  view.resize(100, 0);
  EXPECT_EQ(view.getWindowAspectRatio(), std::numeric_limits<float>::infinity());
  view.resize(0, 0);
  EXPECT_TRUE(std::isnan(view.getWindowAspectRatio()));
  view.resize(2, 2);
  EXPECT_TRUE(view.withinDrawingBounds(1, 1));
}
