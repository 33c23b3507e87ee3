// A drop target for the real-drag test: a window that accepts every drop and
// records each MIME format of it with its bytes, as another program on the
// desktop would see them.
//
// Usage: kv_drop_target FOLDER X Y
// Shows a 300 x 300 window at (X, Y), writes FOLDER/ready with its screen
// rectangle "x y w h" once shown, and for every drop FOLDER/drop<N>/index
// (lines "i<TAB>format<TAB>size") and FOLDER/drop<N>/<i>.bin.

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSaveFile>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

class TDropTarget : public QWidget {
 public:
  explicit TDropTarget(QString folder) : Folder(std::move(folder)) {
    setWindowTitle(QStringLiteral("KV Drop Target"));
    setAcceptDrops(true);
  }

  void WriteReady() {
    const QRect r(mapToGlobal(QPoint(0, 0)), size());
    QSaveFile file(Folder + QStringLiteral("/ready"));
    if (!file.open(QIODevice::WriteOnly)) return;
    QTextStream(&file) << r.x() << ' ' << r.y() << ' ' << r.width() << ' ' << r.height() << '\n';
    file.commit();
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
  void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }

  void dropEvent(QDropEvent* event) override {
    const QString dir = Folder + QStringLiteral("/drop%1").arg(++Drops);
    QDir().mkpath(dir);
    QString index;
    const QStringList formats = event->mimeData()->formats();
    for (qsizetype i = 0; i < formats.size(); ++i) {
      const QByteArray bytes = event->mimeData()->data(formats[i]);
      QFile data(dir + QStringLiteral("/%1.bin").arg(i));
      if (data.open(QIODevice::WriteOnly)) data.write(bytes);
      index += QStringLiteral("%1\t%2\t%3\n").arg(i).arg(formats[i]).arg(bytes.size());
    }
    event->acceptProposedAction();
    // The index last: its presence says the drop is recorded completely.
    QSaveFile file(dir + QStringLiteral("/index"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write(index.toUtf8());
      file.commit();
    }
  }

 private:
  QString Folder;
  int Drops = 0;
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 4) return 2;
  TDropTarget target(QString::fromLocal8Bit(argv[1]));
  target.setGeometry(QString::fromLocal8Bit(argv[2]).toInt(),
                     QString::fromLocal8Bit(argv[3]).toInt(), 300, 300);
  target.show();
  QTimer::singleShot(300, &target, [&target] { target.WriteReady(); });
  return QApplication::exec();
}
