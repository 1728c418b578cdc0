// The application log: a text file that gets one CR LF terminated line per call. The file
// is opened and closed for every line, so other programs can read it at any time. The
// routines never raise: a file that cannot be opened shows one "Cannot open <absolute
// path>" error box (base/message_box.h) and the line is lost. While such a box is open
// (its nested loop may log again) further failures add no second box; they are only
// reported through os::DebugNotice.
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
void LogAppendLine(const std::string& Line, const std::string& FileName);

