// The application log: a text file that gets one CR LF terminated line per call. The file
// is opened and closed for every line, so other programs can read it at any time. The
// routines never raise: a line that cannot be written is lost. The first failure of a
// run says so on standard error, with the file and the system's reason, and when the
// file cannot be opened also in a "Cannot open <absolute path>" error box
// (base/message_box.h); further failures add nothing until a line is written again.
// That line is preceded by one that tells when the log stopped, why, and how many
// lines are lost, and standard error hears that the log works again.
#pragma once
#include <string>

// Prepares the log: nothing for an empty name; creates the file, or with Append keeps
// its contents (without Append it is emptied). With Header, four lines follow: the
// current date and time in the thread locale's short date and time formats, an empty
// line, 35 dashes, an empty line.
void LogOpen(const std::string& FileName, bool Append, bool Header);
// LogOpen with a header.
void LogStart(const std::string& FileName, bool Append);
// Appends Line + CR LF in one write to the existing file; nothing for an empty name.
// True when the line is in the file.
bool LogAppendLine(const std::string& Line, const std::string& FileName);

