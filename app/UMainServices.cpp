#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include "app/UMain.h"
#include "app/UPreview.h"
#include "ui/UQtText.h"
#include "util/CodePage.h"
#include "util/Errors.h"

namespace {

const QString ApplicationTitle = QStringLiteral("PDF");

}  // namespace

TMainServices TMainServices::Defaults() {
  TMainServices services;
  services.MakeParser = [] {
    // Korvesta is asked for its data folder beside the first load, not before
    // the window.
    auto parser = std::make_unique<kv::TPDFParser>();
    parser->AskHostForFolder = true;
    return parser;
  };
  services.SetClipboardText = [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
      throw kv::EKVError(kv::WideToAnsi(u"Zwischenablage kann nicht geöffnet werden"));
    }
    clipboard->setText(text);
  };
  services.ShowMessage = [](QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, text, QMessageBox::Ok, owner);
    box.exec();
  };
  services.ShowError = [](QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle, text, QMessageBox::Ok, owner);
    box.exec();
  };
  services.Ask = [](QWidget* owner, const QString& text, QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton defaultButton, const QString& yesText,
                    const QString& noText) {
    QMessageBox box(QMessageBox::Question, ApplicationTitle, text, buttons, owner);
    const std::pair<QMessageBox::StandardButton, QString> names[] = {
        {QMessageBox::Yes, yesText.isEmpty() ? QStringLiteral("Ja") : yesText},
        {QMessageBox::No, noText.isEmpty() ? QStringLiteral("Nein") : noText},
        {QMessageBox::Cancel, QStringLiteral("Abbrechen")},
        {QMessageBox::Ok, QStringLiteral("OK")}};
    for (const auto& [button, name] : names)
      if (QAbstractButton* shown = box.button(button)) shown->setText(name);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(defaultButton);
    box.exec();
    const auto pressed =
        static_cast<QMessageBox::StandardButton>(box.standardButton(box.clickedButton()));
    return pressed == QMessageBox::NoButton ? defaultButton : pressed;
  };
  services.ShowPreview = [](QWidget*, TPreviewForm& form) { form.exec(); };
  services.BringToTop = [](QWidget* window) {
    window->raise();
    // A box of our own that is active stays above the window, as an owned
    // window stays above its owner.
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != window) {
      active->raise();
    }
  };
  return services;
}
