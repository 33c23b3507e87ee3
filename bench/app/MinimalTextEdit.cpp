// The yardstick for pdf_drop's start: the least a Qt program does to show a
// text in a QTextEdit. Shows the UTF-8 text file given and ends once it has
// been shown, as pdf_drop does with KV_QUIT_AFTER_LOAD=1.

#include <QApplication>
#include <QFile>
#include <QTextEdit>
#include <QTimer>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc < 2) return 2;
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) return 1;
  const QString text = QString::fromUtf8(file.readAll());
  QTextEdit edit;
  edit.resize(750, 800);
  edit.setFont(QFont(QStringLiteral("Liberation Mono"), 10));
  edit.show();
  QTimer::singleShot(0, &edit, [&edit, &text] {
    edit.setPlainText(text);
    QCoreApplication::processEvents();
    QTimer::singleShot(0, &edit, &QWidget::close);
  });
  return QApplication::exec();
}
