// Resource lookup, the file dialogs' start folders and proposed names, and the window.
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCursor>
#include <iostream>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ShellApp.h"
#include "shell/Bundle.h"
#include "shell/CCGLView.h"
#include "shell/CustomWindow.h"
#include "shell/FilePanels.h"

namespace {

// If the file cannot be opened, the ASSERT returns early from this function; the test itself keeps
// running. Missing parent folders are created first.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Builds a resource folder with one top-level file, one file in clips/ and one in clips/more/, and
// points Bundle at it. TearDown resets Bundle to an empty string so that later tests do not see
// this folder.
class ResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shellApplication();
    root = dir.path().toStdString();
    writeFile(dir.filePath("MainWindow.ui"), "<ui/>");
    writeFile(dir.filePath("clips/walk.oni"), "recording");
    writeFile(dir.filePath("clips/more/run.oni"), "more");
    Bundle::setResourceDirectory(root);
  }
  void TearDown() override { Bundle::setResourceDirectory(std::string()); }

  QTemporaryDir dir;
  std::string root;
};

}  // namespace

// Each lookup returns the full path when the file exists and an empty string otherwise. A bare
// file name is looked up only in the top folder, so "walk.oni" on its own is not found.
TEST_F(ResourceTest, NamesSplitIntoFolderAndFileBeforeTheLookup) {
  CCGLView view;
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"clips/", ""},  // no file part: nothing is looked up
      {"MainWindow.ui", root + "/MainWindow.ui"},
      {"walk.oni", ""},  // without a folder part only the top folder is searched
      {"clips/walk.oni", root + "/clips/walk.oni"},
      {"clips/more/run.oni", root + "/clips/more/run.oni"},
      {"clips/missing.oni", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(view.getResourcePath(c.name), c.expected) << '"' << c.name << '"';

  // loadResource gives a source that knows its file path and can read the file's bytes.
  cinder::DataSourcePathRef source = view.loadResource("clips/walk.oni");
  ASSERT_TRUE(source);
  EXPECT_EQ(source->getFilePath().string(), root + "/clips/walk.oni");
  const std::vector<char> bytes = source->readAll();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "recording");
}

// Each failure is a ResourceLoadExc, and its message repeats the name exactly as passed, the empty
// name included.
TEST_F(ResourceTest, MissingResourceThrowsWithTheNameAsAsked) {
  CCGLView view;
  for (const std::string name : {"clips/missing.oni", "", "clips/"}) {
    try {
      view.loadResource(name);
      ADD_FAILURE() << "no exception for " << name;
    } catch (const cinder::Exception& failure) {
      EXPECT_STREQ(failure.what(), ("Failed to load resource: " + name).c_str());
      EXPECT_NE(dynamic_cast<const ResourceLoadExc*>(&failure), nullptr);
    }
  }
  // A name too long for the message is cut; the message stays terminated.
  const std::string longName(5000, 'x');
  try {
    view.loadResource(longName);
    ADD_FAILURE();
  } catch (const std::exception& failure) {
    EXPECT_EQ(std::strlen(failure.what()), 4095u);
    EXPECT_EQ(std::string(failure.what()).rfind("Failed to load resource: xxx", 0), 0u);
  }
}

namespace {

// While a test runs, every dialog request is recorded instead of shown, and it gets the current
// answer. A test may change the answer between calls. TearDown passes nullptr to remove the
// runner.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shellApplication();
    setFilePanelRunner([this](const FilePanelRequest& request) {
      requests.push_back(request);
      return answer;
    });
    home = QDir::homePath().toStdString();
  }
  void TearDown() override { setFilePanelRunner(nullptr); }

  std::vector<FilePanelRequest> requests;
  // An accepted answer makes the calls return its first path.
  FilePanelResult answer{true, {"/chosen/first.oni", "/chosen/second.oni"}};
  std::string home;
};

}  // namespace

// "~" is expanded before the request is made. An empty start path leaves the directory unset, and
// an empty type list leaves the types unset. A cancelled answer returns "" even though it carries
// a path.
TEST_F(PanelTest, OpenAndFolderDialogsStartInTheExpandedPath) {
  EXPECT_EQ(getOpenFilePath("~/clips", {"oni", "ONI"}), "/chosen/first.oni");
  EXPECT_EQ(getOpenFilePath("", {}), "/chosen/first.oni");
  EXPECT_EQ(getFolderPath("/tmp"), "/chosen/first.oni");
  answer = FilePanelResult{false, {"/ignored"}};
  EXPECT_EQ(getOpenFilePath("/tmp", {"oni"}), "");
  EXPECT_EQ(getFolderPath(""), "");

  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].kind, FilePanelRequest::OpenFile);
  EXPECT_EQ(requests[0].directory, home + "/clips");
  EXPECT_EQ(requests[0].types, (std::vector<std::string>{"oni", "ONI"}));
  EXPECT_FALSE(requests[0].fileName);
  EXPECT_FALSE(requests[1].directory);  // empty path: the platform's choice
  EXPECT_FALSE(requests[1].types);      // empty list: every file
  EXPECT_EQ(requests[2].kind, FilePanelRequest::ChooseFolder);
  EXPECT_EQ(requests[2].directory, std::string("/tmp"));
  EXPECT_FALSE(requests[2].types);
  EXPECT_FALSE(requests[4].directory);
}

