#pragma once
// The preview of the order lines: per row of the assignment's columns what
// the transfer would send, with every value flagged that the form holds but
// the conversion cannot read. Shows only; sends and stores nothing.

#include <QDialog>
#include <QTableWidget>
#include <string>
#include <vector>

#include "edoc/EDocRows.h"
#include "parser/UOrderLineRules.h"
#include "parser/UPrintedLines.h"

class THTMLabel;
class TFlatButton;
namespace kv {
struct TPreview;
}

// The table of the preview; its own class so that the look files can reach it.
class TPreviewGrid : public QTableWidget {
  Q_OBJECT
 public:
  explicit TPreviewGrid(QWidget* parent = nullptr);
};

class TPreviewForm : public QDialog {
  Q_OBJECT
 public:
  // source: where the lines come from, or what the transfer uses while the
  // columns are not stored. Lines and Flagged count as the transfer's
  // question counts them (session/PreviewRows.h).
  // note: a line under the summary (why the e-document in the PDF is not
  // the source, say).
  TPreviewForm(const kv::TPrintedLines& rows, const kv::TOrderValue& taxRate, const QString& source,
               QWidget* parent = nullptr, const QString& note = {});

  // The lines of an e-document, with unit and number, and its sum check.
  TPreviewForm(const std::vector<kv::TEDocRow>& rows, const std::string& sumCheck,
               QWidget* parent = nullptr);

  static QString SummaryText(int lines, int flagged);
  // The colour of a flagged cell.
  static QColor FlagColor();

  TPreviewGrid* Grid;
  THTMLabel* Summary;
  TFlatButton* btnClose;
  int Lines = 0;
  int Flagged = 0;

 private:
  // The grid, Lines and Flagged from the preview's rows.
  void Fill(const kv::TPreview& preview);
  void Arrange();
};
