// The one road by which core code shows the user a message box.
//
// The core has no windows: it asks a replaceable handler. The application-information
// component installs the real one (a modal box on the GUI thread); until then, and in
// tests that install nothing, the default handler prints the box to stderr and answers
// at once with the box's default button, so nothing ever blocks.
// Flags and answers use the values the message-box callers were written against.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Buttons (low nibble).
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
constexpr std::uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
constexpr std::uint32_t MB_ICONMASK = 0xF0;
// Which button answers Enter (the first unless told otherwise).
constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
constexpr std::uint32_t MB_DEFMASK = 0xF00;
constexpr std::uint32_t MB_SETFOREGROUND = 0x10000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows Text under Caption with Flags; returns the button pressed (an ID... value).
using TMessageBoxHandler =
    std::function<int(const std::string& Caption, const std::string& Text, std::uint32_t Flags)>;

// Installs the handler; an empty function restores the default one. Set it on the GUI
// thread before other threads may show boxes.
void SetMessageBoxHandler(TMessageBoxHandler Handler);

// Shows a box through the installed handler. Exceptions of the handler propagate.
int ShowMessageBox(const std::string& Caption, const std::string& Text, std::uint32_t Flags);

// The default handler's answer: the default button of the box's button set.
int DefaultMessageBoxAnswer(std::uint32_t Flags);

// The application's title, the caption of boxes that speak for the whole program.
// Starts as the executable's file name.
std::string ApplicationTitle();
void SetApplicationTitle(const std::string& Title);
