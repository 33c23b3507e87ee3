// pdf_drop: started by Korvesta as "pdf_drop STATE x x FILE.pdf x x x MONITOR".
//
// Environment variables for tests and benchmarks: KV_SCREENSHOT=FILE saves a
// PNG of the screen after the first load cycle, KV_QUIT_AFTER_LOAD=1 ends the
// program after it, KV_WINDOW_PROBE=FILE keeps writing where the controls are
// (app/UWindowProbe.h) for scripts that click them.

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/UMain.h"
#include "app/UWindowProbe.h"
#include "dragdrop/UBasisDragDropIntf.h"
#include "edoc/EDocument.h"
#include "parser/UPDFParser.h"
#include "ui/UBusyCursor.h"
#include "ui/ULookAndFeel.h"
#include "ui/UMonitors.h"
#include "util/CodePage.h"
#include "util/TextUtils.h"

int main(int argc, char* argv[]) {
  // Answered before Qt starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("pdf_drop %s\n", KV_VERSION);
    return 0;
  }
#ifdef WIN32
  kv::AllowDropMessages();
#endif
  kv::TParams params;
  for (int i = 1; i < argc; ++i) params.push_back(kv::OsPathToAnsi(argv[i]));
  // The reader for the PDF that Korvesta names starts now: its start and
  // poppler's set-up run while Qt sets up the window. The first load takes it.
  std::optional<kv::TPrestartedReader> reader;
  if (kv::EditStateAccepted(kv::ReadEditState(params))) {
    const std::string path = kv::ReadPdfPath(params);
    if (kv::FileExistsLenient(path) && !kv::FileStartsLikeXml(path))
      reader.emplace(kv::AnsiToWide(path), kv::TPDFParser::DefaultReadLimits());
  }
  QApplication application(argc, argv);
  // Qt has just switched the C runtime to the user's locale. Numbers stay in
  // the "C" form, so that no library formatting through printf (poppler, Qt's
  // own helpers) writes a decimal comma into bytes that Korvesta reads; the
  // user's decimal separator is read from the environment on its own.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("PDF"));
  // Program-wide steps before any window exists.
  kv::LoadBusyCursors();
  kv::InstallLookAndFeelAdjustments();

  TMain form(std::move(params));
  kv::SetMainForm(&form);

  const QString screenshot = qEnvironmentVariable("KV_SCREENSHOT");
  const bool quitAfterLoad = qEnvironmentVariableIntValue("KV_QUIT_AFTER_LOAD") == 1;
  if (!screenshot.isEmpty() || quitAfterLoad) {
    QObject::connect(&form, &TMain::LoadCycleDone, &form, [&form, screenshot, quitAfterLoad] {
      if (!screenshot.isEmpty()) {
        QScreen* screen = form.screen();
        QPixmap shot = screen != nullptr ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull()) shot = form.grab();
        shot.save(screenshot, "PNG");
      }
      if (quitAfterLoad) QTimer::singleShot(0, &form, &QWidget::close);
    });
  }

  if (const QString probe = qEnvironmentVariable("KV_WINDOW_PROBE"); !probe.isEmpty())
    kv::StartWindowProbe(form, probe);

  form.show();
  const int result = QApplication::exec();
  kv::RemoveLookAndFeelAdjustments();
  kv::ReleaseBusyCursors();
  return result;
}
