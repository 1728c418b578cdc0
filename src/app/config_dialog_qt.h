// TfrmConfiguration: the settings dialog on four pages (General, Modem, Receive,
// Send). Execute runs the whole road of the Configure button: the dialog is filled
// from the hidden container's settings, shown modally, and on OK the settings are
// copied back and applied; on Cancel nothing changes and the language that was
// active before (the chooser on the General page switches it at once) comes back.
//
// The PIN field takes digits only and OK refuses a PIN with anything else (a pasted
// one), and a stored PIN stays as it is unless the user edits the box (which holds
// 8 characters); the service-centre box takes digits, '+' and ',' and OK keeps only those (so
// a preset's operator name goes). The pause is written back only when the trackbar
// was moved: a stored pause above the trackbar's 5 s survives opening the dialog.
#pragma once
#include <QDialog>
#include <string>

#include "ui/ui_component.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;
class TFormMain;

class TfrmConfiguration : public QDialog {
 public:
  explicit TfrmConfiguration(QWidget* Parent = nullptr);
  ~TfrmConfiguration() override;

  ui::TUiForm& Form() { return form_; }

  // Fill, show, copy back or restore; true when the settings were changed (OK).
  bool Execute(TFormMain& Container);

  // The steps of Execute, for the main window and for tests.
  void FillFrom(TFormMain& Container);
  void CopyBack(TFormMain& Container);
  // The OK check: false (with the error box shown) when the PIN that would be stored
  // (the box's when edited, else the stored one) has other characters than digits;
  // else the service-centre text is cleaned.
  bool CheckOK();
  // The pause label's text for a trackbar position: tenths of a second with the
  // decimal separator of the active language's locale, then " s".
  static std::string PauseText(int Position);
  // The text of the PIN refusal.
  static const char* const kPinRefusal;

  // ---- components ----
  QTabWidget* PageControl1;
  QWidget* TabSheet1;  // Modem
  QWidget* TabSheet2;  // Receive
  QWidget* TabSheet3;  // Send
  QWidget* TabSheet4;  // General
  QCheckBox* chkUseLog;
  QLabel* Label7;
  QLineEdit* edtLogFilename;
  QPushButton* btnBrowse3;
  QLabel* Label8;
  QComboBox* ComboBox1;
  QCheckBox* chkDontRequireConfirm;
  QLabel* Label1;
  QComboBox* cmbPort;
  QLabel* LabelComSpeed;
  QComboBox* cmbPortSpeed;
  QLabel* Label2;
  QLineEdit* edtPIN;
  QLabel* Label3;
  QLabel* Label4;
  QComboBox* cmbSCA;
  QLabel* LabelTimeoutAfterMessage;
  QSlider* TBarToutAfterMsg;
  QLabel* LabelToutAfterMsg;
  QLabel* Label5;
  QLineEdit* edtRecvFile;
  QPushButton* btnBrowse1;
  QLabel* Label6;
  QLineEdit* edtSendFile;
  QPushButton* btnBrowse2;
  QCheckBox* chkSendLeaveSent;
  QCheckBox* chkErrorIfCannot;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  ui::TOpenDialog* OpenDialog1;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void UpdateLogControls();
  void Browse(QLineEdit* Edit);

  ui::TUiForm form_;  // first: goes last
  TFormMain* container_ = nullptr;
  int filledPause_ = -1;  // the trackbar position FillFrom set
  bool pinEdited_ = false;  // the user changed the PIN box since FillFrom
};
