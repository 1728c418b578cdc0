// Base types shared by every subsystem: the three-valued flag and the event types the
// modem's Changed events use, and the date-time value (days since 1899-12-30 as a
// double; the fraction is the time of day).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

class TComponent;
using TObject = TComponent;

enum Tristate { TristateUnkn = 0, TristateTrue = 1, TristateFalse = 2 };

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TNotifyTristateEvent = std::function<void(TObject* Sender, Tristate Value)>;
using TNotifyIntegerEvent = std::function<void(TObject* Sender, int Value)>;
using TNotifyStringEvent = std::function<void(TObject* Sender, const std::string& Value)>;

// Days since 1899-12-30; the fractional part is the time of day.
using TDateTime = double;
