// Form translation and the language chooser: every form's components are translated
// by name from the language component (section = the form's name, plus "." and
// AllFormsSuffix when set), and the chooser controls (a combo box, a menu item with
// one sub-item per language) switch the language.
//
// What is read and written per component kind (ui_component.h):
//   caption  form title; button, check box, radio button text; label text; line edit
//            text (deselected afterwards); group box title (padded with one blank on
//            each side); tab text; menu item text; action text; open dialog title;
//            tool bar title; panel caption
//   hint     tool tip of every widget and menu item (tab tool tip for a tab sheet, the
//            tray icon's hint through its setter; none for an action of an action
//            list); key = name + "_Hint"
//   items    combo box, list box, memo, rich edit (with the matching Translate option),
//            radio group (always; one radio button per item, made or deleted to
//            match): key name + "_Count", then name + "_0", "_1", ...;
//            a rich edit with vzl_t_RichHTML takes the same lines joined as one text
//            with a small mark-up (bold, italic, underline, three entities)
//   other    list view column headers (key name + "_" + column); open dialog filter
//            (key name + "_Filter", the patterns always kept from the current filter);
//            menus are made owner-drawn with vzl_t_FixMenus
//   frames   a frame's own hint; its components in the section of the form it is on
//   custom   a control of the component library reads and writes its own caption and
//            hint (TTranslatable): the check control its text (trimmed when read)
// A text is compared with the current one in the 8-bit domain and assigned only when
// it differs. ExceptionList masks ("section.name") exclude a component's caption and
// hint; the item lists are translated all the same. OnTranslated is told of every
// component translated, the owned ones before their owner.
//
// Forms and frames created later are queued when the application root announces them
// and translated from a posted event, once their construction has finished.
//
// Charsets (with vzl_t_Charset): every control not excluded takes the active
// language's charset unless OnTranslateCharset refuses it (font_charset.h: kept, not
// drawn differently); a rich edit's content is saved and loaded back around the
// change. Translating every form gives the screen's hint, icon and menu fonts the
// charset first, and takes a hint on show away when the hint font's changed.
//
// The chooser controls are drawn by us (language_chooser.h). A chooser let go (another
// assigned, none, or the translator gone) is left empty and drawn by Qt again.
//
// One translator per language component; it installs itself as the component's
// forms link and removes itself when destroyed. GUI thread only.
#pragma once
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "language/language.h"
#include "ui/language_chooser.h"
#include "ui/ui_component.h"

class QAbstractItemDelegate;
class QAction;
class QComboBox;
class QMenu;
class QObject;
class QTextEdit;

namespace ui {

class TFormTranslator : public VZelLanguageFormsLink {
 public:
  explicit TFormTranslator(VZelLanguage& Language);
  ~TFormTranslator() override;
  TFormTranslator(const TFormTranslator&) = delete;
  TFormTranslator& operator=(const TFormTranslator&) = delete;

  // ---- VZelLanguageFormsLink ----
  void TranslateAllForms(VZelLanguage& Language) override;
  void RefreshChooser(VZelLanguage& Language, bool Rebuild) override;
  void RepaintCaptions(VZelLanguage& Language) override {}

  // Translates one form, frame or component, and what it owns, under Section.
  void TranslateComponent(const std::string& Section, TComponent* Component);
  // The section of a form: its name plus the suffix.
  std::string SectionOf(const TUiForm& Form) const;
  // Translates the forms queued since the last call (the posted event calls it).
  void TranslateQueued();
  // Components that live in no form of their own (a component's window, such as the
  // terminal's, whose texts stand in its owner's section): every TUiComponent Holder
  // owns is translated under Section after the forms, by TranslateAllForms too. The
  // holder must stay until RemoveSection (or the translator's end).
  void AddSection(const std::string& Section, TComponent* Holder);
  void RemoveSection(TComponent* Holder);

 private:
  std::string WithSuffix(const std::string& Section) const;
  void TranslateOwned(TComponent* Node, const std::string& Path);
  bool IsChooser(TComponent* Component) const;
  void TranslateContents(const std::string& Section, TUiComponent& C, bool Excluded);
  void TranslateCharset(TComponent* Component, QObject* Object, TUiKind Kind, std::uint8_t Charset);
  void ListRule(const std::string& Section, const std::string& Key, std::vector<std::string>& Lines, bool& Changed);
  void MarkupRule(const std::string& Section, const std::string& Key, QTextEdit& Edit);
  void FillCombo();
  void FillMenu();
  void ReleaseCombo();
  void ReleaseMenu();
  void RefreshSelection();
  void Choose(int Index);
  bool Excluded(const std::string& Section, const std::string& Name) const;

  VZelLanguage& lang_;
  int hook_ = 0;
  std::vector<TComponent*> queue_;
  std::vector<std::pair<std::string, TComponent*>> sections_;
  std::unique_ptr<QObject> receiver_;
  QPointer<QComboBox> combo_;  // the chooser combo we are connected to
  QPointer<QAbstractItemDelegate> oldDelegate_, comboDelegate_;
  QPointer<QObject> comboPainter_;
  QPointer<QAction> menuItem_;  // the chooser menu item
  QPointer<QMenu> menu_;        // its sub-menu, which we filled
  QPointer<TLanguageItemDelegate> menuDelegate_;  // draws the sub-menu's entries
  bool menuPicture_ = false;    // the item's picture is ours
};

}  // namespace ui