// A start path that is an existing folder, or that ends in "/", is passed as the directory alone,
// the slash kept. Otherwise it is split at the last "/" into directory and proposed name, whether
// or not that folder exists. "take.oni" on its own gives an empty directory, and "" sets neither.
TEST_F(PanelTest, SaveDialogStartsInAFolderOrProposesTheLastComponent) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  writeFile(dir.filePath("existing.oni"), "x");
  struct Case {
    std::string initial;
    std::optional<std::string> directory, fileName;
  } cases[] = {
      {folder, folder, std::nullopt},
      {folder + "/", folder + "/", std::nullopt},
      {folder + "/new/take.oni", folder + "/new", std::string("take.oni")},
      {folder + "/existing.oni", folder, std::string("existing.oni")},
      {"~", home, std::nullopt},
      {"~/no-such-folder-here/take.oni", home + "/no-such-folder-here", std::string("take.oni")},
      {"take.oni", std::string(), std::string("take.oni")},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.initial);
    requests.clear();
    EXPECT_EQ(getSaveFilePath(c.initial, {}), "/chosen/first.oni");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FilePanelRequest::SaveFile);
    EXPECT_EQ(requests[0].directory, c.directory);
    EXPECT_EQ(requests[0].fileName, c.fileName);
    EXPECT_FALSE(requests[0].types);
  }
  requests.clear();
  getSaveFilePath(folder, {"oni"});
  EXPECT_EQ(requests[0].types, std::vector<std::string>{"oni"});
}

// Only a leading tilde is expanded. "~root" becomes "/root", while an unknown user name or a tilde
// in mid-path is left as it is.
TEST(FilePanels, TildeExpansion) {
  const std::string home = QDir::homePath().toStdString();
  EXPECT_EQ(expandTildeInPath("~"), home);
  EXPECT_EQ(expandTildeInPath("~/a/b"), home + "/a/b");
  EXPECT_EQ(expandTildeInPath("~root/a"), "/root/a");
  EXPECT_EQ(expandTildeInPath("~no-such-user-xyz/a"), "~no-such-user-xyz/a");
  EXPECT_EQ(expandTildeInPath("/a/~/b"), "/a/~/b");
}

// The zero-delay timer fires once the modal dialog's event loop is running. It reads what the real
// Qt dialog shows and then rejects it, which makes getSaveFilePath return "".
TEST(FilePanels, QtDialogOpensWithTheStartFolderProposedNameAndTypes) {
  shellApplication();
  QTemporaryDir dir;
  QString seenDirectory, seenFilter;
  QStringList seenSelection;
  bool wasSaveDialog = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seenDirectory = dialog->directory().absolutePath();
    seenSelection = dialog->selectedFiles();
    seenFilter = dialog->selectedNameFilter();
    wasSaveDialog = dialog->acceptMode() == QFileDialog::AcceptSave;
    dialog->reject();
  });
  EXPECT_EQ(getSaveFilePath(dir.filePath("take.oni").toStdString(), {"oni"}), "");
  EXPECT_TRUE(wasSaveDialog);
  EXPECT_EQ(seenDirectory, QDir(dir.path()).absolutePath());
  ASSERT_EQ(seenSelection.size(), 1);
  EXPECT_EQ(QFileInfo(seenSelection[0]).fileName(), "take.oni");
  EXPECT_TRUE(seenFilter.contains("*.oni"));
}

// The maximise hint passed to the constructor is dropped and opacity is set to about 0.85. Once
// the window is shown, its minimum and maximum sizes are equal, so a resize leaves the size
// unchanged.
TEST(CustomWindowTest, NeverResizableAndEightyFivePercentOpaque) {
  shellApplication();
  CustomWindow window(nullptr, Qt::Window | Qt::WindowMaximizeButtonHint);
  auto* layout = new QVBoxLayout(&window);
  auto* content = new QWidget;
  content->setFixedSize(300, 120);
  layout->addWidget(content);
  EXPECT_NEAR(window.windowOpacity(), 0.85, 0.005);
  EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);

  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QSize shown = window.size();
  EXPECT_EQ(window.minimumSize(), window.maximumSize());
  window.resize(shown + QSize(100, 100));
  QCoreApplication::processEvents();
  EXPECT_EQ(window.size(), shown);

  window.setInitialLocation({12.5f, -3.0f});
  EXPECT_FLOAT_EQ(window.initialLocation().x, 12.5f);
  EXPECT_FLOAT_EQ(window.initialLocation().y, -3.0f);
}

// Each cursor call pushes an override cursor. After two hides and one show, no blank cursor is
// left: the three restores that follow pop exactly the three cursors pushed, and a second show
// changes nothing.
TEST(Cursors, PushesStackAndHidingTakesOnlyItsOwnBlankCursorOff) {
  shellApplication();
  arrowCursor();
  openHandCursor();
  closedHandCursor();
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
  hideCursor();
  hideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  showCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
  showCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ClosedHandCursor);
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
  QGuiApplication::restoreOverrideCursor();
  QGuiApplication::restoreOverrideCursor();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // console() is std::cout itself.
  EXPECT_EQ(&console(), &std::cout);
}
