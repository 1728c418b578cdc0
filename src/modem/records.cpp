/*
 * Setters of the settings records. Each actual-value setter stores a value and raises OnChange
 * only on a real change, and wanted-value setters ignore equal values. Assign copies records
 * through these setters, so the target's own handlers fire for what changes.
 */
#include "modem/records.h"

Tristate VZelRecordB::GetActual() const {
  if (!ActualKnown) return TristateUnkn;
  return ActualValue ? TristateTrue : TristateFalse;
}

bool VZelRecordB::SetActual(bool value) {
  // An equal known value returns false and raises no event.
  if (ActualKnown && ActualValue == value) return false;
  ActualKnown = true;
  ActualValue = value;
  if (OnChange) OnChange(this, GetActual());
  return true;
}

void VZelRecordB::Forget() {
  if (!ActualKnown) return;
  ActualKnown = false;
  ActualValue = false;
  if (OnChange) OnChange(this, TristateUnkn);
}

void VZelRecordB::SetActualTristate(Tristate t) {
  switch (t) {
    case TristateTrue: SetActual(true); break;
    case TristateFalse: SetActual(false); break;
    default: Forget(); break;
  }
}

void VZelRecordB::SetWantedValue(bool value) {
  if (WantedValid && WantedValue == value) return;
  // While the owner is loading, only the value is stored and WantedValid keeps whatever was
  // loaded.
  if (owner_ != nullptr && owner_->Loading()) {
    WantedValue = value;
    return;
  }
  WantedValid = true;
  WantedValue = value;
}

void VZelRecordB::Assign(const VZelRecordB& source) {
  SetActualTristate(source.GetActual());
  SetWantedValue(source.WantedValue);
  // The source's validity is copied after the setter, so the target matches even when the source's
  // wanted value was never valid.
  WantedValid = source.WantedValid;
}

void VZelRecordIRO::SetActual(std::int32_t value) {
  if (Actual == value) return;
  Actual = value;
  if (OnChange) OnChange(this, value);
}

void VZelRecordI::SetWantedValue(std::int32_t value) {
  if (value == wanted_) return;
  // Check receives the value by reference and may change it before it is stored. The default and
  // Unknown skip Check.
  if (value != DefaultWanted && value != Unknown && Check) Check(this, value);
  wanted_ = value;
}

void VZelRecordI::SetWantedValid(bool valid) {
  // Validity lives in wanted_ itself: invalid means Unknown, and becoming valid restores
  // DefaultWanted.
  if (!valid && WantedValid()) SetWantedValue(Unknown);
  else if (valid && !WantedValid()) SetWantedValue(DefaultWanted);
}

VZelDECTModemPerif_RecordPresent::VZelDECTModemPerif_RecordPresent(TComponent* owner) : VZelRecordB(owner) {
  WantedValid = true;
  WantedValue = true;
}

VZelDECTModemPerif_RecordDataMode::VZelDECTModemPerif_RecordDataMode(TComponent* owner) : VZelRecordI(owner) {
  SetWantedValue(0);
}

void VZelDECTModemPerif_RecordDataMode::SetActual(std::int32_t value) {
  // While bypassed, values reported by the device are dropped.
  if (bypass_) return;
  VZelRecordI::SetActual(value);
}

void VZelDECTModemPerif_RecordDataMode::SetBypass(bool value) {
  if (bypass_ == value) return;
  bypass_ = value;
  if (OnBypassChange) OnBypassChange(this);
  // OnChange carries the visible value, which is 1 while bypassed.
  if (OnChange) OnChange(this, GetActual());
}

void VZelDECTModemPerif_RecordDataMode::Assign(const VZelDECTModemPerif_RecordDataMode& source) {
  if (&source == this) return;
  Unknown = source.Unknown;
  DefaultWanted = source.DefaultWanted;
  SetWantedValue(source.WantedValue());
  CommConfigs = source.CommConfigs;
  CommConfigAdditional = source.CommConfigAdditional;
  // The bypass only hides the stored value: lift it first where the source has none,
  // so the value copied below is the one seen.
  if (!source.bypass_) SetBypass(false);
  // While the target is still bypassed, the hidden value is written directly with no event. The
  // SetBypass call that follows raises OnChange if the bypass lifts.
  if (bypass_) Actual = source.Actual;
  else SetActual(source.Actual);
  SetBypass(source.bypass_);
}
