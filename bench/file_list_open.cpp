// Opens a folder in the file pane's list and times it against `ls -1` on the
// same folder, in the same run. Prints the median of several runs of each and
// their ratio. Run by bench/file_list_100k.sh.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/main/file_list.h"

namespace {

constexpr int kRuns = 7;

double MedianMilliseconds(const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < kRuns; ++run) {
    QElapsedTimer timer;
    timer.start();
    work();
    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 64;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);

  // The list as the window has it: shown, at its size, painted after opening.
  vivedezov::FileList list;
  list.resize(201, 188);
  list.show();
  QApplication::processEvents();
  const double listMs = MedianMilliseconds([&] {
    list.setPath(folder);
    list.repaint();
    QApplication::processEvents();
  });

  const double lsMs = MedianMilliseconds([&] {
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start("ls", {"-1", folder});
    ls.waitForFinished(-1);
  });

  std::printf("files listed:      %d\n", list.model()->rowCount());
  std::printf("file list opens:   %.1f ms (median of %d)\n", listMs, kRuns);
  std::printf("ls -1:             %.1f ms (median of %d)\n", lsMs, kRuns);
  std::printf("ratio list / ls:   %.2f (goal: at most 3)\n", listMs / lsMs);
  return 0;
}
